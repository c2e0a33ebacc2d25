#!/usr/bin/env bash
# A day in the life of karvath.exe under Wine, driven through its real Win32
# window as a user would, as tests/life/day_in_the_life.sh drives the Linux
# program: first start shows the window; a second copy says "程序已经启动" and
# ends; connect to the stand-in; choose a database; clean its log; set a daily
# check a few seconds ahead; switch unattended mode on; close the window to the
# tray; the scheduled check writes log.txt; show the window again from the tray;
# check 开机自启 and find the Run value; quit from the tray menu (退出, Yes);
# start again: hidden, reconnected. Everything runs on a private Xvfb display
# with trayer as the notification area and no window manager.
#
# Usage: day_in_the_life_wine.sh WINDOWS_BUILD_DIR HOST_BUILD_DIR [OUT_DIR]
#   WINDOWS_BUILD_DIR holds karvath.exe, HOST_BUILD_DIR the stand-in
#   (tools/standin/karvath-standin); screenshots and the records of the run go
#   to OUT_DIR (default WINDOWS_BUILD_DIR/tests/life/day-in-the-life-wine).
set -euo pipefail

usage="usage: day_in_the_life_wine.sh WINDOWS_BUILD_DIR HOST_BUILD_DIR [OUT_DIR]"
WINBUILD=$(cd "${1:?$usage}" && pwd)
BUILD=$(cd "${2:?$usage}" && pwd)
OUT=${3:-$WINBUILD/tests/life/day-in-the-life-wine}
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$HERE/common.sh"
KARVATH_EXE=$WINBUILD/karvath.exe
STANDIN_EXE=$BUILD/tools/standin/karvath-standin
DEMO_STATE=$SOURCE/tools/standin/demo/demo.ini
DATABASE=Shop            # a FULL-recovery database of the demo state with a real log file
PASSWORD='Karvath#2026'  # the demo state's login sa
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
LIFE_TAG=life-wine
TYPE_DELAY=40

require_tools Xvfb xdotool import python3 iconv trayer
[ -f "$KARVATH_EXE" ] || { echo "no karvath.exe in $WINBUILD" >&2; exit 1; }
[ -x "$STANDIN_EXE" ] || { echo "no karvath-standin in $BUILD" >&2; exit 1; }

make_work karvath-life-wine
cp "$KARVATH_EXE" "$RUN/karvath.exe"

START=$(date +%s)
XVFB_PID="" STANDIN_PID="" KARVATH_PID="" WATCHDOG_PID="" TRAYER_PID="" SECOND_PID=""
WINE_UP=""

stop_processes() {
  stop_pid "$SECOND_PID"
  stop_pid "$KARVATH_PID"
  # Every Windows process of this run's prefix, and its server.
  [ -n "$WINE_UP" ] && "$WINESERVER" -k >/dev/null 2>&1
  stop_pid "$STANDIN_PID"
  stop_pid "$TRAYER_PID"
  stop_pid "$XVFB_PID"
  stop_pid "$WATCHDOG_PID"
}
arm_cleanup
start_watchdog 420

# --- X display ---------------------------------------------------------------
start_xvfb

# The notification area, docked at the top right.
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  --transparent false >"$WORK/trayer.txt" 2>&1 &
TRAYER_PID=$!
tray_panel() { xdotool search --class trayer 2>/dev/null | tail -n1 || true; }
trayer_up() { [ -n "$(tray_panel)" ]; }
wait_until 30 "trayer" trayer_up

# --- Wine ----------------------------------------------------------------------
# A prefix kept in the Windows build folder (made once, with the CJK font links
# and the Chinese locale), started with a persistent server whose streams are
# detached. The Run value of an earlier run goes first.
export WINEPREFIX=$WINBUILD/wine-prefix-life
BUILD_DIR=$WINBUILD
cd "$SOURCE"
source scripts/wine-prefix.sh
"$WINESERVER" -p </dev/null >/dev/null 2>&1
WINE_UP=1
"$WINE64" wineboot </dev/null >/dev/null 2>&1
"$WINE64" reg delete "$RUN_KEY" /v Karvath.exe /f </dev/null >/dev/null 2>&1 || true
# Under Wine, odbc32 hands the calls to unixODBC and FreeTDS on this machine.
export TDSVER=${TDSVER:-7.4}
say "Wine prefix $WINEPREFIX"

# --- The stand-in server ----------------------------------------------------
start_standin

# --- karvath.exe ----------------------------------------------------------------
RUNS=0
start_karvath() {  # starts a copy from RUN; its pid in LAST_PID
  RUNS=$((RUNS + 1))
  (cd "$RUN" && exec "$WINE64" ./karvath.exe) </dev/null >"$WORK/karvath-$RUNS.txt" 2>&1 &
  LAST_PID=$!
}

# Visible top-level windows of the program.
program_windows() { xdotool search --onlyvisible --class 'karvath.exe' 2>/dev/null || true; }
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "karvath.exe ended unexpectedly"; }

# Waits for a message box (a visible window of the program other than the main
# window), screenshots it and answers it with Return (OK, or the default Yes).
dismiss_message() {
  local name=$1 box=""
  message_up() {
    box=$(program_windows | grep -vx "${WIN:-none}" | head -n1)
    [ -n "$box" ]
  }
  wait_until 30 "the message box \"$name\"" message_up
  sleep 0.5
  shot "$name"
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box" || true
  xdotool mousemove --sync 0 767  # out of the way
  xdotool key Return
  message_gone() { ! grep -qx "$box" <<<"$(program_windows)"; }
  wait_until 30 "the message box \"$name\" to close" message_gone
}

# The tray icon: the one icon docked in trayer.
tray_click() {  # xdotool button, count
  eval "$(xdotool getwindowgeometry --shell "$(tray_panel)" | sed 's/^/TRAY_/')"
  xdotool mousemove --sync $((TRAY_X + TRAY_WIDTH / 2)) $((TRAY_Y + TRAY_HEIGHT / 2)) \
    click --repeat "$2" --delay 80 "$1"
  sleep 0.5
}
tray_has_icon() {
  eval "$(xdotool getwindowgeometry --shell "$(tray_panel)" | sed 's/^/TRAY_/')"
  [ "$TRAY_WIDTH" -ge 16 ]
}

say "first start, no settings file"
[ ! -e "$SETTINGS" ] || fail "settings file exists before the first start"
start_karvath
KARVATH_PID=$LAST_PID
wait_until 30 "the main window to show" have_main_window
WIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
say "main window $WIN at $WIN_X,$WIN_Y ${WIN_WIDTH}x$WIN_HEIGHT"
wait_until 30 "the tray icon" tray_has_icon
sleep 0.5
shot start

say "a second copy"
start_karvath
SECOND_PID=$LAST_PID
dismiss_message 程序已经启动
second_ended() { ! kill -0 "$SECOND_PID" 2>/dev/null; }
wait_until 30 "the second copy to end" second_ended
wait "$SECOND_PID" 2>/dev/null || true
SECOND_PID=""
alive
[ "$(main_window)" = "$WIN" ] || fail "the first copy's window is gone after the second start"
say "the second copy said 程序已经启动 and ended"

GX=7 GY=278
type_into $((72 + 10)) $((16 + 16)) "$SERVER"      # 编辑框_IP
type_into $((72 + 10)) $((56 + 16)) "sa"           # 编辑框_用户名
type_into $((72 + 10)) $((96 + 16)) "$PASSWORD"    # 编辑框_密码
shot login-typed
click $((104 + 40)) $((133 + 16))                  # 按钮_连接
say "connecting"
dismiss_message 连接成功
say "connected"
shot connected
grep -qx "ip=$SERVER" <<<"$(settings_text | tr -d '\r')" || fail "the connect did not save the server address"

# 组合框_库名: open its list with the mouse, the first letter of the database
# moves to it, Return takes it.
click $((72 + 20)) $((176 + 10))
sleep 0.5
shot database-list
xdotool key "${DATABASE:0:1}"
sleep 0.3
xdotool key Return
sleep 0.5
shot database-chosen
chosen() { grep -qx "指定库=$DATABASE" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "指定库=$DATABASE in the settings file" chosen

say "chose $DATABASE, cleaning"
LOG_FILE=$WORK/data/${DATABASE}_log.ldf
BEFORE=$(stat -c %s "$LOG_FILE")
click $((104 + 40)) $((211 + 16))                  # 按钮_一键清理
sleep 1.2
shot cleaning
cleaned() { grep -aq "^SQL	[0-9]*	ALTER DATABASE $DATABASE SET RECOVERY FULL\$" "$RECORD"; }
wait_until 30 "the cleanup statements" cleaned
sleep 2.5
shot cleaned
AFTER=$(stat -c %s "$LOG_FILE")
[ "$AFTER" -lt "$BEFORE" ] || fail "the log file on disk was not truncated ($BEFORE -> $AFTER bytes)"
say "cleaned: $LOG_FILE $BEFORE -> $AFTER bytes"

click $((GX + 8 + 10)) $((GY + 53 + 8))             # 选择框_每天
sleep 0.3
DUE=$(($(date +%s) + 30))  # room for a busy machine; a check before the close fails
HOUR=$(date -d "@$DUE" +%-H) MINUTE=$(date -d "@$DUE" +%-M) SECOND=$(date -d "@$DUE" +%-S)
type_into $((GX + 82 + 10)) $((GY + 47 + 10)) "$HOUR"    # 编辑框_时
type_into $((GX + 120 + 10)) $((GY + 47 + 10)) "$MINUTE" # 编辑框_分
type_into $((GX + 159 + 10)) $((GY + 47 + 10)) "$SECOND" # 编辑框_秒
shot schedule-typed
click $((GX + 201 + 20)) $((GY + 45 + 11))           # 按钮_确定
confirmed() { grep -qx "模式=每天一次" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "the confirmed schedule in the settings file" confirmed
# 选择框1 挂机 starts the one-second tick: clicked just after a second begins,
# so that the ticks fall early in their seconds.
xdotool mousemove --sync $((WIN_X + 243 + 8)) $((WIN_Y + 93 + 20))
python3 -c 'import time; time.sleep(1.05 - time.time() % 1)'
xdotool click 1
unattended() { grep -qx "是否挂机=是" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "是否挂机=是 in the settings file" unattended
shot unattended
[ "$(date +%s)" -lt $((DUE - 1)) ] || fail "the scheduled second passed while it was being set"
say "daily check due at $HOUR:$MINUTE:$SECOND"

# Close the window as its close button would: it hides, the program runs on.
python3 "$HERE/wm_delete.py" "$WIN"
window_hidden() { ! have_main_window; }
wait_until 30 "the window to hide on close" window_hidden
shot closed
alive
tray_has_icon || fail "the tray icon went with the window"
[ ! -e "$ACTIVITY" ] || fail "the scheduled check ran before the window was closed"

checked() { grep -q "${DATABASE}检测到日志大小" <<<"$(activity_text)"; }
if ! wait_until_quiet $((DUE - $(date +%s) + 45)) checked; then
  shot missed
  fail "no tick fell in the scheduled second $HOUR:$MINUTE:$SECOND"
fi
say "scheduled check done"
sleep 0.5

python3 "$HERE/check_first_run.py" "$SETTINGS" "$ACTIVITY" "$RECORD" "$SERVER" "$PASSWORD" \
  "$DATABASE" "$HOUR" "$MINUTE" "$SECOND" || fail "the first run's records are wrong"
# The settings file is hidden: Wine keeps the attribute in user.DOSATTRIB.
python3 - "$SETTINGS" <<'PY' || fail "the settings file is not hidden"
import os, sys
value = os.getxattr(sys.argv[1], "user.DOSATTRIB").rstrip(b"\0").decode()
sys.exit(0 if int(value.split(",")[0], 16) & 0x2 else 1)
PY
say "settings (hidden), log.txt and the stand-in's record hold the day's work"

# --- Back from the tray, start at logon -----------------------------------------
tray_click 1 2  # a double-click on the icon shows the window again
wait_until 30 "the window to show from the tray" have_main_window
WIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
shot shown-from-tray
click $((560 + 10)) $((360 + 12))                  # 选择框_开机自启
dismiss_message 设置开机自启动成功
run_value() { "$WINE64" reg query "$RUN_KEY" /v Karvath.exe </dev/null 2>/dev/null | tr -d '\r'; }
VALUE=$(run_value)
grep -q "Karvath.exe.*REG_SZ.*karvath.exe" <<<"$VALUE" || fail "no Run value for Karvath: $VALUE"
grep -qx "开机自启=true" <<<"$(settings_text | tr -d '\r')" || fail "开机自启 is not in the settings file"
say "start at logon: $(grep Karvath.exe <<<"$VALUE" | sed 's/^ *//')"

# --- Quit from the tray menu ------------------------------------------------------
cp "$SETTINGS" "$WORK/settings-before"
MAIN_BEFORE=$WIN
tray_click 3 1
menu_up() {
  MENU=$(xdotool search --onlyvisible --name '' 2>/dev/null | while read -r w; do
    [ "$w" = "$MAIN_BEFORE" ] && continue
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q karvath.exe && echo "$w"
  done | head -n1)
  [ -n "$MENU" ]
}
wait_until 30 "the tray menu" menu_up
shot tray-menu
eval "$(xdotool getwindowgeometry --shell "$MENU" | sed 's/^/MENU_/')"
# Three entries, 显示主菜单, 日志增长图 and 退出: the lower quarter is 退出.
xdotool mousemove --sync $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT * 3 / 4)) click 1
WIN=$MAIN_BEFORE
dismiss_message 是否退出程序
exited() { ! kill -0 "$KARVATH_PID" 2>/dev/null; }
wait_until 30 "karvath.exe to end" exited
wait "$KARVATH_PID" 2>/dev/null || true
KARVATH_PID=""
tray_gone() { ! tray_has_icon; }
wait_until 30 "the tray icon to go" tray_gone
cmp -s "$SETTINGS" "$WORK/settings-before" || fail "quitting changed the settings file"
say "quit from the tray menu"

# --- Start again -------------------------------------------------------------------
MARK=$(wc -l <"$RECORD")
say "second start, settings present, unattended"
start_karvath
KARVATH_PID=$LAST_PID
SINCE=$WORK/record-since-restart
since_restart() { tail -n +$((MARK + 1)) "$RECORD" >"$SINCE"; }
reconnected() {
  since_restart
  grep -aq "^LOGIN	[0-9]*	sa	.*	ok\$" "$SINCE" &&
    grep -aq "^SQL	[0-9]*	SELECT Name FROM Master\.\.SysDatabases\$" "$SINCE"
}
wait_until 60 "the login and catalogue queries after the restart" reconnected
sleep 1.5
alive
shot restarted
[ -z "$(main_window)" ] || fail "the main window is visible after the restart"
tray_has_icon || fail "no tray icon after the restart"
since_restart
! grep -aq "SHRINKFILE" "$SINCE" || fail "the restart cleaned a log"
cmp -s "$SETTINGS" "$WORK/settings-before" || fail "the restart changed the settings file"
say "restarted hidden, reconnected, settings unchanged"
