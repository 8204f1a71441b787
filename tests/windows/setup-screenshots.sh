#!/usr/bin/env bash
# setup-screenshots.sh SETUP.exe OUTPUT_DIR: the setup program clicked through by keyboard under
# Wine on a virtual display, in a prefix of its own, each page captured as setup-N-PAGE.png; then
# the uninstaller's first page. Wine's own desktop window draws the title bars as Windows does,
# with the program's icon and title.
set -euo pipefail
setup=$(realpath "$1") out=$(realpath -m "$2")
for tool in wine xdotool import xvfb-run; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipping"; exit 77; }
done
if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-shots.XXXXXX")
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
"$wine64" wineboot --init >/dev/null 2>&1
wineserver -w
mkdir -p "$out"

window() { # TITLE: waits for the window and prints its id
    local id
    for _ in $(seq 120); do
        id=$(xdotool search --onlyvisible --name "^$1 ?\$" 2>/dev/null | head -n 1) && [[ -n $id ]] && { echo "$id"; return; }
        sleep 0.5
    done
    import -window root "$out/missing-window.png" || true
    for w in $(xdotool search --name . 2>/dev/null); do xdotool getwindowname "$w"; done >&2
    fail "no window '$1'"
}
shot() { # WINDOW NAME: Wine's desktop, trimmed to the window with its title bar
    sleep 1.5
    import -window root "$scratch/screen.png"
    # The screen's black, then the desktop's colour around the window.
    convert "$scratch/screen.png" -trim +repage -trim +repage "$out/$2.png"
    echo "$out/$2.png: $(identify -format '%wx%h' "$out/$2.png")"
}
# Pixels of one colour of our pictures: the welcome picture's footer band, the header's ground.
pixels() { convert "$out/$1.png" -fuzz 3% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:; }
shows() { # PAGE COLOUR WHAT
    local n
    n=$(pixels "$1" "$2")
    ((n > 3000)) || fail "$1 does not show $3 ($n pixels of $2)"
}
press() { xdotool windowactivate --sync "$1" 2>/dev/null || true; xdotool key --window "$1" "$2" 2>/dev/null || true; }

title="Quillon 1.0.0 Setup"
desktop=(explorer /desktop=shots,800x600)
"$wine64" "${desktop[@]}" "$setup" &
id=$(window "$title")
shot "$id" setup-1-welcome;    press "$id" Return
shot "$id" setup-2-licence;    press "$id" Return
shot "$id" setup-3-components; press "$id" Return
sleep 1
shot "$id" setup-4-installing
# The finish page follows by itself once the files are in.
sleep 20
shot "$id" setup-5-finish;     press "$id" Return
wineserver -w
for page in setup-1-welcome setup-5-finish; do shows "$page" '#3b4229' "the welcome picture"; done
for page in setup-2-licence setup-3-components; do shows "$page" '#f6efdc' "the header picture"; done

program="$WINEPREFIX/drive_c/Program Files/Ondrel Audio/Quillon"
[[ -f $program/Uninstall.exe ]] || fail "the install by keyboard did not finish"
"$wine64" "${desktop[@]}" "$program/Uninstall.exe" &
id=$(window "Quillon 1.0.0 Uninstall")
shot "$id" uninstall-1-confirm
shows uninstall-1-confirm '#f6efdc' "the header picture"
press "$id" Escape
wineserver -w
