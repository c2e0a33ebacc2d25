#!/usr/bin/env bash
# Builds karvath.exe and starts it under Wine, beside the demo SQL Server
# stand-in, so that the Windows program can be tried on Linux.
#
# On Windows itself, copying out/windows/karvath.exe into a folder the user
# can write is the whole installation: its settings file and log.txt live
# beside it. KARVATH_DEMO=0 starts it alone, for a real SQL Server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
BUILD_TARGETS=karvath scripts/build-windows.sh
BUILD_TARGETS=karvath-standin scripts/build.sh

# The program keeps its files beside the executable: a folder of its own.
app_dir=${KARVATH_HOME:-$root/out/karvath-windows}
mkdir -p "$app_dir"
cp -f out/windows/karvath.exe "$app_dir/karvath.exe"
source scripts/wine-prefix.sh

if [ "${KARVATH_DEMO:-1}" = 0 ]; then
  exec "$WINE64" "$app_dir/karvath.exe"
fi

demo_dir=$root/out/demo-windows
mkdir -p "$demo_dir"
port=${KARVATH_DEMO_PORT:-14334}
build/tools/standin/karvath-standin --state tools/standin/demo/demo.ini --data-dir "$demo_dir/data" \
  --port "$port" --log "$demo_dir/standin.log" --parent-pid $$ >"$demo_dir/standin.out" 2>&1 &
standin=$!
trap 'kill $standin 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^PORT ' "$demo_dir/standin.out" 2>/dev/null && break
  kill -0 $standin 2>/dev/null || { cat "$demo_dir/standin.out"; exit 1; }
  sleep 0.1
done

# Wine's odbc32 hands the calls to this machine's unixODBC and FreeTDS.
export TDSVER=${TDSVER:-7.4}
cat <<TXT
The demo SQL Server stand-in is serving on 127.0.0.1 port $port.
Type into Karvath (under Wine):
  数据库IP:  127.0.0.1,$port
  用户名:    sa
  密码:      Karvath#2026
Then click 连接. Karvath lives in the tray: closing the window only hides it;
quit with the tray menu's 退出.
TXT
"$WINE64" "$app_dir/karvath.exe"
