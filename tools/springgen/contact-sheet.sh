#!/usr/bin/env bash
# contact-sheet.sh OUTDIR_WITH_WAVS OUT.png
# One spectrogram per response (mono sum, first 1.2 s, 0-8 kHz), tiled into one labelled sheet.
# With SPRINGGEN=/path/to/quillon-springgen the tiles follow the catalogue and carry their group;
# otherwise they are in file-name order. Needs sox and ImageMagick (apt-get install sox imagemagick).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OUTDIR_WITH_WAVS OUT.png" >&2
    exit 2
fi
in_dir=$1
out_png=$2
for tool in sox montage; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found (apt-get install sox imagemagick)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -n "${SPRINGGEN:-}" ]; then
    "$SPRINGGEN" --list | awk -F'\t' '{ print $2 "\t" $4 }' > "$tmp/list"
else
    for wav in "$in_dir"/*.wav; do printf '\t%s\n' "$(basename "$wav")"; done > "$tmp/list"
fi

seconds=${CONTACT_SECONDS:-1.2}
n=0
while IFS=$'\t' read -r group file; do
    wav="$in_dir/$file"
    [ -f "$wav" ] || { echo "$0: missing $wav" >&2; exit 1; }
    n=$((n + 1))
    title="${file%.wav}"
    [ -n "$group" ] && title="$title  [$group]"
    # Resampled to 16 kHz so the picture spends its height on the band the springs live in.
    sox "$wav" -n trim 0 "$seconds" remix - rate 16k \
        spectrogram -x 420 -y 180 -z 90 -t "$title" -c "" -o "$tmp/$(printf '%02d' "$n").png"
done < "$tmp/list"
[ "$n" -gt 0 ] || { echo "$0: no .wav files in $in_dir" >&2; exit 1; }

montage "$tmp"/[0-9]*.png -tile 4x -geometry +4+4 -background '#202020' "$out_png"
echo "$out_png: $n spectrograms"
