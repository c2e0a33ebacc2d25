# shellcheck shell=bash disable=SC2034  # the scenario reads the variables these functions set
# Shared by the day-in-the-life scenarios (day_in_the_life.sh for the Linux
# program, day_in_the_life_wine.sh for karvath.exe under Wine); sourced, never
# run. It defines functions and the screenshot counter only; each scenario
# keeps its own steps and sets, before it calls these:
#   LIFE_TAG     the name in front of every progress line (say)
#   OUT          where screenshots and the records of the run go
#   STANDIN_EXE  the stand-in program, DEMO_STATE its state file
#   TYPE_DELAY   milliseconds between the keys type_into sends
#   START        the run's start, in seconds since the epoch
#   XVFB_PID STANDIN_PID WATCHDOG_PID  empty until their processes start
# and defines stop_processes, which the cleanup calls to end its own
# processes, and alive, which fails the run once the program has ended.

SHOT=0

say() { echo "[$LIFE_TAG +$(($(date +%s) - START))s] $*"; }

require_tools() {  # require_tools TOOL... — ends the run at once if one is missing
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
}

# make_work NAME — empties OUT of an earlier run's screenshots and records and
# makes this run's temporary directory WORK (named after NAME) with RUN in it,
# the directory the program runs from: SETTINGS and ACTIVITY (log.txt) appear
# there. RECORD is the stand-in's record of what it was sent.
make_work() {
  mkdir -p "$OUT"
  rm -f "$OUT"/*.png "$OUT"/*.txt "$OUT"/*.ini "$OUT"/*.log
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  RUN=$WORK/run
  mkdir -p "$RUN" "$WORK/data"
  SETTINGS="$RUN/配置文件.ini"
  ACTIVITY="$RUN/log.txt"
  RECORD=$WORK/standin.log
  # A user session of its own: the program's single-instance lock lives in the
  # runtime folder, and scenarios run side by side.
  export XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

stop_pid() {  # ends one process this script started and reaps it
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Keeps the records beside the screenshots: they are what a failure needs.
keep_records() {
  [ -f "$SETTINGS" ] && cp "$SETTINGS" "$OUT/settings-gbk.ini" &&
    iconv -f GBK -t UTF-8 "$SETTINGS" >"$OUT/settings-utf8.ini"
  [ -f "$ACTIVITY" ] && cp "$ACTIVITY" "$OUT/log-gbk.txt" &&
    iconv -f GBK -t UTF-8 "$ACTIVITY" >"$OUT/log-utf8.txt"
  [ -f "$RECORD" ] && cp "$RECORD" "$OUT/standin.log"
  [ -f "$WORK/karvath-1.txt" ] && cp "$WORK"/karvath-*.txt "$OUT/"
}

cleanup() {
  local rc=$?
  set +e
  keep_records
  stop_processes
  rm -rf "$WORK"
  if [ "$rc" -eq 0 ]; then say "PASS"; else say "FAILED (exit $rc); records in $OUT"; fi
  exit "$rc"
}

arm_cleanup() {  # the cleanup runs however the script ends
  trap cleanup EXIT
  trap 'exit 130' INT TERM
}

# start_watchdog SECONDS — ends the run (through the traps above) after
# SECONDS, before the test runner's own timeout would kill this script and
# leave the display and the program behind; it gives up when this script is
# gone, so it never signals another process.
start_watchdog() {
  python3 -c '
import os, signal, sys, time
parent, deadline = int(sys.argv[1]), time.time() + int(sys.argv[2])
while time.time() < deadline:
    time.sleep(1)
    if os.getppid() != parent:
        sys.exit(0)
os.kill(parent, signal.SIGTERM)
' $$ "$1" &
  WATCHDOG_PID=$!
}

shot() {  # screenshot of the whole screen into OUT, numbered in order
  [ -n "$XVFB_PID" ] || return 0
  SHOT=$((SHOT + 1))
  import -display "$DISPLAY" -window root "$OUT/$(printf '%02d' "$SHOT")-$1.png" 2>/dev/null || true
}

fail() {
  echo "FAIL: $*" >&2
  shot failure
  exit 1
}

wait_until() {  # wait_until SECONDS DESCRIPTION COMMAND... — polls every 0.2 s
  local limit=$1 what=$2
  shift 2
  local end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || fail "timed out after ${limit}s waiting for $what"
    sleep 0.2
  done
}

wait_until_quiet() {  # wait_until_quiet SECONDS COMMAND... — false when time runs out
  local end=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# --- X display ---------------------------------------------------------------
display_ready() { [ -S "/tmp/.X11-unix/X$1" ] && xdotool getmouselocation >/dev/null 2>&1; }
# Starts Xvfb on the first free display number from :90 on (Xvfb's own lock
# decides races) and makes it DISPLAY.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -noreset -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.txt" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 300); do
      display_ready "$n" && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    display_ready "$n" && break
    stop_pid "$XVFB_PID"
    XVFB_PID=""
  done
  [ -n "$XVFB_PID" ] || fail "no Xvfb display could be started"
  unset XAUTHORITY WAYLAND_DISPLAY
  say "Xvfb on $DISPLAY"
}

# --- The stand-in server ----------------------------------------------------
port_ready() { grep -q '^PORT [0-9]' "$WORK/standin.out"; }
# Starts the stand-in on a free loopback port with the demo state; SERVER is
# the address the program connects to.
start_standin() {
  "$STANDIN_EXE" --state "$DEMO_STATE" --port 0 --data-dir "$WORK/data" --log "$RECORD" \
    --parent-pid $$ >"$WORK/standin.out" 2>"$WORK/standin.err" &
  STANDIN_PID=$!
  wait_until 30 "the stand-in's port" port_ready
  PORT=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$WORK/standin.out" | head -n1)
  SERVER="127.0.0.1,$PORT"
  say "stand-in on $SERVER"
}

# --- The program's window -------------------------------------------------------
# The main window: the visible top-level window whose caption starts with
# "Karvath v".
main_window() { xdotool search --onlyvisible --name '^Karvath v' 2>/dev/null | head -n1 || true; }
have_main_window() { [ -n "$(main_window)" ]; }

# Client coordinates are the X window's: no window manager, no frame. Click at
# a client-area position of the main window (a few pixels into the control).
click() {
  alive
  xdotool mousemove --sync $((WIN_X + $1)) $((WIN_Y + $2)) click 1
  sleep 0.3
}
# Click into an edit box and type ASCII text into it.
type_into() {
  alive
  xdotool mousemove --sync $((WIN_X + $1)) $((WIN_Y + $2)) click 1 sleep 0.2 type --delay "$TYPE_DELAY" "$3"
  sleep 0.2
}

# Settings file and activity log in UTF-8 (they are GBK on disk).
settings_text() { iconv -f GBK -t UTF-8 "$SETTINGS" 2>/dev/null; }
activity_text() { iconv -f GBK -t UTF-8 "$ACTIVITY" 2>/dev/null; }
