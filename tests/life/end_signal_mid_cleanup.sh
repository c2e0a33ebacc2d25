#!/usr/bin/env bash
# SIGTERM (what a logout sends) in the middle of an unattended cleanup: the
# real program, on Qt's offscreen platform, against the stand-in program, which
# holds back its answer to the statement that gives back full recovery. The
# program must end only after that statement has reached the server and been
# answered, and with the cleanup's report in log.txt.
#
#   end_signal_mid_cleanup.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "$1" && pwd)
KARVATH_EXE=$BUILD/karvath
STANDIN_EXE=$BUILD/tools/standin/karvath-standin
HOLD_MS=3000 # the stand-in's delay before it answers the switch back to full

say() { echo "[end-signal] $*"; }
fail() {
  say "FAILED: $*"
  exit 1
}
for tool in iconv python3; do command -v "$tool" >/dev/null || fail "missing tool: $tool"; done
[ -x "$KARVATH_EXE" ] || fail "no karvath in $BUILD"
[ -x "$STANDIN_EXE" ] || fail "no karvath-standin in $BUILD"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/karvath-end-signal.XXXXXX")
RUN=$WORK/run
RECORD=$WORK/standin.log
mkdir -p "$RUN" "$WORK/data"
# A user session of its own, as in common.sh's make_work.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
STANDIN_PID="" KARVATH_PID=""
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
finish() {
  local rc=$?
  set +e
  stop_pid "$KARVATH_PID"
  stop_pid "$STANDIN_PID"
  [ "$rc" -eq 0 ] || { echo "--- stand-in record"; cat "$RECORD" 2>/dev/null; }
  rm -rf "$WORK"
  exit "$rc"
}
trap finish EXIT

now_ms() { date +%s%3N; }
wait_for() { # wait_for SECONDS DESCRIPTION COMMAND...
  local limit=$1 what=$2
  shift 2
  local end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || fail "timed out after ${limit}s waiting for $what"
    sleep 0.05
  done
}

# A database whose 2 GB log (catalogue size) the unattended check cleans.
cat >"$WORK/state.ini" <<STATE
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
size = 2GB
min = 1MB
[faults]
delay = $HOLD_MS | SET RECOVERY FULL
STATE
"$STANDIN_EXE" --state "$WORK/state.ini" --port 0 --data-dir "$WORK/data" --log "$RECORD" \
  --parent-pid $$ >"$WORK/standin.out" 2>"$WORK/standin.err" &
STANDIN_PID=$!
wait_for 20 "the stand-in's port" grep -q '^PORT [0-9]' "$WORK/standin.out"
PORT=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$WORK/standin.out" | head -n1)

# Unattended mode with a daily check a few seconds from now.
AT=$(($(date +%s) + 5))
printf '[配置]\r\nip=127.0.0.1,%s\r\n用户名=sa\r\n密码=Karvath#2026\r\n是否挂机=是\r\n指定库=Shop\r\n[定时配置]\r\n模式=每天一次\r\n时=%d\r\n分=%d\r\n秒=%d\r\n' \
  "$PORT" "$((10#$(date -d "@$AT" +%H)))" "$((10#$(date -d "@$AT" +%M)))" "$((10#$(date -d "@$AT" +%S)))" |
  iconv -f UTF-8 -t GBK >"$RUN/配置文件.ini"
cp "$KARVATH_EXE" "$RUN/karvath-end-signal"
QT_QPA_PLATFORM=offscreen "$RUN/karvath-end-signal" >"$WORK/karvath.out" 2>&1 &
KARVATH_PID=$!
say "karvath $KARVATH_PID, check at $(date -d "@$AT" +%T), stand-in on port $PORT"

switched() { grep -q 'SET RECOVERY SIMPLE' "$RECORD" 2>/dev/null; }
wait_for 40 "the switch to simple recovery" switched
kill -0 "$KARVATH_PID" 2>/dev/null || fail "karvath ended before the signal"
kill -TERM "$KARVATH_PID"
SIGNALLED=$(now_ms)
say "SIGTERM sent right after the switch to simple recovery"

gone() { ! kill -0 "$KARVATH_PID" 2>/dev/null; }
full_seen() { grep -q 'SET RECOVERY FULL' "$RECORD"; }
FULL_AT=""
END=$(($(date +%s) + 60))
until gone; do
  [ -n "$FULL_AT" ] || ! full_seen || FULL_AT=$(now_ms)
  [ "$(date +%s)" -lt "$END" ] || fail "karvath still runs 60 s after SIGTERM"
  sleep 0.05
done
ENDED=$(now_ms)
set +e
wait "$KARVATH_PID"
STATUS=$?
set -e
KARVATH_PID=""
[ -n "$FULL_AT" ] || full_seen || fail "karvath ended without sending the switch back to full recovery"
[ -n "$FULL_AT" ] || FULL_AT=$ENDED
say "ended $((ENDED - SIGNALLED)) ms after the signal, $((ENDED - FULL_AT)) ms after the switch back reached the server; status $STATUS"
[ "$STATUS" -eq 0 ] || fail "karvath was ended by the signal (status $STATUS)"
# It waited for the answer (held back HOLD_MS) before ending.
[ $((ENDED - FULL_AT)) -ge $((HOLD_MS - 500)) ] || fail "karvath did not wait for the answer to the switch back"
grep -q 'SET RECOVERY FULL' "$RECORD"
[ -f "$RUN/log.txt" ] || fail "no log.txt: the check did not finish"
iconv -f GBK -t UTF-8 "$RUN/log.txt" | grep -q 'Shop清理完毕' || fail "log.txt has no cleanup report"
say "PASS"
