#!/usr/bin/env bash
# Cross-builds the Windows x64 bundle with Debian's MinGW-w64 into build-windows/:
#   build-windows/processor/Pellora_artefacts/Release/VST3/Pellora.vst3/Contents/x86_64-win/Pellora.vst3
# and the Windows test programs that scripts/test-windows.sh runs under Wine.
# Installs what it needs; the libraries Debian does not package for MinGW (libpng, libjpeg-turbo from Debian's
# source packages, GoogleTest from Debian's sources) are built once into build-windows/deps and reused.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
deps="$PWD/$build/deps"
prefix="$deps/prefix"
jobs=${PELLORA_JOBS:-$(nproc)}
toolchain="$PWD/cmake/x86_64-w64-mingw32.cmake"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# --- Packages: the cross compiler, zlib for MinGW, Wine, and what fetching Debian source packages needs.
packages=(cmake g++ juce-modules-source libgtest-dev xvfb
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source packages come from the suite the machine runs.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources_file=/etc/apt/sources.list.d/pellora-deb-src.sources
need_update=0
if ! grep -rqs "^Types:.*deb-src" /etc/apt/sources.list.d/ && ! grep -qs "^deb-src" /etc/apt/sources.list; then
    as_root tee "$sources_file" >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
    as_root apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# --- Dependencies, built once. A stamp records what was built; delete build-windows/deps to rebuild.
deps_stamp="$prefix/.pellora-deps-3"
if [ ! -f "$deps_stamp" ]; then
    rm -rf "$deps"
    mkdir -p "$deps/src"
    (cd "$deps/src" && apt-get source libpng1.6 libjpeg-turbo)

    dep_build() # name source-dir cmake-options...
    {
        local name=$1 src=$2
        shift 2
        cmake -S "$src" -B "$deps/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DPELLORA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            "${launcher[@]}" "$@"
        cmake --build "$deps/build-$name" --parallel "$jobs"
        cmake --install "$deps/build-$name"
    }

    zlib=(-DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a)
    dep_build libpng "$(echo "$deps"/src/libpng1.6-*/)" "${zlib[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    dep_build libjpeg "$(echo "$deps"/src/libjpeg-turbo-*/)" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # The framework's loader reads the library's internal declarations too, as Debian's package installs them.
    cp "$deps"/src/libjpeg-turbo-*/jpegint.h "$prefix/include/"
    # The framework includes the library inside a namespace of its own, after <windows.h>, and names that
    # namespace's `boolean`: declare it there even when the Windows headers have declared theirs (the same type,
    # unsigned char, so the library's interface is unchanged).
    sed -i 's|^#ifndef __RPCNDR_H__ .*$|#if 1 /* always: see scripts/build-windows.sh */|' "$prefix/include/jconfig.h"
    grep -q "see scripts/build-windows.sh" "$prefix/include/jconfig.h"
    dep_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

    touch "$deps_stamp"
fi

# --- The plug-in and the Windows test programs.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPELLORA_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DPELLORA_BUILD_BENCH=OFF \
    -DPELLORA_WARNINGS_AS_ERRORS="${PELLORA_WARNINGS_AS_ERRORS:-OFF}" "${launcher[@]}"
cmake --build "$build" --parallel "$jobs" --target Pellora_VST3 ${PELLORA_WINDOWS_TARGETS:-}

echo "Windows bundle: $build/processor/Pellora_artefacts/Release/VST3/Pellora.vst3"
