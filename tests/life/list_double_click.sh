#!/usr/bin/env bash
# A double-click on a row of the log status list, made by the X server from
# two real clicks (xdotool) on the program's window under Xvfb: its first
# press redraws the list (one listing more reaches the stand-in), and the
# growth chart of the database in the row under that press opens, although the
# list was empty when the second press came. A double-click below the last row
# opens no chart.
#
# Usage: list_double_click.sh BUILD_DIR [OUT_DIR]
set -euo pipefail

BUILD=$(cd "${1:?usage: list_double_click.sh BUILD_DIR [OUT_DIR]}" && pwd)
OUT=${2:-$BUILD/tests/life/list-double-click}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$HERE/common.sh"
KARVATH_EXE=$BUILD/karvath
STANDIN_EXE=$BUILD/tools/standin/karvath-standin
LIFE_TAG=double-click
TYPE_DELAY=30

require_tools Xvfb xdotool import python3 iconv
[ -x "$KARVATH_EXE" ] || { echo "no karvath in $BUILD" >&2; exit 1; }
[ -x "$STANDIN_EXE" ] || { echo "no karvath-standin in $BUILD" >&2; exit 1; }

make_work karvath-double-click
EXE_NAME=karvath-dblclick-${WORK##*.}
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
start_watchdog 150

# The four system databases come first in the list, then Shop.
DEMO_STATE=$WORK/state.ini
cat >"$DEMO_STATE" <<'STATE'
[login]
user = sa
password = Karvath#2026
[database]
name = Shop
[file]
type = ROWS
name = Shop
path = D:\Data\Shop.mdf
size = 8MB
[file]
type = LOG
name = Shop_log
path = D:\Data\Shop_log.ldf
size = 300MB
STATE

start_xvfb
start_standin

# Under AddressSanitizer, strict string checks are off for the program, as in
# day_in_the_life.sh: libxkbcommon-x11 strndup()s keymap names without a
# terminating zero. Every other option the runner set stays in force.
asan=${ASAN_OPTIONS:-}
(cd "$RUN" && exec env QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${asan:+$asan:}strict_string_checks=0" \
  "./$EXE_NAME") >"$WORK/karvath-1.txt" 2>&1 &
KARVATH_PID=$!
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "Karvath ended unexpectedly"; }
program_windows() { xdotool search --onlyvisible --class "$EXE_NAME" 2>/dev/null || true; }
wait_until 30 "the main window to show" have_main_window
WIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
sleep 0.5

type_into $((72 + 10)) $((16 + 16)) "$SERVER"
type_into $((72 + 10)) $((56 + 16)) "sa"
type_into $((72 + 10)) $((96 + 16)) 'Karvath#2026'
click $((104 + 40)) $((133 + 16))
box=""
message_up() {
  box=$(program_windows | grep -vx "$WIN" | head -n1)
  [ -n "$box" ]
}
wait_until 30 "the message box 连接成功" message_up
sleep 0.3
xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
xdotool key Return
message_gone() { ! grep -qx "$box" <<<"$(program_windows)"; }
wait_until 30 "the message box to close" message_gone
say "connected"
shot connected

# The listing's count query (the chooser's is written in other letters), once
# per listing.
listings() { grep -c 'count(NAME) FROM MASTER.DBO.SYSDATABASES' "$RECORD" 2>/dev/null || true; }
chart_window() { xdotool search --onlyvisible --name '^日志增长 - ' 2>/dev/null | head -n1 || true; }
have_chart() { [ -n "$(chart_window)" ]; }

# 超级列表框1 lies at 304,32 in the client area; its first row lies right
# under its column header, and below its five rows (master, tempdb, model,
# msdb, Shop) the list is empty.
LIST_X=$((304 + 60))
FIRST_ROW_Y=$((32 + 28))
EMPTY_Y=$((32 + 150))

say "double-click below the last row"
before=$(listings)
xdotool mousemove --sync $((WIN_X + LIST_X)) $((WIN_Y + EMPTY_Y)) click --repeat 2 --delay 120 1
listed_again() { [ "$(listings)" -gt "$before" ]; }
wait_until 20 "the redraw of the list" listed_again
sleep 2
! have_chart || fail "a double-click on no row opened a chart"

before=$(listings)
say "double-click on the first row ($before listings so far)"
xdotool mousemove --sync $((WIN_X + LIST_X)) $((WIN_Y + FIRST_ROW_Y)) click --repeat 2 --delay 120 1
wait_until 20 "the growth chart window" have_chart
CHART=$(chart_window)
title=$(xdotool getwindowname "$CHART")
say "chart window: $title"
shot chart
[ "$title" = "日志增长 - master" ] || fail "the chart is not the first row's database: $title"
# The single press redrew the list: one listing more, not two.
wait_until 20 "the redraw of the list" listed_again
sleep 2
[ "$(listings)" -eq $((before + 1)) ] || fail "$(($(listings) - before)) listings for one double-click"
