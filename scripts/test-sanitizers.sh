#!/usr/bin/env bash
# Extra check after scripts/test.sh: the tests that exercise our own code, rebuilt and run under
#   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/): unit tests, real-time test,
#     state fuzz run, render-tool tests;
#   ThreadSanitizer (build-tsan/): the VST3 and the JUCE host test's many-instance stress test
#     and its changes-while-playing tests.
# Any report stops the run with a non-zero status. Only what these runs need is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
asan_build=${QUILLON_ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${QUILLON_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=$(nproc)

"$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_BENCHMARKS=OFF \
        "${launcher[@]}" "${@:2}" >"$1.configure.log" 2>&1 || { cat "$1.configure.log"; exit 1; }
}

stamp() { echo "== $(date +%T) $*"; }
started=$SECONDS

# One JUCE leak is known and not ours: its bundled lilv keeps 39 bytes from the LV2 host's
# constructor (JUCE 7.0.5), seen when the JUCE host test runs under AddressSanitizer.
# Suppressed by name, nothing else.
suppressions=$(mktemp)
trap 'rm -f "$suppressions"' EXIT
printf 'leak:LV2PluginFormat\n' >"$suppressions"

# Each run has a wall-time budget, so a hang fails the check instead of stalling CI.
budget() { local seconds=$1; shift; timeout --kill-after=30 "$seconds" "$@"; }

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$suppressions"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

stamp "AddressSanitizer + UndefinedBehaviorSanitizer build"
configure "$asan_build" -DQUILLON_SANITIZE=address
cmake --build "$asan_build" --parallel "$jobs" \
    --target quillon-tests quillon-realtime-tests quillon-state-fuzz quillon-render

stamp "unit tests"
XDG_DATA_HOME="$asan_build/test-home/share" budget 1200 "$asan_build/tests/quillon-tests" --gtest_brief=1
stamp "real-time test"
budget 600 "$asan_build/tests/realtime/quillon-realtime-tests" --gtest_brief=1
stamp "state fuzz run"
(cd "$asan_build/tests/fuzz" && budget 300 ./quillon-state-fuzz "$root/tests/fuzz/corpus" 20 2000000 1)
stamp "render-tool tests"
budget 600 "$root/tests/render/render-cli-test.sh" "$asan_build/tools/render/quillon-render"

stamp "ThreadSanitizer build"
configure "$tsan_build" -DQUILLON_SANITIZE=thread -DQUILLON_VST3_ONLY=ON
cmake --build "$tsan_build" --parallel "$jobs" --target quillon-host-tests

# Ten seconds of audio per instance here (a minute in the main suite): the message thread's
# actions each get their turns regardless, and instrumented code runs several times slower.
# Then responses and Modulate changed while a real-time audio thread plays. The level over many
# changes runs one offline change two dozen times: nothing there that one change does not.
stamp "many-instance stress test and changes while playing"
QUILLON_STRESS_SECONDS=${QUILLON_STRESS_SECONDS:-10} \
    ctest --test-dir "$tsan_build" -R '^(HostStress|LiveChanges\..*|ChangesWhilePlaying\..*)$' -E 'OverManyChanges' \
        --output-on-failure --timeout 1200

stamp "done in $((SECONDS - started)) s"
