#!/usr/bin/env bash
# Renders a short plucked-string phrase, made by our own generator, through the plug-in:
# BUILD_DIR/demo/quillon-demo.wav (and the dry phrase next to it, for comparison).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
render="$build/tools/render/quillon-render"

if [[ ! -x "$render" ]]; then
    echo "render-demo: $render not built; run scripts/build.sh first" >&2
    exit 1
fi

mkdir -p "$build/demo"
"$render" --make-demo-input "$build/demo/quillon-demo-dry.wav"

# The default response when this build carries responses; otherwise the render says so and
# the wet path stays silent.
"$render" --set Mix=0.45 --set Decay=0.85 --settle 0.5 --tail 4 --format pcm24 \
    "$build/demo/quillon-demo-dry.wav" "$build/demo/quillon-demo.wav"

echo "Listen: $build/demo/quillon-demo.wav"
