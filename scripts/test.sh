#!/usr/bin/env bash
# One command: install packages, build everything, run the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --timeout 900 -j "$(nproc)"

# The Windows deliverables: cross-built, then tested under Wine (against the Linux build above).
"$root/scripts/test-windows.sh"
