#!/usr/bin/env bash
# The Windows program's figures: the size of karvath.exe (stripped, static)
# and its start-up under Wine on Xvfb against a minimal Win32 program with one
# Chinese label built the same way. Figures go to stdout; bench/RESULTS.md
# records them by hand with the machine they came from.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS="karvath karvath_bench_minimal_win32" scripts/build-windows.sh >/dev/null
BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
source scripts/ccache-env.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target karvath_bench_wine_startup
root=$PWD
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -s "$root" "$BUILD_DIR" <<'INNER'
set -euo pipefail
cd "$1"
source scripts/wine-prefix.sh
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
# A running server and prefix, as on a desktop where Windows is up.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE64" wineboot </dev/null >/dev/null 2>&1
"$2/bench/karvath_bench_wine_startup" "$WINE64" "$PWD/out/windows/karvath.exe" \
  "$PWD/build-windows/bench/karvath_bench_minimal_win32.exe" "${STARTUP_REPETITIONS:-9}"
INNER
