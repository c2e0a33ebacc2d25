#!/usr/bin/env bash
# Cross-builds the Windows targets with MinGW-w64 into ./build-windows (or
# $BUILD_DIR) and copies the program's files to out/windows/. BUILD_TARGETS
# names the targets to build when not all of them are needed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-windows}
source scripts/ccache-env.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"

# The program's files: every .exe the build made outside the tests. Until the
# window exists there is none, and the folder stays empty.
mkdir -p out/windows
find "$BUILD_DIR" -maxdepth 1 -name '*.exe' -exec cp -f {} out/windows/ \;
