#!/usr/bin/env bash
# Cross-builds the 64-bit Windows deliverables (Quillon.vst3, Quillon.aaxplugin), quillon-render.exe
# and the Windows test programs into ./build-windows (or the folder given), with Debian's
# MinGW-w64, then the setup program Quillon-VERSION-Windows-x64-Setup.exe with Debian's NSIS.
# Wine runs the tests (scripts/test-windows.sh).
# Usage: scripts/build-windows.sh [BUILD_DIR [CMAKE_ARGS...]]  (the arguments count on first configure)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
support=$build/support
prefix=$support/prefix
toolchain=$root/cmake/MinGW-w64.cmake
mingw_sysroot=/usr/x86_64-w64-mingw32

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=1800 "$@"; }

# --- packages ---------------------------------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64 xvfb xauth twm imagemagick xdotool python3
    dpkg-dev cmake ninja-build ccache juce-modules-source googletest fonts-freefont-ttf nsis
)
"$root/scripts/install-deps.sh" "${packages[@]}"

# --- support libraries: libpng and libjpeg-turbo from Debian's source packages ------------------
# Debian's JUCE leaves out its bundled image codecs, and Debian packages neither for MinGW. The
# sources come through a private apt state folder: the machine's apt setup stays as it is.
support_key="libpng, libjpeg-turbo, googletest: static, v1"
if [[ ! -f $prefix/.built || $(cat "$prefix/.built") != "$support_key" ]]; then
    rm -rf "$support"
    mkdir -p "$support/apt/lists/partial" "$support/apt/cache/archives/partial" "$support/src" "$prefix/include" "$prefix/lib"
    # The same Debian archive (or local mirror) that this machine's apt is set up with.
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$support/apt/sources.list.d"
    python3 "$root/scripts/debian-src-sources.py" "$codename" > "$support/apt/sources.list.d/debian-src.sources"
    apt_src=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$support/apt/sources.list.d"
             -o Dir::State::Lists="$support/apt/lists" -o Dir::Cache="$support/apt/cache"
             -o APT::Sandbox::User=root)
    apt-get "${apt_src[@]}" update -q
    (
        cd "$support/src"
        for pkg in libpng1.6 libjpeg-turbo; do
            # Some mirrors list security sources they do not serve: then the release's own.
            apt-get "${apt_src[@]}" source -q --download-only "$pkg" ||
                apt-get "${apt_src[@]}" source -q --download-only "$pkg/$codename"
        done
        dpkg-source -x --no-check libpng1.6_*.dsc png >/dev/null
        dpkg-source -x --no-check libjpeg-turbo_*.dsc jpeg >/dev/null
    )
    cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_INSTALL_PREFIX="$prefix")

    cmake -S "$support/src/png" -B "$support/build/png" "${cross[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
        -DZLIB_LIBRARY="$mingw_sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw_sysroot/include"
    cmake --build "$support/build/png" --parallel 2 --target png_static
    cp "$support/build/png/libpng16.a" "$prefix/lib/"
    cp "$support/src/png/png.h" "$support/src/png/pngconf.h" "$support/build/png/pnglibconf.h" "$prefix/include/"

    cmake -S "$support/src/jpeg" -B "$support/build/jpeg" "${cross[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    cmake --build "$support/build/jpeg" --parallel 2 --target jpeg-static
    cp "$support/build/jpeg/libjpeg.a" "$prefix/lib/"
    # JUCE's JPEG loader also reads jpegint.h, which the install step leaves out.
    cp "$support/src/jpeg/"{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$prefix/include/"
    # The generated jconfig.h skips its boolean typedef once rpcndr.h has been read; JUCE includes
    # the codec inside its own namespace, where the type must then still exist.
    sed '/#ifndef __RPCNDR_H__/{N;N;s/^.*\n\(typedef unsigned char boolean;\)\n#endif$/\1/}' \
        "$support/build/jpeg/jconfig.h" > "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;$' "$prefix/include/jconfig.h"

    # GoogleTest for the test programs, with the same toolchain.
    cmake -S /usr/src/googletest -B "$support/build/googletest" "${cross[@]}" \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    cmake --build "$support/build/googletest" --parallel 2 --target install

    rm -rf "$support/build" "$support/src"/*/
    echo "$support_key" > "$prefix/.built"
fi

# --- the plug-in, its stand-in, the render tool and the tests -----------------------------------
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [[ ! -f $build/build.ninja ]]; then
    # Debian's JUCE package sits in the build machine's multiarch folder, which a cross build
    # does not search; JUCE_DIR (or QUILLON_JUCE_SOURCE_DIR) on the command line overrides it.
    juce_config=$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$' | head -n 1)
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DJUCE_DIR="$(dirname "$juce_config")" \
        -DQUILLON_WINDOWS_SUPPORT_PREFIX="$prefix" \
        -DQUILLON_LINUX_BUILD_DIR="${QUILLON_BUILD_DIR:-$root/build}" \
        -DQUILLON_BUILD_BENCHMARKS=OFF "${@:2}"
fi
cmake --build "$build" --parallel 2

# The setup program, once per build of what it holds (LZMA over the module takes minutes).
started=$SECONDS
cmake --build "$build" --target quillon-setup
echo "build-windows: setup program up to date in $((SECONDS - started)) s"
