#!/usr/bin/env bash
# karvath.exe under Wine keeps answering while the server takes its time. The
# stand-in holds every answer of the listing's name query for 10 s and the
# cleanup's DBCC SHRINKFILE for 12 s; from the connect to the end of the
# cleanup's own listing another Windows process (window_probe.exe) asks the
# main window every 100 ms with SendMessageTimeout(WM_NULL) and reads its
# activity box with WM_GETTEXT, each within a second. Every probe must be
# answered in time, those taken while the stand-in holds a statement as well
# as those while the window fills its list. A click on 一键清理
# (an X click on the button) while a listing is held starts nothing during the
# hold: the dispatcher holds it, and the cleanup runs once, after the listing's
# last statement, with its normal activity line.
#
# Usage: window_answers_wine.sh WINDOWS_BUILD_DIR HOST_BUILD_DIR [OUT_DIR]
#   WINDOWS_BUILD_DIR holds karvath.exe and tests/life/karvath_window_probe.exe,
#   HOST_BUILD_DIR the stand-in; the records of the run go to OUT_DIR (default
#   WINDOWS_BUILD_DIR/tests/life/window-answers-wine).
set -euo pipefail

usage="usage: window_answers_wine.sh WINDOWS_BUILD_DIR HOST_BUILD_DIR [OUT_DIR]"
WINBUILD=$(cd "${1:?$usage}" && pwd)
BUILD=$(cd "${2:?$usage}" && pwd)
OUT=${3:-$WINBUILD/tests/life/window-answers-wine}
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
# shellcheck source=SCRIPTDIR/common.sh
source "$HERE/common.sh"
KARVATH_EXE=$WINBUILD/karvath.exe
PROBE_EXE=$WINBUILD/tests/life/karvath_window_probe.exe
STANDIN_EXE=$BUILD/tools/standin/karvath-standin
DATABASE=Shop
PASSWORD='Karvath#2026'
NAMES_QUERY='SELECT NAME FROM MASTER.DBO.SYSDATABASES'  # the listing's, not the chooser's
LIFE_TAG=answers-wine
TYPE_DELAY=40

require_tools Xvfb xdotool import python3 iconv
[ -f "$KARVATH_EXE" ] || { echo "no karvath.exe in $WINBUILD" >&2; exit 1; }
[ -f "$PROBE_EXE" ] || { echo "no karvath_window_probe.exe in $WINBUILD" >&2; exit 1; }
[ -x "$STANDIN_EXE" ] || { echo "no karvath-standin in $BUILD" >&2; exit 1; }

make_work karvath-answers-wine
cp "$KARVATH_EXE" "$RUN/karvath.exe"
cp "$PROBE_EXE" "$WORK/probe.exe"
# The demo state and 60 databases more, so that the list's rows overflow it,
# with the server taking its time over two statements.
DEMO_STATE=$WORK/state.ini
{
  cat "$SOURCE/tools/standin/demo/demo.ini"
  for i in $(seq 20 79); do printf '\n[database]\nname = Db%d\n' "$i"; done
  printf '\n[faults]\n'
  printf 'delay = 10000 | %s\n' "$NAMES_QUERY"
  printf 'delay = 12000 | DBCC SHRINKFILE\n'
} >"$DEMO_STATE"
PROBE_OUT=$WORK/probe.txt PROBE_STOP=$WORK/probe.stop PROBE_TEXT=$WORK/activity.txt
winpath() { printf 'Z:%s' "${1//\//\\}"; }

START=$(date +%s)
XVFB_PID="" STANDIN_PID="" KARVATH_PID="" PROBE_PID="" WATCHDOG_PID="" STAMP_PID="" WINE_UP=""
stop_processes() {
  cp "$PROBE_OUT" "$OUT/probe.txt" 2>/dev/null || true
  cp "$PROBE_TEXT" "$OUT/activity-box.txt" 2>/dev/null || true
  stop_pid "$STAMP_PID"
  cp "$WORK/standin-timed.txt" "$OUT/" 2>/dev/null || true
  stop_pid "$PROBE_PID"
  stop_pid "$KARVATH_PID"
  [ -n "$WINE_UP" ] && "$WINESERVER" -k >/dev/null 2>&1
  stop_pid "$STANDIN_PID"
  stop_pid "$XVFB_PID"
  stop_pid "$WATCHDOG_PID"
}
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "karvath.exe ended unexpectedly"; }
arm_cleanup
start_watchdog 360
start_xvfb

# --- Wine ---------------------------------------------------------------------------------
export WINEPREFIX=$WINBUILD/wine-prefix-answers
BUILD_DIR=$WINBUILD
cd "$SOURCE"
source scripts/wine-prefix.sh
"$WINESERVER" -p </dev/null >/dev/null 2>&1
WINE_UP=1
"$WINE64" wineboot </dev/null >/dev/null 2>&1
export TDSVER=${TDSVER:-7.4}

start_standin
# The stand-in's record with the time each line came, to set beside the
# probes' times (the record itself has none); ends with this script.
python3 -c '
import os, sys, time
parent, path, out = int(sys.argv[1]), sys.argv[2], open(sys.argv[3], "w")
pos = 0
while os.getppid() == parent:
    try:
        with open(path, "rb") as f:
            f.seek(pos)
            data = f.read()
    except OSError:
        data = b""
    cut = data.rfind(b"\n") + 1
    for line in data[:cut].splitlines():
        out.write("%.3f\t%s\n" % (time.time(), line.decode("utf-8", "replace")))
    out.flush()
    pos += cut
    time.sleep(0.05)
' $$ "$RECORD" "$WORK/standin-timed.txt" &
STAMP_PID=$!

# --- karvath.exe, first start: the window shows ---------------------------------------------
(cd "$RUN" && exec "$WINE64" ./karvath.exe) </dev/null >"$WORK/karvath-1.txt" 2>&1 &
KARVATH_PID=$!
wait_until 60 "the main window to show" have_main_window
WIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
say "main window $WIN at $WIN_X,$WIN_Y"

"$WINE64" "$WORK/probe.exe" "$(winpath "$PROBE_OUT")" "$(winpath "$PROBE_STOP")" \
  "$(winpath "$PROBE_TEXT")" </dev/null >"$WORK/probe-run.txt" 2>&1 &
PROBE_PID=$!
probing() {
  kill -0 "$PROBE_PID" 2>/dev/null || fail "the probe ended: $(cat "$PROBE_OUT" "$WORK/probe-run.txt" 2>/dev/null)"
  grep -q '^probe ' "$PROBE_OUT" 2>/dev/null
}
wait_until 60 "the probe to start" probing
grep -q 'activity box found' "$PROBE_OUT" || fail "the probe did not find the activity box"

program_windows() { xdotool search --onlyvisible --class 'karvath.exe' 2>/dev/null || true; }
dismiss_message() {  # waits for a message box, answers it with Return
  local name=$1 box=""
  message_up() {
    box=$(program_windows | grep -vx "$WIN" | head -n1)
    [ -n "$box" ]
  }
  wait_until 90 "the message box \"$name\"" message_up
  sleep 0.5
  shot "$name"
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box" || true
  xdotool mousemove --sync 0 767
  xdotool key Return
  date +%s.%3N >>"$WORK/boxes-closed.txt"
  message_gone() { ! grep -qx "$box" <<<"$(program_windows)"; }
  wait_until 30 "the message box \"$name\" to close" message_gone
}
sql_lines() { grep -a "^SQL	" "$RECORD" 2>/dev/null | cut -f3- || true; }
names_queries() { sql_lines | grep -cxF "$NAMES_QUERY" || true; }
last_sql() { sql_lines | tail -n1; }

# --- Connect: its listing is held ------------------------------------------------------------
type_into $((72 + 10)) $((16 + 16)) "$SERVER"    # 编辑框_IP
type_into $((72 + 10)) $((56 + 16)) "sa"         # 编辑框_用户名
type_into $((72 + 10)) $((96 + 16)) "$PASSWORD"  # 编辑框_密码
click $((104 + 40)) $((133 + 16))                # 按钮_连接
first_listing_held() { [ "$(names_queries)" -ge 1 ]; }
wait_until 60 "the connect's listing to reach the server" first_listing_held
say "connecting; the listing's name query is held"
shot connect-held
dismiss_message 连接成功
alive
say "connected"

# 组合框_库名: its list opened with the mouse, the first letter moves to the
# database, Return takes it.
click $((72 + 20)) $((176 + 10))
sleep 0.5
xdotool key "${DATABASE:0:1}"
sleep 0.3
xdotool key Return
chosen() { grep -qx "指定库=$DATABASE" <<<"$(settings_text | tr -d '\r')"; }
wait_until 30 "指定库=$DATABASE in the settings file" chosen

# --- A refresh of the list, and a click on 一键清理 while it is held ---------------------------
click $((296 + 150)) $((24 + 100))               # 透明标签_log状态, over the list
second_listing_held() { [ "$(names_queries)" -ge 2 ] && [ "$(last_sql)" = "$NAMES_QUERY" ]; }
wait_until 60 "the refreshed listing's name query" second_listing_held
click $((104 + 40)) $((211 + 16))                # 按钮_一键清理
CLICKED=$(date +%s)
say "clicked 一键清理 while the listing is held"
shot clicked-during-listing
sleep 3
# Still inside the hold: the click has started nothing yet.
[ "$(last_sql)" = "$NAMES_QUERY" ] ||
  fail "the held name query was answered within 3 s of the click: the hold was not long enough to show anything (last statement: $(last_sql))"
if sql_lines | grep -q 'ALTER DATABASE\|SHRINKFILE\|sys.database_mirroring'; then
  fail "the cleanup started while the listing was held"
fi
say "nothing started during the hold ($(($(date +%s) - CLICKED)) s after the click)"

# --- The cleanup runs after the listing, its shrink held 12 s --------------------------------
shrunk() { sql_lines | grep -q "ALTER DATABASE $DATABASE SET RECOVERY FULL"; }
wait_until 90 "the cleanup's statements" shrunk
say "cleanup statements sent"
cleaned() { grep -q "${DATABASE}.*清理完毕" "$PROBE_TEXT" 2>/dev/null; }
wait_until 90 "the cleanup's activity line in the activity box" cleaned
# The listing after the cleanup (its name query held once more) ends.
listing_after() {
  [ "$(names_queries)" -ge 3 ] && [ "$(last_sql)" != "$NAMES_QUERY" ]
}
wait_until 90 "the listing after the cleanup" listing_after
sleep 2
shot cleaned
alive
touch "$PROBE_STOP"
probe_done() { grep -q '^summary ' "$PROBE_OUT"; }
wait_until 30 "the probe's summary" probe_done
wait "$PROBE_PID" 2>/dev/null || true
PROBE_PID=""

# --- What the server was sent ---------------------------------------------------------------
sql_lines >"$WORK/sql.txt"
cp "$WORK/sql.txt" "$OUT/sql.txt"
python3 - "$WORK/sql.txt" "$NAMES_QUERY" "$DATABASE" <<'PY' || fail "the server got the statements in the wrong order"
import sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
names, db = sys.argv[2], sys.argv[3]
def count(s): return sum(1 for l in lines if s in l)
for s in (f"ALTER DATABASE {db} SET RECOVERY SIMPLE", "DBCC SHRINKFILE", f"ALTER DATABASE {db} SET RECOVERY FULL"):
    if count(s) != 1:
        sys.exit(f"{s!r} sent {count(s)} times, not once")
held = [i for i, l in enumerate(lines) if l == names][1]  # the refresh's name query
first_cleanup = min(i for i, l in enumerate(lines) if "sys.database_mirroring" in l or "ALTER DATABASE" in l)
# The listing went on after its held query: its file queries came before the cleanup's first statement.
files = [i for i in range(held + 1, first_cleanup) if "sys.master_files" in lines[i]]
if not files:
    sys.exit("the cleanup began before the held listing had sent its file queries")
print(f"held name query at {held}, the listing's file queries at {files[0]}, the cleanup from {first_cleanup}")
PY

# --- The activity box ---------------------------------------------------------------------------
ACTIVITY_BOX=$(cat "$PROBE_TEXT")
grep -q "${DATABASE}.*清理完毕，共释放了" <<<"$ACTIVITY_BOX" || fail "no cleanup line in the activity box: $ACTIVITY_BOX"
! grep -q "未清理\|失败\|没有响应" <<<"$ACTIVITY_BOX" || fail "a failure line in the activity box: $ACTIVITY_BOX"
say "activity box: $(grep "清理完毕" <<<"$ACTIVITY_BOX" | tail -n1)"

# --- The probes ---------------------------------------------------------------------------------
# Every probe from the connect on is judged, but for the 3 s after a message
# box was answered: under Wine without a window manager, hiding a message box
# (连接成功) keeps its thread for about 2 s waiting for a manager that is not
# there, which is Wine's and not the program's (a minimal Win32 program with a
# MessageBoxW does the same). Each hold of the stand-in must have been probed.
python3 - "$PROBE_OUT" "$WORK/standin-timed.txt" "$NAMES_QUERY" "$WORK/boxes-closed.txt" <<'PY' || fail "the window did not answer every probe within a second"
import sys
probe_file, record_file, names, boxes_file = sys.argv[1:5]
started, probes = None, []
for line in open(probe_file, encoding="utf-8", errors="replace"):
    w = line.split()
    if w[:1] == ["started"]:
        started = int(w[1]) / 1000.0
    elif w[:1] == ["probe"]:
        probes.append((started + int(w[1]) / 1000.0, float(w[3]), w[4] == "ok", float(w[6]), w[7] == "ok"))
events = []
for line in open(record_file, encoding="utf-8", errors="replace"):
    stamp, _, rest = line.rstrip("\n").partition("\t")
    events.append((float(stamp), rest.split("\t")))
boxes = [float(x) for x in open(boxes_file).read().split()]
holds = []
for i, (stamp, fields) in enumerate(events):
    if fields[0] == "SQL" and (fields[2] == names or fields[2].startswith("DBCC SHRINKFILE")):
        end = events[i + 1][0] if i + 1 < len(events) else probes[-1][0]
        holds.append(("listing" if fields[2] == names else "shrink", stamp, end))
def judge(what, inside, problems):
    gaps = [b[0] - a[0] for a, b in zip(inside, inside[1:])]
    longest = max((max(p[1], p[3]) for p in inside), default=0)
    missed = sum(1 for p in inside if not (p[2] and p[4]))
    print(f"{what}: {len(inside)} probes, {missed} unanswered, longest "
          f"WM_NULL {max((p[1] for p in inside), default=0):.1f} ms, WM_GETTEXT "
          f"{max((p[3] for p in inside), default=0):.1f} ms")
    if missed:
        problems.append(f"{missed} probes unanswered {what}")
    if longest >= 1000:
        problems.append(f"a probe waited {longest:.0f} ms {what}")
    return gaps
problems = []
if [h[0] for h in holds] != ["listing", "listing", "shrink", "listing"]:
    problems.append(f"held statements {[h[0] for h in holds]}, not three listings and a shrink")
for kind, begin, end in holds:
    inside = [p for p in probes if begin + 0.1 <= p[0] <= end - 0.1]
    gaps = judge(f"during a {kind} held {end - begin:.1f} s", inside, problems)
    if end - begin < 8:
        problems.append(f"a {kind} held only {end - begin:.1f} s")
    if len(inside) < 30:
        problems.append(f"only {len(inside)} probes during a {kind}")
    if max(gaps, default=0) >= 3:
        problems.append(f"{max(gaps) * 1000:.0f} ms without a probe during a {kind}")
judged = [p for p in probes if not any(b - 0.2 <= p[0] <= b + 3 for b in boxes)]
judge(f"from the connect to the end, but for {len(boxes)} closing message boxes", judged, problems)
if problems:
    sys.exit("; ".join(problems))
PY
say "every probe answered within a second"
