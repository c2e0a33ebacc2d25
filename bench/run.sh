#!/usr/bin/env bash
# Builds the benchmarks into build-bench (RelWithDebInfo, like the product) and
# runs them; the start-up benchmark runs on its own Xvfb display. Figures go to
# stdout; bench/RESULTS.md records them by hand with the machine they came from.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
source scripts/ccache-env.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target karvath_bench_listing karvath_bench_monitor \
  karvath_bench_startup karvath_bench_year karvath_bench_window_hold karvath_bench_chart \
  karvath_bench_check_fleet karvath_bench_check_start \
  karvath_bench_window_answer \
  karvath_bench_history_stream
echo "== listing"
# Pinned to one CPU, with the stand-in it starts: on this 2-vCPU VM a round trip
# whose two ends sit on different CPUs costs about 200 us more, and which
# connection's server thread lands where decides the figure more than the client.
taskset -c 0 "$BUILD_DIR/bench/karvath_bench_listing" "${LISTING_REPETITIONS:-21}" \
  "${LATENCY_REPETITIONS:-9}"
echo "== the window held by a server that stops answering"
"$BUILD_DIR/bench/karvath_bench_window_hold" "${HOLD_TIMEOUT:-1}"
echo "== the window answering while the server takes its time"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/karvath_bench_window_answer" "${ANSWER_REPETITIONS:-3}"
echo "== unattended checks"
"$BUILD_DIR/bench/karvath_bench_monitor" "${CHECKS:-10000}"
echo "== a year unattended"
"$BUILD_DIR/bench/karvath_bench_year" --days "${SOAK_DAYS:-365}" --seed "${SOAK_SEED:-20261212}"
echo "== karvath-check over 100 servers"
"$BUILD_DIR/bench/karvath_bench_check_fleet" "${FLEET_SERVERS:-100}" 50 16 20
"$BUILD_DIR/bench/karvath_bench_check_start" "${START_REPETITIONS:-21}"
echo "== growth chart"
"$BUILD_DIR/bench/karvath_bench_chart" "${CHART_REPETITIONS:-21}"
echo "== the history at 1 GB"
"$BUILD_DIR/bench/karvath_bench_history_stream" "${HISTORY_MEGABYTES:-1024}"
echo "== start-up"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$BUILD_DIR/bench/karvath_bench_startup" "${STARTUP_REPETITIONS:-9}"
