#!/usr/bin/env bash
# The render tool on 30 s of stereo noise (Modulate, HiFi and Drive on) against
# zita-convolver's uniform 512-sample convolution of a response as long as ours, both as CPU
# seconds for the same 30 s of audio. Prints the two figures and zita ÷ render (above 1: the
# whole plug-in is faster than zita's bare convolution).
#
#   benchmarks/render-against-zita.sh [BUILD-DIR]      # default ./build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
render=$build/tools/render/quillon-render
benchmarks=$build/benchmarks/quillon-benchmarks
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/noise.wav" <<'EOF'
import random, struct, sys, wave
rate, seconds = 44100, 30
rng = random.Random(7)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<hh", int(rng.uniform(-0.3, 0.3) * 32767), int(rng.uniform(-0.3, 0.3) * 32767))
                           for _ in range(rate * seconds)))
EOF

# Child CPU time (user + system) of the whole render: start-up, response load, file I/O.
render_seconds=$(python3 - "$render" "$work" <<'EOF'
import resource, subprocess, sys
render, work = sys.argv[1], sys.argv[2]
best = None
for _ in range(3):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([render, "--quiet", "--tail", "0", "--set", "Modulate=1", "--set", "HiFi=1", "--set", "Drive=12",
                    f"{work}/noise.wav", f"{work}/out.wav"], check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = cpu if best is None else min(best, cpu)
print(f"{best:.3f}")
EOF
)

zita_xrt=$("$benchmarks" --benchmark_filter='BM_ConvolutionComparison' --benchmark_format=json 2>/dev/null |
           python3 -c 'import json, sys; b = json.load(sys.stdin)["benchmarks"][0]; print(b.get("zita_xRT", 0))')
if [[ $zita_xrt == 0 ]]; then
    echo "quillon-benchmarks was built without zita-convolver (libzita-convolver-dev)" >&2
    exit 1
fi

python3 - "$render_seconds" "$zita_xrt" <<'EOF'
import sys
render, zita_xrt = float(sys.argv[1]), float(sys.argv[2])
zita = 30.0 / zita_xrt
print(f"render tool, 30 s stereo, Modulate+HiFi+Drive: {render:.3f} CPU-s (best of 3)")
print(f"zita-convolver, uniform 512, same audio:        {zita:.3f} CPU-s")
print(f"zita / render: {zita / render:.2f}")
EOF
