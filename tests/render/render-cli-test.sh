#!/usr/bin/env bash
# Usage: render-cli-test.sh path/to/quillon-render [path/to/quillon-springgen]
set -uo pipefail
render=$1
springgen=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS MESSAGE-PATTERN -- ARGS...: the exit status and a word of the error message.
expect() {
    local status=$1 pattern=$2
    shift 3
    "$render" "$@" >"$work/out.txt" 2>"$work/err.txt"
    local got=$?
    [[ $got -eq $status ]] || fail "$* exited $got, wanted $status: $(cat "$work/err.txt")"
    [[ -z $pattern ]] || grep -q -- "$pattern" "$work/err.txt" || fail "$*: no \"$pattern\" in: $(cat "$work/err.txt")"
}

expect 0 "" -- --make-demo-input "$work/dry.wav"
[[ -s $work/dry.wav ]] || fail "no demo input written"

# A short input keeps the run quick.
expect 0 "" -- --response-file "$work/dry.wav" --set Mix=1 --set "Pre Delay=40" --set HiFi=1 --tail 0.5 \
    --format pcm16 --block 333 --save-state "$work/state.bin" "$work/dry.wav" "$work/wet.wav"
[[ -s $work/wet.wav && -s $work/state.bin ]] || fail "render or state missing"
grep -q "Pre Delay *40" "$work/out.txt" || fail "parameter values not printed: $(cat "$work/out.txt")"
[[ $(find "$work" -name '.*part*' | wc -l) -eq 0 ]] || fail "temporary file left behind"

# The saved state restores the parameters of the previous run.
expect 0 "" -- --state "$work/state.bin" --response-file "$work/dry.wav" "$work/dry.wav" "$work/again.wav"
grep -q "Mix *1.0" "$work/out.txt" || fail "state not restored: $(cat "$work/out.txt")"

# The tail. Without --tail the output rings out until it has stayed below -120 dBFS (as the
# file stores it) for 0.1 s, and for at most the tail the plug-in reports; --tail 0 keeps the
# input's length. The input: 50 ms of noise, then 200 ms of silence, at 48 kHz.
python3 - "$work/burst.wav" <<'EOF'
import random, struct, sys, wave
rate, rng = 48000, random.Random(3)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<hh", int(v * 32767), int(-v * 32767))
                           for v in (rng.uniform(-0.5, 0.5) if i < rate // 20 else 0.0 for i in range(rate // 4))))
EOF
# "FRAMES LOUD-END": the length, and the end of the last frame at or above -120 dBFS.
measure() {
    python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos, fmt, audio = 12, None, None
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
    if cid == b"fmt ":
        tag, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", data, pos + 8)
        if tag == 0xFFFE:
            tag = struct.unpack_from("<H", data, pos + 32)[0]
        fmt = (tag, channels, bits)
    elif cid == b"data":
        audio = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
tag, channels, bits = fmt
width = bits // 8
def value(i):
    if tag == 3:
        return struct.unpack_from("<f", audio, i * 4)[0]
    if bits == 16:
        return struct.unpack_from("<h", audio, i * 2)[0] / 32768
    return int.from_bytes(audio[i * 3:i * 3 + 3], "little", signed=True) / 8388608
last = len(audio) // width - 1
while last >= 0 and abs(value(last)) < 1e-6:
    last -= 1
print(len(audio) // width // channels, last // channels + 1)
EOF
}
read -r input _ < <(measure "$work/burst.wav")
hold=4800   # 0.1 s
for format in float32 pcm24 pcm16; do
    expect 0 "" -- --format "$format" --block 333 "$work/burst.wav" "$work/rung-$format.wav"
    cap=$(sed -n 's/^tail .*at most \([0-9.]*\) s.*/\1/p' "$work/out.txt")
    [[ -n $cap ]] || { fail "$format: no reported tail in: $(cat "$work/out.txt")"; continue; }
    cap=$(python3 -c "import math; print(math.ceil($cap * 48000))")
    read -r frames loud_end < <(measure "$work/rung-$format.wav")
    echo "$format: $((frames - input)) frames appended, reported tail $cap, loud until $((loud_end - input)) past the input"
    ((frames - input <= cap)) || fail "$format: $((frames - input)) frames appended, the reported tail is $cap"
    # Stopped by the quiet rule: exactly the hold after the last loud frame.
    ((frames == input + cap || (frames == loud_end + hold && loud_end > input))) ||
        fail "$format: $frames frames, loud until $loud_end"
done
# In float the reverb dies away before the reported tail, and does not come back after the cut.
read -r frames loud_end < <(measure "$work/rung-float32.wav")
((frames < input + cap)) || fail "float32: the reverb lasted the whole reported tail"
expect 0 "" -- --tail 7 "$work/burst.wav" "$work/long.wav"
read -r long_frames long_loud_end < <(measure "$work/long.wav")
((long_frames == input + 7 * 48000 && long_loud_end == loud_end)) ||
    fail "--tail 7: $long_frames frames, loud until $long_loud_end; the default render stopped at $frames"
# Dry only: no reverb to wait for, so little more than the hold is added.
expect 0 "" -- --set Mix=0 "$work/burst.wav" "$work/dry-only.wav"
read -r frames _ < <(measure "$work/dry-only.wav")
((frames > input && frames <= input + hold + 96)) || fail "Mix 0: $((frames - input)) frames appended"
expect 0 "" -- --tail 0 "$work/burst.wav" "$work/exact.wav"
read -r frames _ < <(measure "$work/exact.wav")
((frames == input)) || fail "--tail 0: $frames frames, the input has $input"

# Errors: clear message, non-zero status, nothing under the final name.
expect 2 "unknown parameter" -- --set Width=1 "$work/dry.wav" "$work/bad1.wav"
expect 2 "outside its range" -- --set Lowpass=30000 "$work/dry.wav" "$work/bad2.wav"
expect 2 "must be a number" -- --set Mix=lots "$work/dry.wav" "$work/bad3.wav"
expect 2 "unknown option" -- --frobnicate "$work/dry.wav" "$work/bad4.wav"
expect 2 "float32, pcm24 or pcm16" -- --format mp3 "$work/dry.wav" "$work/bad5.wav"
expect 2 "expected INPUT.wav OUTPUT.wav" -- "$work/dry.wav"
expect 1 "cannot read" -- "$work/missing.wav" "$work/bad6.wav"
expect 1 "cannot write" -- "$work/dry.wav" "$work/no/such/folder/out.wav"
printf 'not a wav file' >"$work/junk.wav"
expect 1 "cannot read" -- "$work/junk.wav" "$work/bad7.wav"
expect 1 "not a WAV file" -- --response-file "$work/junk.wav" "$work/dry.wav" "$work/bad8.wav"
# Headers that promise what no real file has: a rate the plug-in does not run at, audio that
# is missing. The demo input's "fmt " chunk starts at byte 72 (after JUCE's JUNK chunk).
[[ $(dd if="$work/dry.wav" bs=1 skip=72 count=4 status=none) == "fmt " ]] || fail "unexpected demo header layout"
with_rate() { cp "$work/dry.wav" "$2"; printf "$1" | dd of="$2" bs=1 seek=84 conv=notrunc status=none; }
with_rate '\xff\xff\xff\x7f' "$work/fast.wav"
with_rate '\x01\x00\x00\x00' "$work/slow.wav"
head -c 104 "$work/dry.wav" >"$work/empty.wav"
head -c 50000 "$work/dry.wav" >"$work/short.wav"
expect 1 "declares 2147483647 Hz" -- "$work/fast.wav" "$work/bad9.wav"
expect 1 "declares 1 Hz" -- "$work/slow.wav" "$work/bad10.wav"
expect 1 "holds no audio" -- "$work/empty.wav" "$work/bad11.wav"
expect 1 "cut short" -- "$work/short.wav" "$work/bad12.wav"
expect 1 "declares 1 Hz" -- --response-file "$work/slow.wav" "$work/dry.wav" "$work/bad13.wav"
for f in bad1 bad2 bad3 bad4 bad5 bad6 bad7 bad8 bad9 bad10 bad11 bad12 bad13; do
    [[ ! -e $work/$f.wav ]] || fail "$f.wav exists after a failed run"
done

# A preset plays the response it names, as in the editor (its response, not the default).
presets=$(cd "$(dirname "$0")/../../presets/factory" && pwd)
mkdir -p "$work/home/Ondrel Audio/Quillon"
ln -s "$presets" "$work/home/Ondrel Audio/Quillon/Factory Presets"
named=$(grep -o 'SelectedIR="[0-9]*"' "$presets/Surf Lead Drip.preset" | tr -dc 0-9)
for response in preset "$named" 23; do
    extra=(); [[ $response == preset ]] || extra=(--response "$response")
    XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/home" \
        "$render" --quiet --tail 0 --preset "Surf Lead Drip" "${extra[@]}" "$work/dry.wav" "$work/preset-$response.wav" \
        || fail "--preset with ${extra[*]} failed"
done
cmp -s "$work/preset-preset.wav" "$work/preset-$named.wav" || fail "--preset does not play the response the preset names ($named)"
[[ $named == 23 ]] || ! cmp -s "$work/preset-preset.wav" "$work/preset-23.wav" || fail "--preset plays the default response"

# A spring design: the tool plays it, a state saved from it plays it again bit for bit, and the
# response the plug-in generates is the generator's, float for float.
printf 'base 23\nsprings 3\nlength 40\ntension 3.2\ndispersion 0.8\ndecay 4\ndamping 0.4\ndrip 6\nwidth 0.9\n' >"$work/mine.design"
expect 0 "" -- --design "$work/mine.design" --tail 0 --save-state "$work/design.bin" "$work/dry.wav" "$work/designed.wav"
grep -q "a design on 23" "$work/out.txt" || fail "--design: $(cat "$work/out.txt")"
expect 0 "" -- --state "$work/design.bin" --tail 0 "$work/dry.wav" "$work/restored.wav"
cmp -s "$work/designed.wav" "$work/restored.wav" || fail "the saved design plays differently"
expect 0 "" -- --tail 0 "$work/dry.wav" "$work/plain.wav"
cmp -s "$work/designed.wav" "$work/plain.wav" && fail "the design plays like the plain entry"
expect 0 "" -- --export-design "$work/mine.design" "$work/exported.wav"
if [[ -n $springgen ]]; then
    "$springgen" --design "$work/mine.design" "$work/generated.wav" || fail "quillon-springgen --design failed"
    python3 - "$work/exported.wav" "$work/generated.wav" <<'EOF' || fail "the plug-in's design response differs from the generator's"
import struct, sys
def samples(path):
    data = open(path, "rb").read()
    at = data.index(b"data")
    size = struct.unpack("<I", data[at + 4:at + 8])[0]
    return data[at + 8:at + 8 + size]
a, b = samples(sys.argv[1]), samples(sys.argv[2])
sys.exit(0 if a == b and len(a) > 1000 else 1)
EOF
fi
printf 'base 23\nsprings 3\n' >"$work/half.design"
expect 1 "is not a design" -- --design "$work/half.design" "$work/dry.wav" "$work/bad14.wav"
expect 2 "leave out --response" -- --design "$work/mine.design" --response 3 "$work/dry.wav" "$work/bad15.wav"
[[ ! -e $work/bad14.wav && ! -e $work/bad15.wav ]] || fail "a file exists after a failed design run"

expect 0 "" -- --list-parameters
grep -q "Pre Delay *0 .. 80" "$work/out.txt" || fail "--list-parameters: $(cat "$work/out.txt")"

if [[ $failures -ne 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all render command-line checks passed"
