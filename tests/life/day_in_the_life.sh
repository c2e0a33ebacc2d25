#!/usr/bin/env bash
# A day in the life of Karvath, driven through its real window as a user would:
# connect to the stand-in server, pick a database, clean its log, set a daily
# check a few seconds ahead, switch unattended mode on, close the window, wait
# for the check to write log.txt; then end the program and start it again from
# the same directory and see it come back hidden, reconnected, with its
# schedule. Everything runs on a private Xvfb display; no window manager, so
# the window has no frame and its client area is the X window itself.
#
# Usage: day_in_the_life.sh BUILD_DIR [OUT_DIR]
#   BUILD_DIR holds karvath and tools/standin/karvath-standin; screenshots and
#   the records of the run go to OUT_DIR (default
#   BUILD_DIR/tests/life/day-in-the-life), emptied first.
set -euo pipefail

BUILD=$(cd "${1:?usage: day_in_the_life.sh BUILD_DIR [OUT_DIR]}" && pwd)
OUT=${2:-$BUILD/tests/life/day-in-the-life}
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$HERE/common.sh"
KARVATH_EXE=$BUILD/karvath
STANDIN_EXE=$BUILD/tools/standin/karvath-standin
DEMO_STATE=$SOURCE/tools/standin/demo/demo.ini
DATABASE=Shop            # a FULL-recovery database of the demo state with a real log file
PASSWORD='Karvath#2026'  # the demo state's login sa

LIFE_TAG=life
TYPE_DELAY=30

require_tools Xvfb xdotool import python3 iconv
[ -x "$KARVATH_EXE" ] || { echo "no karvath in $BUILD" >&2; exit 1; }
[ -x "$STANDIN_EXE" ] || { echo "no karvath-standin in $BUILD" >&2; exit 1; }

make_work karvath-life
# A name of its own for each run, so that no other Karvath on this machine
# (another run of this test included) counts as a running copy of this one and
# makes it refuse to start ("程序已经启动").
EXE_NAME=karvath-life-${WORK##*.}
cp "$KARVATH_EXE" "$RUN/$EXE_NAME"

START=$(date +%s)
XVFB_PID="" STANDIN_PID="" KARVATH_PID="" WATCHDOG_PID=""

stop_processes() {
  stop_pid "$KARVATH_PID"
  stop_pid "$STANDIN_PID"
  stop_pid "$XVFB_PID"
  stop_pid "$WATCHDOG_PID"
}
arm_cleanup
# The run ends itself before the test runner's timeout of 180 s.
start_watchdog 280

# --- X display ---------------------------------------------------------------
start_xvfb

# --- The stand-in server ----------------------------------------------------
start_standin

# --- Karvath ------------------------------------------------------------------
RUNS=0
start_karvath() {
  RUNS=$((RUNS + 1))
  # The test runner may ask for the offscreen platform; this run needs the X
  # display. Under AddressSanitizer, strict string checks are off for the
  # program: libxkbcommon-x11, which the X platform loads, strndup()s keymap
  # names that have a length but no terminating zero (legal, but reported in
  # strict mode). Every other option the runner set stays in force.
  local asan=${ASAN_OPTIONS:-}
  (cd "$RUN" && exec env QT_QPA_PLATFORM=xcb \
    ASAN_OPTIONS="${asan:+$asan:}strict_string_checks=0" "./$EXE_NAME") \
    >"$WORK/karvath-$RUNS.txt" 2>&1 &
  KARVATH_PID=$!
}

# Visible top-level windows of the program: their class is the copy's name.
program_windows() { xdotool search --onlyvisible --class "$EXE_NAME" 2>/dev/null || true; }
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "Karvath ended unexpectedly"; }

# Waits for a message box (a visible window of the program other than the main
# window), screenshots it and dismisses it with Return.
dismiss_message() {
  local name=$1 box=""
  message_up() {
    box=$(program_windows | grep -vx "$WIN" | head -n1)
    [ -n "$box" ]
  }
  wait_until 30 "the message box \"$name\"" message_up
  sleep 0.3
  shot "$name"
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
  xdotool key Return
  message_gone() { ! grep -qx "$box" <<<"$(program_windows)"; }
  wait_until 30 "the message box \"$name\" to close" message_gone
}

say "first start, no settings file"
[ ! -e "$SETTINGS" ] || fail "settings file exists before the first start"
start_karvath
wait_until 30 "the main window to show" have_main_window
WIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
say "main window $WIN at $WIN_X,$WIN_Y ${WIN_WIDTH}x$WIN_HEIGHT"
sleep 0.5
shot start

# Client places of the controls (as laid out by the program's control table);
# the schedule controls sit in 分组框2 at 7,278.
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

# 组合框_库名: open its list with the mouse, find the database by typing its
# first letters, take it with Return.
click $((72 + 20)) $((176 + 10))
sleep 0.5
shot database-list
xdotool type --delay 60 "$DATABASE"
sleep 0.3
xdotool key Return
sleep 0.5
shot database-chosen
chosen() { grep -qx "指定库=$DATABASE" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "指定库=$DATABASE in the settings file" chosen

say "chose $DATABASE, cleaning"
# 按钮_一键清理: four statements with 500 ms waits around them, a refresh, a
# last half-second wait; the button reads 一键清理 again afterwards.
click $((104 + 40)) $((211 + 16))
sleep 1.2
shot cleaning
cleaned() { grep -aq "^SQL	[0-9]*	ALTER DATABASE $DATABASE SET RECOVERY FULL\$" "$RECORD"; }
wait_until 30 "the cleanup statements" cleaned
sleep 2.5
shot cleaned

say "cleaned"
# Daily schedule a few seconds ahead of the local clock (what the program reads).
click $((GX + 8 + 10)) $((GY + 53 + 8))             # 选择框_每天
sleep 0.3
DUE=$(($(date +%s) + 25))  # room for a busy machine; a check before the close fails
HOUR=$(date -d "@$DUE" +%-H) MINUTE=$(date -d "@$DUE" +%-M) SECOND=$(date -d "@$DUE" +%-S)
type_into $((GX + 82 + 10)) $((GY + 47 + 10)) "$HOUR"    # 编辑框_时
type_into $((GX + 120 + 10)) $((GY + 47 + 10)) "$MINUTE" # 编辑框_分
type_into $((GX + 159 + 10)) $((GY + 47 + 10)) "$SECOND" # 编辑框_秒
shot schedule-typed
click $((GX + 201 + 20)) $((GY + 45 + 11))           # 按钮_确定
confirmed() { grep -qx "模式=每天一次" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "the confirmed schedule in the settings file" confirmed
# 选择框1 挂机 starts the one-second tick. The click goes in a hair before a
# second boundary, the worst moment for a timer that kept the phase it was
# started with: the tick must still fall inside the scheduled second.
xdotool mousemove --sync $((WIN_X + 243 + 8)) $((WIN_Y + 93 + 20))
python3 -c 'import time; time.sleep(0.995 - time.time() % 1 if time.time() % 1 < 0.995 else 1.995 - time.time() % 1)'
xdotool click 1
unattended() { grep -qx "是否挂机=是" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "是否挂机=是 in the settings file" unattended
shot unattended
# The 是否挂机 write and the start of the tick come in the same handler.
PHASE=$(stat -c %y "$SETTINGS" | sed 's/.*:[0-9][0-9]\.\([0-9][0-9][0-9]\).*/0.\1/')
[ "$(date +%s)" -lt $((DUE - 1)) ] || fail "the scheduled second passed while it was being set"
say "unattended mode switched on at +${PHASE}s into a second"
say "daily check due at $HOUR:$MINUTE:$SECOND"

# Close the window as its close button would: it hides, the program runs on.
python3 "$HERE/wm_delete.py" "$WIN"
window_hidden() { ! have_main_window; }
wait_until 30 "the window to hide on close" window_hidden
shot closed
alive
[ ! -e "$ACTIVITY" ] || fail "the scheduled check ran before the window was closed"

# The scheduled check measures the log and writes the activity log to log.txt.
checked() { grep -q "${DATABASE}检测到日志大小" <<<"$(activity_text)"; }
# The one-second tick falls about the middle of every wall-clock second, so
# the scheduled second gets its tick even on a loaded machine.
wait_until $((DUE - $(date +%s) + 45)) "log.txt with the size line" checked
say "scheduled check done"
sleep 0.5

# --- What the first run left behind --------------------------------------------
python3 "$HERE/check_first_run.py" "$SETTINGS" "$ACTIVITY" "$RECORD" "$SERVER" "$PASSWORD" "$DATABASE" \
  "$HOUR" "$MINUTE" "$SECOND" || fail "the first run's records are wrong"
say "settings, log.txt and the stand-in's record hold the day's work"

# --- End and start again ------------------------------------------------------
cp "$SETTINGS" "$WORK/settings-before"
stop_pid "$KARVATH_PID"
KARVATH_PID=""
MARK=$(wc -l <"$RECORD")
say "second start, settings present, unattended"
start_karvath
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
[ -z "$(program_windows)" ] || fail "a window is visible after the restart"
since_restart
grep -aq "^SQL	[0-9]*	SELECT count(NAME) FROM MASTER\.DBO\.SYSDATABASES\$" "$SINCE" ||
  fail "no database count after the restart"
grep -aqF "select database_id,name,physical_name AS CurrentLocation,state_desc,size from sys.master_files where database_id=db_id(N'$DATABASE');" "$SINCE" ||
  fail "the restart did not list the log of $DATABASE"
! grep -aq "SHRINKFILE" "$SINCE" || fail "the restart cleaned a log"
cmp -s "$SETTINGS" "$WORK/settings-before" || fail "the restart changed the settings file"
say "restarted hidden, reconnected, settings unchanged"
