#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build and test the installer:
# the i686 mingw-w64 cross compilers, 32-bit Wine, an X server for GUI tests and
# the tools that drive and photograph it, GoogleTest sources and Google Benchmark,
# what draws the demo disc's art (ImageMagick, Python), and libpng for the screen
# preview tool.
# Idempotent, non-interactive, and quick when everything is already there.
set -eu

need=""
have_pkg() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed'; }

for p in cmake ninja-build g++ clang-14 libclang-rt-14-dev googletest libbenchmark-dev \
         zlib1g-dev libdeflate-dev libz-mingw-w64-dev libfreetype-dev libpng-dev fonts-dejavu-core g++-mingw-w64-i686-posix wine wine32:i386 \
         xvfb xauth xdotool imagemagick python3 dpkg-dev; do
    have_pkg "$p" || need="$need $p"
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ -n "$need" ]; then
    echo "setup: installing:$need"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

# Google Benchmark has no source package in the binary archive; the cross-compiled
# benchmarks build it from Debian's source package, fetched once into build-deps.
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$top/build-deps/benchmark/CMakeLists.txt" ]; then
    if ! grep -rqs '^Types: deb deb-src\|^Types: deb-src' /etc/apt/sources.list.d/ 2>/dev/null; then
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            | $SUDO tee /etc/apt/sources.list.d/gloamhold-src.sources >/dev/null
        $SUDO apt-get update -qq
    fi
    mkdir -p "$top/build-deps"
    (cd "$top/build-deps" && rm -rf benchmark benchmark-* && apt-get source -qq --download-only benchmark >/dev/null 2>&1 \
        && dpkg-source -x --no-check benchmark_*.dsc benchmark >/dev/null && rm -f benchmark_*)
fi
echo "setup: all build and test dependencies present"
