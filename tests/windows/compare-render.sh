#!/usr/bin/env bash
# compare-render.sh EMULATOR WINDOWS_RENDER LINUX_RENDER WORK_DIR
# The same input through quillon-render.exe under Wine and through the Linux quillon-render.
# Windows' maths library rounds tanhf/expf/sin differently in the last bits, so the two agree
# within 1e-6, not bit for bit.
set -euo pipefail
emulator=$1 windows=$2 linux=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $linux ]] || { echo "no Linux quillon-render at $linux (build the Linux tree first): skipping"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$linux" --make-demo-input in.wav
# Drive (tanh), Mix (exp), Modulate (sine), HiFi and the filters all in the path.
args=(--response "HR-12" --set Mix=0.6 --set Drive=20 --set Modulate=1 --set HiFi=1 --set "Pre Delay=12"
      --set Lowpass=6000 --set Highpass=80 --tail 1 --format float32 --quiet)
"$linux" "${args[@]}" in.wav linux.wav
"$emulator" "$windows" "${args[@]}" in.wav windows.wav
python3 "$here/compare-wav.py" linux.wav windows.wav 1e-6
