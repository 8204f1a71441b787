#!/usr/bin/env bash
# Renders a fixed table of cases through quillon-render, or compares two such tables byte for
# byte. Work on the per-sample chain must leave every output bit where it was: render the table
# before the change, render it again after, compare.
#
#   compare-renders.sh render RENDER-BINARY FOLDER     # writes FOLDER/*.wav (about 300 files)
#   compare-renders.sh compare FOLDER-A FOLDER-B       # exit 0 only if every file is identical
#
# Cases: 32, 44.1, 48 and 96 kHz; mono and stereo; every switch and control on its own and all
# together; host blocks of 1, 333 and 4096 for each, and 64, 512 and 2048 as well for the
# default and the everything-on settings. Keep FOLDER outside the repository.
set -euo pipefail

usage() { sed -n '2,10p' "$0" >&2; exit 2; }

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
    local a=$1 b=$2 same=0 differ=0
    local files
    files=$(cd "$a" && ls -- *.wav)
    [[ -n $files ]] || { echo "no renders in $a" >&2; exit 2; }
    for f in $files; do
        if [[ ! -f $b/$f ]]; then
            echo "missing: $b/$f"
            differ=$((differ + 1))
        elif cmp -s "$a/$f" "$b/$f"; then
            same=$((same + 1))
        else
            echo "differs: $f ($(cmp "$a/$f" "$b/$f" | head -1))"
            differ=$((differ + 1))
        fi
    done
    echo "$same passed, $differ failed"
    [[ $differ -eq 0 ]]
}

[[ $# -eq 3 ]] || usage
case $1 in
    render) render_table "$2" "$3" ;;
    compare) compare_tables "$2" "$3" ;;
    *) usage ;;
esac
