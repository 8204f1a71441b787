#!/usr/bin/env bash
# Usage: render-cli-test.sh path/to/quillon-render
set -uo pipefail
render=$1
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

expect 0 "" -- --list-parameters
grep -q "Pre Delay *0 .. 80" "$work/out.txt" || fail "--list-parameters: $(cat "$work/out.txt")"

if [[ $failures -ne 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all render command-line checks passed"
