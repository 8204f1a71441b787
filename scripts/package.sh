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

# CPack counts every folder as 4 KiB; dpkg-gencontrol counts each file's size in KiB rounded up
# and one per folder. Only the control member is rewritten, the compressed files stay as they are.
installed_size() {
    dpkg-deb --fsys-tarfile "$1" | tar -tv | awk '/^-|^l/ { kb += int(($3 + 1023) / 1024); next } { kb += 1 } END { print kb }'
}
for deb in "$build"/quillon*.deb; do
    size=$(installed_size "$deb")
    [[ $(dpkg-deb -f "$deb" Installed-Size) != "$size" ]] || continue
    control=$(mktemp -d)
    (
        cd "$control"
        ar x "$deb" control.tar.gz
        mkdir fields
        tar -xzf control.tar.gz -C fields
        sed -i "s/^Installed-Size: .*/Installed-Size: $size/" fields/control
        (cd fields && tar --owner=root:0 --group=root:0 -czf ../control.tar.gz ./md5sums ./control)
        ar r "$deb" control.tar.gz
    )
    rm -rf "$control"
done

for deb in "$build"/quillon*.deb; do
    printf 'package: %-45s %10d bytes, %7d KiB installed\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
        "$(dpkg-deb -f "$deb" Installed-Size)"
done
echo "package: made in $((SECONDS - started)) s"
