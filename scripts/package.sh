#!/usr/bin/env bash
# Builds the Debian packages into BUILD_DIR (default build/) from the install rules, with CPack,
# one per install component: quillon-vst3, quillon-lv2, quillon-standalone and quillon-render
# (amd64), quillon-common (the factory presets) and the quillon metapackage (all). The modules are
# stripped on the way, their debug files kept in BUILD_DIR/debug.
# Usage: scripts/package.sh [BUILD_DIR]   (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUILLON_BUILD_DIR:-$root/build}}" && pwd)
[[ -f $build/CPackConfig.cmake ]] || { echo "package: $build is not a configured build (run scripts/build.sh)" >&2; exit 1; }

# Up to date first (nothing to do after scripts/build.sh).
cmake --build "$build" --parallel "$(nproc)"

started=$SECONDS
rm -rf "$build/_CPack_Packages"
rm -f "$build"/quillon*.deb
(cd "$build" && cpack --config CPackConfig.cmake -G DEB)
rm -rf "$build/_CPack_Packages"
for deb in "$build"/quillon*.deb; do
    printf 'package: %-45s %10d bytes, %7d KiB installed\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
        "$(dpkg-deb -f "$deb" Installed-Size)"
done
echo "package: made in $((SECONDS - started)) s"
