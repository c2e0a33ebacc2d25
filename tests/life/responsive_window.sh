#!/usr/bin/env bash
# The window goes on answering while the server takes its time. The real
# program under Xvfb, against the stand-in, which holds every log status
# listing for 10 s (its count of databases) and a cleanup's shrink for 12 s.
# During each held wait, another process reads the window over AT-SPI, as an
# assistive tool does (tests/life/atspi_read.py): every read is answered
# within a second and says what the window shows at that moment. A real
# click on 一键清理 during a held listing starts nothing until the listing
# has ended: it is held, and its cleanup runs afterwards, to its usual end.
#
#   1. connect: the listing after the login is held; the window reads
#      已连接 and an empty list
#   2. choose Shop, press on the list: the redraw is held; 一键清理 is
#      clicked, and the window still reads 一键清理 while nothing of the
#      cleanup reaches the server
#   3. the listing ends, the held click's cleanup starts; its shrink is held
#      and the window reads 正在清理...
#   4. the cleanup ends with its line "Shop清理完毕，共释放了…" in the
#      activity box, the list listed again, no failure told
#
# Usage: responsive_window.sh BUILD_DIR [OUT_DIR]
set -euo pipefail

BUILD=$(cd "${1:?usage: responsive_window.sh BUILD_DIR [OUT_DIR]}" && pwd)
OUT=${2:-$BUILD/tests/life/responsive-window}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$HERE/common.sh"
KARVATH_EXE=$BUILD/karvath
STANDIN_EXE=$BUILD/tools/standin/karvath-standin
LIFE_TAG=responsive
TYPE_DELAY=30
LIST_HOLD_MS=10000   # the stand-in's delay before it answers a listing's count
SHRINK_HOLD_MS=12000 # and before it answers the shrink

require_tools Xvfb xdotool import iconv dbus-daemon dbus-send
[ -x "$KARVATH_EXE" ] || { echo "no karvath in $BUILD" >&2; exit 1; }
[ -x "$STANDIN_EXE" ] || { echo "no karvath-standin in $BUILD" >&2; exit 1; }
# The system's python3 has the AT-SPI bindings (python3-pyatspi); another one
# found first on PATH may not.
PYATSPI=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then PYATSPI=$candidate; break; fi
done
[ -n "$PYATSPI" ] || { echo "missing: python3 module pyatspi (Debian package python3-pyatspi)" >&2; exit 1; }

make_work karvath-responsive
EXE_NAME=karvath-resp-${WORK##*.}
cp "$KARVATH_EXE" "$RUN/$EXE_NAME"
START=$(date +%s)
XVFB_PID="" STANDIN_PID="" KARVATH_PID="" WATCHDOG_PID="" BUS_PID="" A11Y_PID=""
stop_processes() {
  stop_pid "$KARVATH_PID"
  stop_pid "$A11Y_PID"
  stop_pid "$BUS_PID"
  stop_pid "$STANDIN_PID"
  stop_pid "$XVFB_PID"
  stop_pid "$WATCHDOG_PID"
}
arm_cleanup
start_watchdog 200

DEMO_STATE=$WORK/state.ini
cat >"$DEMO_STATE" <<STATE
[login]
user = sa
password = Karvath#2026
[database]
name = Shop
[file]
type = ROWS
name = Shop
path = D:\\Data\\Shop.mdf
size = 8MB
[file]
type = LOG
name = Shop_log
path = D:\\Data\\Shop_log.ldf
size = 300MB
min = 1MB
[faults]
delay = $LIST_HOLD_MS | SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES
delay = $SHRINK_HOLD_MS | DBCC SHRINKFILE
STATE

start_xvfb
start_standin

# --- A session bus of this run's own, and the accessibility bus --------------
# The accessibility bus (at-spi-bus-launcher, activated through the session
# bus) is started before the program, so that the program finds it at once.
bus_ready() { [ -S "$WORK/session-bus" ]; }
unset AT_SPI_BUS_ADDRESS # the program and the reader find the bus through this session
dbus-daemon --session --nofork --address="unix:path=$WORK/session-bus" >"$WORK/dbus.txt" 2>&1 &
BUS_PID=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/session-bus"
wait_until 30 "the session bus" bus_ready
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >"$WORK/a11y-bus.txt" || fail "no accessibility bus (at-spi-bus-launcher)"
A11Y_PID=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus | awk '/uint32/ {print $2}')
say "accessibility bus up (launcher $A11Y_PID)"

# --- The program ----------------------------------------------------------------
# Qt offers its widgets on the accessibility bus only when asked to. Under
# AddressSanitizer strict string checks are off, as in day_in_the_life.sh.
asan=${ASAN_OPTIONS:-}
(cd "$RUN" && exec env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  ASAN_OPTIONS="${asan:+$asan:}strict_string_checks=0" "./$EXE_NAME") >"$WORK/karvath-1.txt" 2>&1 &
KARVATH_PID=$!
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "Karvath ended unexpectedly"; }
program_windows() { xdotool search --onlyvisible --class "$EXE_NAME" 2>/dev/null || true; }
wait_until 30 "the main window to show" have_main_window
WIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
"$PYATSPI" "$HERE/atspi_read.py" wait "$KARVATH_PID" 30 || fail "the window is not on the accessibility bus"
sleep 0.5

# read SECONDS CHECK... — reads the window from another process (atspi_read.py)
read_window() {
  alive
  "$PYATSPI" "$HERE/atspi_read.py" read "$KARVATH_PID" "$@" | tee -a "$OUT/reads.txt" ||
    fail "the window did not answer a read within a second, or read wrong (above)"
}

# --- What reached the stand-in ------------------------------------------------
sql_lines() { grep -a '^SQL	' "$RECORD" 2>/dev/null | cut -f3- || true; }
COUNT_QUERY='SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES'
listings() { sql_lines | grep -cxF "$COUNT_QUERY" || true; }
# A listing is held while its count is the last statement that came.
listing_held() { [ "$(sql_lines | tail -n1)" = "$COUNT_QUERY" ]; }
listing_held_as() { [ "$(listings)" -eq "$1" ] && listing_held; }
shrink_held() { [[ "$(sql_lines | tail -n1)" == *"DBCC SHRINKFILE"* ]]; }
cleanup_sent() { sql_lines | grep -Eq 'database_mirroring|ALTER DATABASE|SHRINKFILE'; }

# --- 1. The connect's listing, held ---------------------------------------------
type_into $((72 + 10)) $((16 + 16)) "$SERVER"
type_into $((72 + 10)) $((56 + 16)) "sa"
type_into $((72 + 10)) $((96 + 16)) 'Karvath#2026'
click $((104 + 40)) $((133 + 16))
wait_until 30 "the connect's listing to reach the stand-in" listing_held_as 1
say "connect: listing held"
shot connect-held
read_window 4 按钮_连接=已连接 超级列表框1#0 按钮_一键清理=一键清理
listing_held_as 1 || fail "the listing ended before the reads did: they were not made during the wait"

box=""
message_up() {
  box=$(program_windows | grep -vx "$WIN" | head -n1)
  [ -n "$box" ]
}
wait_until 40 "the message box 连接成功" message_up
sleep 0.3
xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
xdotool key Return
message_gone() { ! grep -qx "$box" <<<"$(program_windows)"; }
wait_until 30 "the message box to close" message_gone
read_window 0 超级列表框1#5 按钮_连接=已连接
say "connected, five databases listed"

# 组合框_库名: open its list, find Shop by typing, take it with Return.
click $((72 + 20)) $((176 + 10))
sleep 0.5
xdotool type --delay 60 Shop
sleep 0.3
xdotool key Return
chosen() { grep -qx "指定库=Shop" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "指定库=Shop in the settings file" chosen

# --- 2. A redraw of the list, held, and a click on 一键清理 during it -----------
click $((304 + 60)) $((32 + 28)) # a press on the list redraws it
wait_until 30 "the redraw's listing to reach the stand-in" listing_held_as 2
say "redraw: listing held, clicking 一键清理"
click $((104 + 40)) $((211 + 16)) # 按钮_一键清理
shot click-during-listing
read_window 3 按钮_一键清理=一键清理 超级列表框1#0 按钮_连接=已连接
listing_held_as 2 || fail "the listing ended before the reads did: they were not made during the wait"
! cleanup_sent || fail "the click started the cleanup in the middle of the listing"
say "nothing of the cleanup sent while the listing was held"

# --- 3. The held click's cleanup, its shrink held ---------------------------------
wait_until 60 "the held click's cleanup to shrink the log" shrink_held
say "cleanup: shrink held"
shot shrink-held
read_window 5 按钮_一键清理=正在清理... 编辑框_log!清理完毕
shrink_held || fail "the shrink ended before the reads did: they were not made during the wait"
# The cleanup came after the whole of the listing: after the held count,
# the listing's names, its file queries (master's first) and its tooltips'
# batch (DBCC SQLPERF) reached the stand-in before the first statement of the
# cleanup, whose own listing comes with the next count.
after=$(sql_lines | awk -v q="$COUNT_QUERY" '$0 == q { n++ } n == 2' | sed 1d)
[ "$(sed -n 1p <<<"$after")" = 'SELECT NAME FROM MASTER.DBO.SYSDATABASES' ] ||
  fail "the listing's names were not the next statement after its count"
[[ "$(sed -n 2p <<<"$after")" == *"physical_name AS CurrentLocation"*"db_id(N'Shop')"* ]] ||
  fail "the listing's file queries were not the next statement after its names"
line_of() { grep -nE "$1" <<<"$after" | "$2" -n1 | cut -d: -f1; }
first_cleanup=$(line_of 'database_mirroring|ALTER DATABASE|SHRINKFILE' head)
last_listing=$(line_of "^SELECT NAME FROM MASTER\.DBO\.SYSDATABASES\$|db_id\(N'master'\)|SQLPERF" tail)
[ "${first_cleanup:-0}" -gt "${last_listing:-0}" ] ||
  fail "a statement of the cleanup (line $first_cleanup after the count) came before the listing's last (line $last_listing)"
grep -qE '^ALTER DATABASE Shop SET RECOVERY SIMPLE *$' <<<"$after" ||
  fail "the held click's cleanup did not switch Shop to simple recovery"
say "the held click's cleanup began after the listing's last statement ($first_cleanup > $last_listing)"

# --- 4. The cleanup's end -----------------------------------------------------------
full_again() { sql_lines | grep -qE '^ALTER DATABASE Shop SET RECOVERY FULL *$'; }
wait_until 60 "the switch back to full recovery" full_again
finished() {
  "$PYATSPI" "$HERE/atspi_read.py" read "$KARVATH_PID" 0 按钮_一键清理=一键清理 编辑框_log~清理完毕 \
    >/dev/null 2>&1
}
wait_until 60 "一键清理 back on the button and the cleanup's line" finished
shot cleaned
# Neither a listing nor the cleanup told of anything it could not do.
read_window 0 编辑框_log~Shop清理完毕，共释放了 编辑框_log!失败 编辑框_log!无法 编辑框_log!未能 \
  编辑框_log!未清理 编辑框_log!没有响应 编辑框_log!不完整 超级列表框1#5 按钮_连接=已连接
[ "$(listings)" -eq 3 ] || fail "$(listings) listings, expected 3: the connect's, the redraw's, the cleanup's"
alive
