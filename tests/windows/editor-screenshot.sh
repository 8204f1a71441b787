#!/usr/bin/env bash
# editor-screenshot.sh EMULATOR HOST_PROGRAM OUTPUT.png [TABS UNFOCUSED.png [space]]
# The Windows Quillon.vst3's editor, hosted under Wine on a virtual display, captured from the
# X server: what a Windows user would see drawn by the Windows build (GDI text under JUCE 7).
# With TABS, Tab is first pressed that many times in the plug-in's window, and the capture must
# differ from UNFOCUSED.png (the same editor without keyboard focus): the focus outline shows.
# With space, Space then presses the focused button (Design opens the design panel, whose
# picture of the spring is drawn in the background: the capture waits longer for it).
set -euo pipefail
emulator=$1 host=$2 out=$3 tabs=${4:-0} unfocused=${5:-} key=${6:-}
command -v import >/dev/null 2>&1 || { echo "ImageMagick's import not installed: skipping"; exit 77; }
if [[ -z ${DISPLAY:-} ]]; then
    command -v xvfb-run >/dev/null 2>&1 || { echo "no display and no xvfb-run: skipping"; exit 77; }
    exec xvfb-run -a -s "-screen 0 1700x1000x24" "$0" "$@"
fi

mkdir -p "$(dirname "$out")"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$emulator" "$host" --show-editor 12 "$tabs" $key >"$log" 2>&1 &
runner=$!
for _ in $(seq 120); do
    grep -q '^shown' "$log" && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.5
done
grep '^shown' "$log" || { cat "$log"; echo "the editor window never showed"; exit 1; }
sleep $([[ -n $key ]] && echo 6 || echo 2)
import -window root "$out.full.png"
wait "$runner"
convert "$out.full.png" -trim +repage "$out"
rm -f "$out.full.png"

# A drawn editor has a picture in it, not one flat colour.
colours=$(convert "$out" -format '%k' info:)
size=$(convert "$out" -format '%wx%h' info:)
echo "$out: $size, $colours colours"
[[ $colours -gt 1000 ]] || { echo "the window shows almost nothing"; exit 1; }

if [[ $tabs -gt 0 && -n $unfocused ]]; then
    [[ -f $unfocused ]] || { echo "no $unfocused to compare with: skipping"; exit 77; }
    # compare prints the count of differing pixels on stderr and exits 1 when there are any.
    differing=$(compare -metric AE "$out" "$unfocused" null: 2>&1 || true)
    echo "$out: ${differing%% *} pixels differ from $unfocused"
    [[ ${differing%% *} =~ ^[0-9]+$ && ${differing%% *} -gt 1000 ]] || { echo "no focus outline drawn"; exit 1; }
fi
