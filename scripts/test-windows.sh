#!/usr/bin/env bash
# Builds the Windows deliverables (scripts/build-windows.sh) and runs their tests under Wine, in a
# fresh scratch prefix, on one virtual display. Expects the Linux build for the render comparison
# and the screenshot folder. Usage: scripts/test-windows.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${QUILLON_WINDOWS_BUILD_DIR:-$root/build-windows}}")

"$root/scripts/build-windows.sh" "$build"

export QUILLON_WINEPREFIX=$build/wine-prefix
rm -rf "$QUILLON_WINEPREFIX" "$QUILLON_WINEPREFIX.lock"
cd "$build"
xvfb-run -a -s "-screen 0 1700x1000x24" ctest --output-on-failure --timeout 900 -j "$(nproc)"
