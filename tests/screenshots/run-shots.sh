#!/usr/bin/env bash
# run-shots.sh <driver> <output folder>: the driver under a virtual display with a window manager.
set -euo pipefail
driver=$1
out=$2
mkdir -p "$out"
exec "$(dirname "$0")/../support/with-display.sh" "$driver" "$out"
