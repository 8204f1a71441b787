#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, or only the packages
# named as arguments (the Windows cross build names its own). Idempotent.
set -euo pipefail

packages=("$@")
(($#)) || packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libasound2-dev libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxext-dev libxrender-dev libxcomposite-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
    libflac-dev libvorbis-dev libogg-dev
    fonts-freefont-ttf fonts-dejavu-core
    libgtest-dev libbenchmark-dev libzita-convolver-dev
    xvfb xauth twm x11-utils imagemagick sox lilv-utils ardour
    dpkg-dev lintian
)

# npm may come with a Node.js that is not Debian's; Debian's npm package would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO="sudo"
    # Another installer may hold the lock for a while: wait for it rather than fail.
    apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=1800 "$@"; }
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
fi
