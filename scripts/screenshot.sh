#!/usr/bin/env bash
# Shows the main window on a virtual X display and saves a PNG of it.
#
#   scripts/screenshot.sh [--real] [output.png]
#
# By default it runs karvath_show_main, which fills the window with a few
# sample rows, a log line and the monthly schedule fields. With --real it runs
# the program itself from the build directory (the window shows at a first
# start, when no settings file lies beside the executable).
# Builds what is missing into $BUILD_DIR (default: build).
#
#   scripts/screenshot.sh --windows [output.png]
#
# saves the Win32 window of the Windows build under Wine instead, with the same
# contents (karvath_show_main_win32, cross-built into build-windows), and the
# chooser "请选择" over it in a second picture (output-chooser.png).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--windows" ]; then
  out=${2:-out/karvath-main-windows.png}
  BUILD_TARGETS=karvath_show_main_win32 scripts/build-windows.sh >/dev/null
  program=$PWD/build-windows/tests/app/karvath_show_main_win32.exe
  mkdir -p "$(dirname "$out")"
  out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
  xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$program" "$out" <<'INNER'
set -euo pipefail
program=$1
out=$2
source scripts/wine-prefix.sh
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
# No window manager: Wine draws the frame itself, so the grab is of the screen
# area of the window's outer rectangle, found by its caption.
grab() {  # caption, output, chooser wanted
  local window=""
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window \"$1\"" >&2; exit 1; }
  sleep 1.5  # let it paint
  import -window "$window" "$2"
}
KARVATH_SHOW_MS=8000 "$WINE64" "$program" >/dev/null 2>&1 &
grab "Karvath v1.74" "$out"
wait || true
KARVATH_SHOW_MS=8000 KARVATH_SHOW_CHOOSER=1 "$WINE64" "$program" >/dev/null 2>&1 &
grab "请选择" "${out%.png}-chooser.png"
wait || true
INNER
  echo "$out"
  exit 0
fi
BUILD_DIR=${BUILD_DIR:-build}

target=karvath_show_main
if [ "${1:-}" = "--real" ]; then
  target=karvath
  shift
fi
out=${1:-out/karvath-main.png}

source scripts/ccache-env.sh
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$BUILD_DIR" -j2 --target "$target" >/dev/null
if [ "$target" = karvath ]; then
  program=$BUILD_DIR/karvath
else
  program=$BUILD_DIR/tests/app/karvath_show_main
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
if [ ! -x "$program" ]; then
  echo "no $target in $BUILD_DIR" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

# Inside the virtual display: start the program, wait for its window, grab it,
# and end the program again.
xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$program" "$out" <<'INNER'
set -euo pipefail
program=$1
out=$2
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$(mktemp -d)
export KARVATH_SHOW_MS=20000
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name "Karvath v1.74" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "the main window did not show" >&2
  exit 1
fi
sleep 1  # let it paint
import -window "$window" "$out"
INNER
echo "$out"
