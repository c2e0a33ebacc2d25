#!/usr/bin/env bash
# Pictures of the growth chart window as each toolkit draws it, over a year of
# sample history (tests/support/ChartSample.h), for the README:
#
#   docs/growth-chart-qt.png     Qt, on a virtual X display
#   docs/growth-chart-win32.png  Win32 under Wine, on a virtual X display
#
# Builds karvath_show_main and karvath_show_main_win32 when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS=karvath_show_main scripts/build.sh >/dev/null
BUILD_TARGETS=karvath_show_main_win32 scripts/build-windows.sh >/dev/null
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash -s <<'INNER'
set -euo pipefail
source scripts/wine-prefix.sh
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
grab() {  # caption, output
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
KARVATH_SHOW_CHART=1 KARVATH_SHOW_MS=8000 build/tests/app/karvath_show_main >/dev/null 2>&1 &
grab "日志增长 - 销售库" docs/growth-chart-qt.png
wait || true
KARVATH_SHOW_CHART=1 KARVATH_SHOW_MS=8000 "$WINE64" build-windows/tests/app/karvath_show_main_win32.exe \
  >/dev/null 2>&1 &
grab "日志增长 - 销售库" docs/growth-chart-win32.png
wait || true
INNER
ls -l docs/growth-chart-qt.png docs/growth-chart-win32.png
