#!/usr/bin/env bash
# Renders a fixed table of cases through quillon-render, or compares two such tables. Work on
# the per-sample chain must leave every output bit where it was: render the table before the
# change, render it again after, compare. A change allowed to move the last bits (the order in
# which the convolver sums its products) is compared within a tolerance instead.
#
#   compare-renders.sh render RENDER-BINARY FOLDER        # writes FOLDER/*.wav (about 380 files)
#   compare-renders.sh compare FOLDER-A FOLDER-B [TOL]    # exit 0 only if every file is identical,
#                                                         # or with TOL, if each file's largest
#                                                         # difference is within TOL of its peak
#
# Cases: 32, 44.1, 48 and 96 kHz; mono and stereo; every switch and control on its own and all
# together; host blocks of 1, 333 and 4096 for each, and 64, 512 and 2048 as well for the
# default and the everything-on settings. Keep FOLDER outside the repository.
set -euo pipefail

usage() { sed -n '2,14p' "$0" >&2; exit 2; }

render_table() {
    local render=$1 out=$2
    mkdir -p "$out/inputs"

    # Deterministic input: noise under a moving envelope, a full-scale burst that drives the
    # saturation hard, a stretch of silence, and clicks; left and right differ.
    python3 - "$out/inputs" <<'EOF'
import math, random, struct, sys, wave
folder = sys.argv[1]
for rate in (32000, 44100, 48000, 96000):
    n = int(rate * 1.2)
    for channels in (1, 2):
        rng = random.Random(rate * 10 + channels)
        frames = bytearray()
        for i in range(n):
            t = i / rate
            for c in range(channels):
                env = 0.25 + 0.2 * math.sin(2 * math.pi * (1.3 + c) * t)
                x = rng.uniform(-1.0, 1.0) * env
                if 0.40 <= t < 0.50:
                    x = 0.999 if rng.random() < 0.5 else -0.999
                elif 0.70 <= t < 0.85:
                    x = 0.0
                elif i % (rate // 7 + 13 * c) == 0:
                    x = 0.9
                v = max(-8388607, min(8388607, int(round(x * 8388607))))
                frames += struct.pack('<i', v)[:3]
        with wave.open(f"{folder}/in-{rate}-{channels}ch.wav", 'wb') as w:
            w.setnchannels(channels)
            w.setsampwidth(3)
            w.setframerate(rate)
            w.writeframes(bytes(frames))
EOF

    # name|settings (';'-separated --set values; empty = defaults)
    local cases=(
        "default|"
        "all-on|Modulate=1;HiFi=1;Drive=12;Decay=0.6;Mix=0.5;Pre Delay=10;Lowpass=5000;Highpass=200;Input Gain=6;Output Gain=-3"
        "modulate-off|Modulate=0"
        "hifi|HiFi=1"
        "hifi-no-mod|HiFi=1;Modulate=0;Drive=20"
        "drive-max|Drive=50;Input Gain=18"
        "drive-5|Drive=5"
        "decay|Decay=0.2"
        "mix-1|Mix=1"
        "mix-0|Mix=0"
        "predelay|Pre Delay=37.3"
        "lowpass|Lowpass=1200"
        "highpass|Highpass=900"
        "bypass|Bypass=1;Drive=30;HiFi=1"
    )

    local count=0
    for entry in "${cases[@]}"; do
        local name=${entry%%|*} settings=${entry#*|}
        local args=()
        if [[ -n $settings ]]; then
            IFS=';' read -r -a pairs <<<"$settings"
            for pair in "${pairs[@]}"; do args+=(--set "$pair"); done
        fi
        local blocks=(1 333 4096)
        [[ $name == default || $name == all-on ]] && blocks=(1 64 333 512 2048 4096)
        for rate in 32000 44100 48000 96000; do
            for channels in 1 2; do
                for block in "${blocks[@]}"; do
                    "$render" --quiet --block "$block" --tail 0.6 "${args[@]}" \
                        "$out/inputs/in-$rate-${channels}ch.wav" "$out/$name-$rate-${channels}ch-b$block.wav"
                    count=$((count + 1))
                done
            done
        done
    done
    echo "rendered $count cases into $out"
}

compare_tables() {
    local a=$1 b=$2 tolerance=${3:-0}
    python3 - "$a" "$b" "$tolerance" <<'EOF'
import os, struct, sys

def samples(path):
    """The data chunk of a WAV file as floats: 32-bit float, or 16/24-bit PCM scaled to +-1."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, bits = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from('<I', data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b'fmt ':
            fmt, bits = struct.unpack_from('<H', body)[0], struct.unpack_from('<H', body, 14)[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack_from('<H', body, 24)[0]
        elif tag == b'data':
            if fmt == 3 and bits == 32:
                return struct.unpack(f'<{len(body) // 4}f', body)
            if fmt == 1 and bits == 16:
                return [v / 32768.0 for v in struct.unpack(f'<{len(body) // 2}h', body)]
            if fmt == 1 and bits == 24:
                return [int.from_bytes(body[i:i + 3], 'little', signed=True) / 8388608.0
                        for i in range(0, len(body) - 2, 3)]
            raise ValueError(f"{path}: format {fmt}/{bits} bits not read here")
        pos += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")

a, b, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3])
files = sorted(f for f in os.listdir(a) if f.endswith('.wav'))
if not files:
    sys.exit(f"no renders in {a}")
same = within = failed = 0
largest, largestName = 0.0, ''
for name in files:
    pa, pb = os.path.join(a, name), os.path.join(b, name)
    if not os.path.isfile(pb):
        print(f"missing: {pb}")
        failed += 1
        continue
    with open(pa, 'rb') as fa, open(pb, 'rb') as fb:
        if fa.read() == fb.read():
            same += 1
            continue
    x, y = samples(pa), samples(pb)
    if len(x) != len(y):
        print(f"differs: {name} (lengths {len(x)} and {len(y)})")
        failed += 1
        continue
    peak = max((abs(v) for v in x), default=0.0)
    difference = max((abs(p - q) for p, q in zip(x, y)), default=0.0)
    relative = difference / peak if peak > 0 else (0.0 if difference == 0 else float('inf'))
    if relative > largest:
        largest, largestName = relative, name
    if relative <= tolerance:
        within += 1
    else:
        print(f"differs: {name} (largest difference {difference:.3g}, {relative:.3g} of the peak {peak:.3g})")
        failed += 1
print(f"{same} identical, {within} within {tolerance:g} of their peak"
      + (f"; largest {largest:.3g} ({largestName})" if largestName else ""))
print(f"{same + within} passed, {failed} failed")
sys.exit(1 if failed else 0)
EOF
}

[[ $# -eq 3 || ( $# -eq 4 && $1 == compare ) ]] || usage
case $1 in
    render) render_table "$2" "$3" ;;
    compare) compare_tables "$2" "$3" "${4:-0}" ;;
    *) usage ;;
esac
