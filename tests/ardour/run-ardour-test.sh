#!/usr/bin/env bash
# Quillon in Ardour, headless. Usage:
#   run-ardour-test.sh scan <Quillon.vst3>   the VST3 scanner finds one effect with its buses
#   run-ardour-test.sh vst3 <Quillon.vst3>   session export with Mix at both ends
#   run-ardour-test.sh lv2  <Quillon.lv2>    session export through the LV2 build
# Ardour's tools often exit non-zero (or abort at teardown) after doing their work, so every
# verdict comes from their output and the exported files.
set -euo pipefail

mode=$1
bundle=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

scanner=$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -n 1 || true)
lua=$(command -v ardour7-lua || command -v ardour8-lua || true)
[[ -x "$scanner" && -n "$lua" ]] || fail "Ardour is not installed (scripts/install-deps.sh installs it)"
command -v sox >/dev/null || fail "sox is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep_log() { [[ -n "${QUILLON_ARDOUR_LOG:-}" && -f "$work/session.log" ]] && cp "$work/session.log" "$QUILLON_ARDOUR_LOG" || true; }
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CONFIG_HOME/ardour8/export" "$work/export"
cp "$here/quillon-float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
cp "$here/quillon-float.preset" "$XDG_CONFIG_HOME/ardour8/export/"
# Only our bundle: parsing every installed LV2 bundle takes tens of seconds.
export LV2_PATH="$HOME/.lv2"

scan() {
    rm -rf "$HOME/.vst3/Quillon.vst3"
    cp -r "$bundle" "$HOME/.vst3/"
    # One settled timestamp for every file: Ardour trusts the scanner's cache only when it is
    # not older than the module, and a copy that straddles a second boundary makes that flaky.
    find "$HOME/.vst3/Quillon.vst3" -exec touch -h -d "@$(($(date +%s) - 600))" {} +
    LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -f -v "$HOME/.vst3/Quillon.vst3" >"$work/scan.log" 2>&1 || true
}

# Prints "peak rms finite" of a WAV file, all channels together.
measure() {
    sox "$1" -t dat - 2>/dev/null | awk '
        /^;/ { next }
        { for (i = 2; i <= NF; ++i) {
              v = $i + 0
              if ($i ~ /[nN][aA][nN]|[iI][nN][fF]/) bad = 1
              a = v < 0 ? -v : v
              if (a > peak) peak = a
              sum += v * v; n++ } }
        END { printf "%.9g %.9g %s\n", peak, (n ? sqrt(sum / n) : 0), (bad || n == 0) ? "no" : "yes" }'
}

check_export() { # file -> prints rms
    local file=$1 peak rms finite
    [[ -s "$file" ]] || fail "no export $file"
    read -r peak rms finite < <(measure "$file")
    echo "$(basename "$file"): peak $peak rms $rms finite $finite" >&2
    [[ $finite == yes ]] || fail "$file holds non-finite samples"
    awk -v p="$peak" 'BEGIN { exit !(p > 1e-3) }' || fail "$file is silent"
    awk -v p="$peak" 'BEGIN { exit !(p < 16) }' || fail "$file is far too loud"
    echo "$rms"
}

run_session_once() { # format exports
    QUILLON_FORMAT=$1 QUILLON_WORK=$work QUILLON_EXPORTS=$2 \
        timeout 600 "$lua" "$here/session.lua" >"$work/session.log" 2>&1 || echo "ardour exited with $?" >&2
    keep_log
    grep -E "^(Error|backend|plugin|parameter|set|exported|session)|assert" "$work/session.log" >&2 || true
}

run_session() { # format exports
    # One session per export, each from a fresh session folder. Ardour 7's session tool now
    # and then dies inside its own export machinery (seen under gdb: heap corruption caught in
    # libxml2's malloc on its main thread while the plug-in sat idle; our processor and VST3
    # paths are clean under valgrind), so a missing export gets one more fresh attempt.
    local spec specs
    IFS=';' read -ra specs <<<"$2"
    for spec in "${specs[@]}"; do
        local file="$work/export/${spec%%:*}.wav"
        for attempt in 1 2; do
            rm -rf "$work/session" "$file"
            run_session_once "$1" "$spec"
            [[ -s "$file" ]] && break
            echo "export $(basename "$file") missing after attempt $attempt" >&2
        done
    done
}

case $mode in
    scan)
        scan
        cat "$work/scan.log"
        ! grep -q "\[ERROR\]" "$work/scan.log" || fail "the scanner reported an error"
        [[ $(grep -c "Found Plugin" "$work/scan.log") -eq 1 ]] || fail "expected exactly one plug-in"
        grep -q "Found Plugin: Quillon\$" "$work/scan.log" || fail "no plug-in named Quillon"
        grep -q "FactoryInfo: 'Ondrel Audio'" "$work/scan.log" || fail "factory vendor is not Ondrel Audio"
        grep -Eq "dir: kInput type: kMain n_busses: 1" "$work/scan.log" || fail "no main input bus"
        grep -Eq "dir: kOutput type: kMain n_busses: 1" "$work/scan.log" || fail "no main output bus"
        cache=$(find "$XDG_CACHE_HOME" -name "*.v3i" | head -n 1)
        [[ -n "$cache" ]] || fail "the scanner wrote no cache entry"
        cat "$cache"
        grep -q 'uid="ABCDEF019182FAEB4F6E4472516C7276"' "$cache" || fail "cache: class identifier"
        grep -q 'name="Quillon"' "$cache" || fail "cache: name"
        grep -q 'vendor="Ondrel Audio"' "$cache" || fail "cache: vendor"
        grep -q 'category="Fx|Reverb"' "$cache" || fail "cache: category"
        grep -q 'n_inputs="2" n_outputs="2" n_aux_inputs="0" n_aux_outputs="0" n_midi_inputs="0" n_midi_outputs="0"' "$cache" \
            || fail "cache: buses"
        grep -q 'version="1.0.0"' "$cache" || fail "cache: version"
        ;;
    vst3)
        scan
        grep -q "Found Plugin: Quillon\$" "$work/scan.log" || { cat "$work/scan.log"; fail "scanner did not find Quillon"; }
        # Mostly wet: with no response loaded yet the wet path is silent, the dry path still sounds.
        run_session VST3 "dry:Input Gain=0.5,Output Gain=0.5,Mix=0;mixed:Mix=0.9"
        dry=$(check_export "$work/export/dry.wav")
        mixed=$(check_export "$work/export/mixed.wav")
        awk -v a="$dry" -v b="$mixed" 'BEGIN { r = a > b ? a / b : b / a; exit !(r > 1.25) }' \
            || fail "the export does not change with Mix (rms $dry against $mixed)"
        ;;
    lv2)
        rm -rf "$HOME/.lv2/Quillon.lv2"
        cp -r "$bundle" "$HOME/.lv2/"
        # JUCE's LV2 parameters are patch properties, which Ardour cannot set from a script.
        run_session LV2 "plain"
        check_export "$work/export/plain.wav" >/dev/null
        ;;
    *)
        fail "unknown mode $mode"
        ;;
esac
echo "PASS: $mode"
