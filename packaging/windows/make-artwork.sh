#!/usr/bin/env bash
# make-artwork.sh OUT_DIR: the setup program's pictures, drawn from our own artwork in the
# editor's colours with ImageMagick: quillon.ico (the Linux icon at every size Windows asks for:
# setup program, uninstaller, Apps & Features), welcome.bmp (164 x 314, welcome and finish pages)
# and header.bmp (150 x 57, the other pages' header).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
icon=$here/../linux/quillon.png
fonts=/usr/share/fonts/truetype/freefont
[[ -f $fonts/FreeSansBold.ttf ]] || { echo "make-artwork: $fonts/FreeSansBold.ttf missing (fonts-freefont-ttf)" >&2; exit 1; }
mkdir -p "$out"

# The editor's palette: the olive frame, its cream lettering, the enamel panel and its ink.
olive='#56603f' olive_dark='#3b4229' olive_deep='#2b3020' cream='#efe5cb' enamel='#f6efdc' ink='#33291f'

convert "$icon" -define icon:auto-resize=256,64,48,32,24,16 "$out/quillon.ico"

# A spring, as under the name on the editor's panel: a row of narrow coils.
spring() { # x0 x1 y colour
    local x args=()
    for ((x = $1; x <= $2; x += 4)); do args+=(-draw "ellipse $x,$3 2,5 0,360"); done
    printf '%s\n' -fill none -stroke "$4" -strokewidth 1 "${args[@]}"
}
mapfile -t coils < <(spring 22 142 196 "$cream")

# Windows draws these as they are: 24 bits, no alpha.
convert -size 164x314 gradient:"$olive"-"$olive_deep" \
    \( "$icon" -resize 112x112 \) -gravity north -geometry +0+34 -composite \
    -gravity north -font "$fonts/FreeSansBold.ttf" -fill "$cream" -pointsize 27 -annotate +0+156 'QUILLON' \
    -gravity northwest "${coils[@]}" -stroke none \
    -gravity north -font "$fonts/FreeSans.ttf" -fill "$cream" -pointsize 10 -annotate +0+210 'STEREO SPRING REVERB' \
    -fill "$olive_dark" -draw 'rectangle 0,280 164,314' \
    -gravity south -font "$fonts/FreeSansBold.ttf" -fill "$cream" -pointsize 11 -annotate +0+10 'ONDREL AUDIO' \
    -alpha off -type TrueColor "BMP3:$out/welcome.bmp"

convert -size 150x57 xc:"$enamel" \
    \( "$icon" -resize 45x45 \) -gravity west -geometry +6+0 -composite \
    -gravity northwest -font "$fonts/FreeSansBold.ttf" -fill "$ink" -pointsize 19 -annotate +58+12 'QUILLON' \
    -font "$fonts/FreeSans.ttf" -fill "$olive" -pointsize 9 -annotate +59+35 'SPRING REVERB' \
    -alpha off -type TrueColor "BMP3:$out/header.bmp"
