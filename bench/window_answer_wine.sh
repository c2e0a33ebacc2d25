#!/usr/bin/env bash
# How long karvath.exe's window, under Wine on a private Xvfb display, takes to
# answer SendMessageTimeout(WM_NULL) from another process (window_probe.exe,
# every 100 ms) while the server takes its time:
#   1. a connect whose listing covers 100 databases, the stand-in delaying
#      every answer, the logins included, by 10 s;
#   2. a cleanup of Shop among the same 100 databases, the stand-in delaying
#      its DBCC SHRINKFILE by 12 s.
# Figures go to stdout; bench/RESULTS.md records them by hand with the machine
# they came from. Takes about three minutes; not a test.
#
# Usage: bench/window_answer_wine.sh [OUT_DIR]
#   builds karvath.exe, the probe and the stand-in first; the probes' records
#   go to OUT_DIR (default build-windows/bench/window-answer-wine).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
if [ -z "${KARVATH_BENCH_BUILT:-}" ]; then
  BUILD_TARGETS="karvath karvath_window_probe" scripts/build-windows.sh >/dev/null
  BUILD_TARGETS=karvath-standin scripts/build.sh >/dev/null
fi
WINBUILD=$SOURCE/build-windows
OUT=${1:-$WINBUILD/bench/window-answer-wine}
# shellcheck source=tests/life/common.sh
source "$SOURCE/tests/life/common.sh"
STANDIN_EXE=$SOURCE/build/tools/standin/karvath-standin
PROBE_EXE=$WINBUILD/tests/life/karvath_window_probe.exe
PASSWORD='Karvath#2026'
LIFE_TAG=bench-answer-wine
TYPE_DELAY=40
require_tools Xvfb xdotool import python3 iconv

make_work karvath-bench-answer-wine
cp "$PROBE_EXE" "$WORK/probe.exe"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
START=$(date +%s)
XVFB_PID="" STANDIN_PID="" KARVATH_PID="" PROBE_PID="" WATCHDOG_PID="" STAMP_PID="" WINE_UP=""
stop_run() {  # the processes of one run
  stop_pid "$PROBE_PID"
  stop_pid "$KARVATH_PID"
  stop_pid "$STAMP_PID"
  stop_pid "$STANDIN_PID"
  PROBE_PID="" KARVATH_PID="" STAMP_PID="" STANDIN_PID=""
}
stop_processes() {
  cp "$WORK"/*-probe.txt "$WORK"/*-standin.txt "$OUT/" 2>/dev/null || true
  stop_run
  [ -n "$WINE_UP" ] && "$WINESERVER" -k >/dev/null 2>&1
  stop_pid "$XVFB_PID"
  stop_pid "$WATCHDOG_PID"
}
alive() { kill -0 "$KARVATH_PID" 2>/dev/null || fail "karvath.exe ended unexpectedly"; }
arm_cleanup
start_watchdog 600
start_xvfb

export WINEPREFIX=$WINBUILD/wine-prefix-answers
BUILD_DIR=$WINBUILD
source scripts/wine-prefix.sh
"$WINESERVER" -p </dev/null >/dev/null 2>&1
WINE_UP=1
"$WINE64" wineboot </dev/null >/dev/null 2>&1
export TDSVER=${TDSVER:-7.4}

# 100 databases: the four system ones, Shop (FULL, a 32 MB log) and Db6 to Db100.
databases() {
  printf '[database]\nname = Shop\n'
  printf '[file]\ntype = ROWS\nname = Shop\npath = D:\\Data\\Shop.mdf\nsize = 8MB\n'
  printf '[file]\ntype = LOG\nname = Shop_log\npath = D:\\Data\\Shop_log.ldf\nsize = 32MB\n\n'
  for i in $(seq 6 100); do printf '[database]\nname = Db%d\n\n' "$i"; done
}

program_windows() { xdotool search --onlyvisible --class 'karvath.exe' 2>/dev/null || true; }
box_up() { BOX=$(program_windows | grep -vx "$WIN" | head -n1); [ -n "$BOX" ]; }
answer_box() {  # answers the message box that is up with Return
  xdotool windowfocus --sync "$BOX" 2>/dev/null || xdotool windowfocus "$BOX" || true
  xdotool key Return
  box_gone() { ! grep -qx "$BOX" <<<"$(program_windows)"; }
  wait_until 30 "the message box to close" box_gone
}
now_ms() { date +%s%3N; }

# run NAME FAULTS... — a stand-in with the 100 databases and these [faults]
# lines, a first start of karvath.exe, the probe; connects and leaves the
# connect's box up (its time in BOX_MS). CLICK_MS is when 连接 was clicked.
run() {
  local name=$1
  shift
  RECORD=$WORK/$name-record.log
  DEMO_STATE=$WORK/$name-state.ini
  { databases; printf '[faults]\n'; printf '%s\n' "$@"; } >"$DEMO_STATE"
  rm -f "$WORK/standin.out"
  start_standin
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
' $$ "$RECORD" "$WORK/$name-standin.txt" &
  STAMP_PID=$!
  RUN=$WORK/$name-run
  mkdir -p "$RUN"
  cp "$WINBUILD/karvath.exe" "$RUN/karvath.exe"
  (cd "$RUN" && exec "$WINE64" ./karvath.exe) </dev/null >"$WORK/$name-karvath.txt" 2>&1 &
  KARVATH_PID=$!
  wait_until 60 "the main window to show" have_main_window
  WIN=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$WIN" | sed 's/^/WIN_/')"
  PROBE_OUT=$WORK/$name-probe.txt
  rm -f "$WORK/probe.stop"
  "$WINE64" "$WORK/probe.exe" "$(winpath "$PROBE_OUT")" "$(winpath "$WORK/probe.stop")" \
    "$(winpath "$WORK/$name-activity.txt")" </dev/null >/dev/null 2>&1 &
  PROBE_PID=$!
  probing() { grep -q '^probe ' "$PROBE_OUT" 2>/dev/null; }
  wait_until 60 "the probe to start" probing
  type_into $((72 + 10)) $((16 + 16)) "$SERVER"
  type_into $((72 + 10)) $((56 + 16)) "sa"
  type_into $((72 + 10)) $((96 + 16)) "$PASSWORD"
  CLICK_MS=$(now_ms)
  click $((104 + 40)) $((133 + 16))  # 按钮_连接
  wait_until 300 "the connect's message box" box_up
  BOX_MS=$(now_ms)
}
end_run() {
  touch "$WORK/probe.stop"
  probe_done() { grep -q '^summary ' "$PROBE_OUT"; }
  wait_until 30 "the probe's summary" probe_done
  stop_run
}

# figures NAME LABEL FROM_MS TO_MS [HELD_PATTERN] — the probes that started
# in [FROM, TO], and of them those inside the holds of statements (or logins)
# matching HELD_PATTERN (a regular expression on the stand-in's record line).
figures() {
  python3 - "$WORK/$1-probe.txt" "$WORK/$1-standin.txt" "$2" "$3" "$4" "${5:-}" <<'PY'
import re, sys
probe_file, record_file, label, begin, end, held = sys.argv[1:7]
begin, end = int(begin) / 1000, int(end) / 1000
started, probes = None, []
for line in open(probe_file):
    w = line.split()
    if w[:1] == ["started"]:
        started = int(w[1]) / 1000
    elif w[:1] == ["probe"]:
        probes.append((started + int(w[1]) / 1000, float(w[3]), w[4] == "ok"))
events = []
for line in open(record_file, encoding="utf-8", errors="replace"):
    stamp, _, rest = line.rstrip("\n").partition("\t")
    events.append((float(stamp), rest))
def show(what, inside, seconds):
    gaps = [b[0] - a[0] for a, b in zip(inside, inside[1:])]
    print(f"{label}, {what} ({seconds:.1f} s): {len(inside)} probes, "
          f"{sum(1 for p in inside if not p[2])} unanswered, longest WM_NULL "
          f"{max((p[1] for p in inside), default=0):.1f} ms, median "
          f"{sorted(p[1] for p in inside)[len(inside) // 2] if inside else 0:.1f} ms, "
          f"longest gap between probes {max(gaps, default=0) * 1000:.0f} ms")
show("whole", [p for p in probes if begin <= p[0] <= end], end - begin)
if held:
    spans = [(events[i][0], events[i + 1][0]) for i in range(len(events) - 1)
             if re.search(held, events[i][1]) and begin <= events[i][0] <= end]
    inside = [p for p in probes if any(a <= p[0] <= b for a, b in spans)]
    show(f"while the stand-in held an answer ({len(spans)} holds)", inside,
         sum(b - a for a, b in spans))
PY
}

# --- 1. A connect listing 100 databases, every answer 10 s -----------------------------------
say "run 1: a listing of 100 databases, every answer and login delayed 10 s"
run listing 'login_delay_ms = 10000' 'delay_regex = 10000 | .'
figures listing "connect and listing of 100, every answer 10 s" "$CLICK_MS" "$BOX_MS" \
  '^(CONNECT|LOGIN|SQL)	'
answer_box
end_run

# --- 2. A cleanup whose shrink is held 12 s ------------------------------------------------------
say "run 2: a cleanup of Shop, its DBCC SHRINKFILE delayed 12 s"
run cleanup 'delay = 12000 | DBCC SHRINKFILE'
answer_box
click $((72 + 20)) $((176 + 10))  # 组合框_库名: S moves to Shop
sleep 0.5
xdotool key S
sleep 0.3
xdotool key Return
chosen() { grep -aq "指定库=Shop" <<<"$(iconv -f GBK -t UTF-8 "$RUN/配置文件.ini" 2>/dev/null)"; }
wait_until 30 "Shop chosen" chosen
sleep 1
CLEAN_MS=$(now_ms)
click $((104 + 40)) $((211 + 16))  # 按钮_一键清理
cleaned() { grep -q "Shop.*清理完毕" "$WORK/cleanup-activity.txt" 2>/dev/null; }
wait_until 120 "the cleanup's activity line" cleaned
DONE_MS=$(now_ms)
figures cleanup "cleanup of Shop, shrink 12 s" "$CLEAN_MS" "$DONE_MS" '	DBCC SHRINKFILE'
end_run
