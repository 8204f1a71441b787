#!/usr/bin/env bash
# Builds the Debian package BUILD_DIR/quillon_VERSION_amd64.deb (default build/) from the install
# rules, with CPack; the modules are stripped on the way, their debug files kept in
# BUILD_DIR/debug. Usage: scripts/package.sh [BUILD_DIR]   (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUILLON_BUILD_DIR:-$root/build}}" && pwd)
[[ -f $build/CPackConfig.cmake ]] || { echo "package: $build is not a configured build (run scripts/build.sh)" >&2; exit 1; }

# Up to date first (nothing to do after scripts/build.sh).
cmake --build "$build" --parallel "$(nproc)"

started=$SECONDS
rm -rf "$build/_CPack_Packages"
(cd "$build" && cpack --config CPackConfig.cmake -G DEB)
rm -rf "$build/_CPack_Packages"
deb=$(ls "$build"/quillon_*_amd64.deb)
echo "package: $deb, $(stat -c %s "$deb") bytes, made in $((SECONDS - started)) s"
