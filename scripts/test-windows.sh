#!/usr/bin/env bash
# Builds the Windows targets and runs their tests under wine64: in a fresh Wine
# prefix inside the build folder, twice, under the Chinese system code page
# (936, from zh_CN.UTF-8) and under the Western one (1252, from C.UTF-8).
# Stops at the first failing run. Arguments go to CTest and leave out the
# day-in-the-life scenario (scripts/test-windows.sh -R WineOdbc).
set -euo pipefail
cd "$(dirname "$0")/.."
# The window tests need an X display: a virtual one of their own, never the
# user's.
if [ -z "${KARVATH_IN_XVFB:-}" ]; then
  scripts/check-tools.sh
  exec env KARVATH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
BUILD_DIR=${BUILD_DIR:-build-windows}
scripts/build-windows.sh
# The end-to-end tests start the Linux stand-in program from under Wine.
export KARVATH_STANDIN=${KARVATH_STANDIN:-$PWD/build/tools/standin/karvath-standin}
if [ ! -x "$KARVATH_STANDIN" ]; then BUILD_TARGETS=karvath-standin scripts/build.sh; fi

WINE64=$(command -v /usr/lib/wine/wine64 || command -v wine64)
WINESERVER=$(command -v /usr/lib/wine/wineserver || command -v wineserver)
export WINEPREFIX="$PWD/$BUILD_DIR/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Under Wine, odbc32 hands over to the host's FreeTDS, which reads its protocol
# version from the Unix environment (SetEnvironmentVariableW does not reach it).
export TDSVER=${TDSVER:-7.4}

stop_server() { "$WINESERVER" -k >/dev/null 2>&1 || true; }
# The prefix (about 700 MB) is made anew by every run and removed after it,
# with the server's socket directory, which Wine names after the prefix's
# device and inode and leaves behind.
cleanup() {
  stop_server
  [ -d "$WINEPREFIX" ] || return 0
  local server
  server=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  rm -rf "$WINEPREFIX"
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}
trap cleanup EXIT

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Wine's background programs inherit the output of whoever starts them and
# would keep CTest waiting for ever: start a persistent server and the prefix
# with every standard stream detached, before CTest runs.
start_server() {
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot </dev/null >/dev/null 2>&1
}

run_tests() {  # locale, code page the tests must see
  echo "== Windows tests under $1 (code page $2)"
  (
    export LANG=$1 LC_ALL=$1 KARVATH_EXPECT_ACP=$2
    start_server
    cd "$BUILD_DIR"
    # A Wine process now and then does not end after its test has passed; one
    # more run tells that apart from a test that fails.
    ctest --output-on-failure -j"$(nproc)" --timeout 120 --repeat until-pass:2 "${CTEST_ARGS[@]}"
  )
  stop_server
}

CTEST_ARGS=("$@")
run_tests zh_CN.UTF-8 936
run_tests C.UTF-8 1252
[ "$#" -eq 0 ] || exit 0

# A day in the life of karvath.exe under Wine, Xvfb and trayer, against the
# host build's stand-in; screenshots and records in
# $BUILD_DIR/tests/life/day-in-the-life-wine.
echo "== a day in the life of karvath.exe"
bash tests/life/day_in_the_life_wine.sh "$BUILD_DIR" "$(dirname "$(dirname "$(dirname "$KARVATH_STANDIN")")")"

# The tray icon when the notification area comes late at logon and restarts.
echo "== the tray icon at logon"
bash tests/life/tray_at_logon_wine.sh "$BUILD_DIR"

# The window answering another process while the server holds a listing and a
# shrink, and a click on 一键清理 during a held listing.
echo "== the window answering while the server takes its time"
bash tests/life/window_answers_wine.sh "$BUILD_DIR" "$(dirname "$(dirname "$(dirname "$KARVATH_STANDIN")")")"
