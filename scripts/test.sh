#!/usr/bin/env bash
# One command: install packages, build everything and the Debian package, run the whole test
# suite (the Windows build and its setup program included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# The Debian package, made once here; the package tests in the suite unpack and check it.
"$root/scripts/package.sh" "$build"
cd "$build"
ctest --output-on-failure --timeout 900 -j "$(nproc)"

# The Windows deliverables: cross-built, then tested under Wine (against the Linux build above).
"$root/scripts/test-windows.sh"
