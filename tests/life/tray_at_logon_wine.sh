#!/usr/bin/env bash
# The tray icon of karvath.exe when the notification area is not ready at
# logon, under Wine on a private Xvfb display. A notification area of the
# test's own (tests/life/notification_area.cpp) stands in for Explorer: it
# starts late, refusing every request and announcing nothing, as Explorer's
# does while the logon is still under way; karvath.exe starts hidden with its
# settings file and cannot add its icon; the area becomes ready, and the icon
# comes because the program keeps trying; its menu works (显示主菜单 shows the
# window); the area is restarted, announces itself with TaskbarCreated as a
# restarted Explorer does, and the icon comes back.
#
# Wine's own notification area cannot be kept away at start (a program's first
# window starts Wine's desktop with it), so the test's area is put in front of
# it: Shell_NotifyIconW asks the newest "Shell_TrayWnd".
#
usage="usage: tray_at_logon_wine.sh WINDOWS_BUILD_DIR [OUT_DIR]"
WINBUILD=$(cd "${1:?$usage}" && pwd)
OUT=${2:-$WINBUILD/tests/life/tray-at-logon-wine}
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$HERE/common.sh"
KARVATH_EXE=$WINBUILD/karvath.exe
AREA_EXE=$WINBUILD/tests/life/karvath_notification_area.exe
LIFE_TAG=tray-wine

require_tools Xvfb xdotool xprop import python3
[ -f "$KARVATH_EXE" ] || { echo "no karvath.exe in $WINBUILD" >&2; exit 1; }
[ -f "$AREA_EXE" ] || { echo "no karvath_notification_area.exe in $WINBUILD" >&2; exit 1; }

make_work karvath-tray-wine
cp "$KARVATH_EXE" "$RUN/karvath.exe"
cp "$AREA_EXE" "$WORK/area.exe"
# A settings file: the program starts hidden, with only its tray icon.
printf '[\xc5\xe4\xd6\xc3]\r\n' >"$SETTINGS"
COMMANDS=$WORK/area-commands.txt
: >"$COMMANDS"

START=$(date +%s)
XVFB_PID="" WATCHDOG_PID="" KARVATH_PID="" AREA_PID="" WINE_UP=""
stop_processes() {
  cp "$WORK"/area-*.txt "$OUT/" 2>/dev/null || true
  stop_pid "$KARVATH_PID"
  stop_pid "$AREA_PID"
  [ -n "$WINE_UP" ] && "$WINESERVER" -k >/dev/null 2>&1
  stop_pid "$XVFB_PID"
  stop_pid "$WATCHDOG_PID"
}
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "karvath.exe ended unexpectedly"; }
arm_cleanup
start_watchdog 240
start_xvfb

# --- Wine ---------------------------------------------------------------------------------
export WINEPREFIX=$WINBUILD/wine-prefix-tray
BUILD_DIR=$WINBUILD
cd "$SOURCE"
source scripts/wine-prefix.sh
"$WINESERVER" -p </dev/null >/dev/null 2>&1
WINE_UP=1
"$WINE64" wineboot </dev/null >/dev/null 2>&1

AREA_RUNS=0
start_area() {  # [late]
  AREA_RUNS=$((AREA_RUNS + 1))
  AREA_LOG=$WORK/area-$AREA_RUNS.txt
  "$WINE64" "$WORK/area.exe" "Z:${COMMANDS//\//\\}" "$@" </dev/null >"$AREA_LOG" 2>&1 &
  AREA_PID=$!
  area_started() {
    kill -0 "$AREA_PID" 2>/dev/null || fail "the notification area ended: $(cat "$AREA_LOG")"
    grep -q '^started' "$AREA_LOG"
  }
  wait_until 30 "the notification area to start" area_started
}
count() { grep -c "$1" "$AREA_LOG" || true; }
icon_added() { grep -q '^add 1 ok' "$AREA_LOG"; }

# --- Logon: the notification area is not ready ----------------------------------------------
start_area late
(cd "$RUN" && exec "$WINE64" ./karvath.exe) </dev/null >"$WORK/karvath-1.txt" 2>&1 &
KARVATH_PID=$!
tried_twice() { [ "$(count '^add 1 refused')" -ge 2 ]; }
wait_until 40 "karvath.exe to try its icon again" tried_twice
alive
[ -z "$(main_window)" ] || fail "the main window shows although settings exist"
shot area-not-ready
say "the area refused $(count '^add 1 refused') adds"

# --- The notification area becomes ready, silently -------------------------------------------
echo ready >>"$COMMANDS"
wait_until 30 "the icon in the late notification area (tried again)" icon_added
alive
say "the icon came after $(count '^add 1 refused') refusals"

# --- Its menu works -------------------------------------------------------------------------
echo rbuttonup >>"$COMMANDS"
menu_up() {
  MENU=$(xdotool search --onlyvisible --name '' 2>/dev/null | while read -r w; do
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q karvath.exe && echo "$w"
  done | head -n1)
  [ -n "$MENU" ]
}
wait_until 30 "the tray menu" menu_up
shot tray-menu
eval "$(xdotool getwindowgeometry --shell "$MENU" | sed 's/^/MENU_/')"
# Two entries, 显示主菜单 above 退出: the upper quarter is 显示主菜单.
xdotool mousemove --sync $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT / 4)) click 1
wait_until 30 "the main window, from the tray menu" have_main_window
shot shown-from-the-menu
say "the tray menu showed the window"

# --- The notification area restarts ---------------------------------------------------------
stop_pid "$AREA_PID"
AREA_PID=""
start_area
wait_until 30 "the icon in the restarted notification area" icon_added
alive
say "the icon came back after the restart (TaskbarCreated)"
