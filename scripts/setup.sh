#!/usr/bin/env bash
# One command for a fresh machine: install packages, build, install the plug-in where hosts
# look, install the factory presets, and render a demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/scripts/install-plugin.sh" "$build"
if [[ -x "$root/scripts/render-demo.sh" ]]; then
    "$root/scripts/render-demo.sh" "$build"
fi
