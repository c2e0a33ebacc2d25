#!/usr/bin/env bash
# Runs the Windows day-in-the-life scenario, and once more when the only thing
# that went wrong was a scheduled second in which no tick fell (exit 75), as
# run_life.sh does for the Linux one. Any other failure fails at once.
here=$(cd "$(dirname "$0")" && pwd)
for attempt in 1 2; do
  bash "$here/day_in_the_life_wine.sh" "$@"
  rc=$?
  [ "$rc" -eq 75 ] || exit "$rc"
  echo "attempt $attempt: the scheduled second was missed; trying again"
done
exit 1
