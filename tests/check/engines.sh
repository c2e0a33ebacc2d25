#!/usr/bin/env bash
# The files shipped for the monitoring engines, read by the engines' own tools:
# promtool checks and unit-tests the alerting rules, icinga2 validates the
# CheckCommand with a host and a service that use it and parses the plugin's
# performance data as it would.
set -uo pipefail
deploy="$(cd "$(dirname "$0")/../../deploy" && pwd)"
work=$(mktemp -d /tmp/karvath-engines-XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# systemd: the service and the timer, the service running this build's program.
program=${1:-}
if [ -n "$program" ]; then
  mkdir "$work/units"
  sed "s|/usr/local/bin/karvath-check|$program|" "$deploy/systemd/karvath-check.service" \
    >"$work/units/karvath-check.service"
  cp "$deploy/systemd/karvath-check.timer" "$work/units/"
  out=$(systemd-analyze verify --man=no "$work/units/karvath-check.service" \
    "$work/units/karvath-check.timer" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify has something to say: $out"
fi

# Windows: the task is well-formed XML, UTF-16 with its byte-order mark as
# schtasks reads it, and runs karvath-check.exe every 5 minutes.
task="$deploy/windows/karvath-check.xml"
xmllint --noout "$task" || fail "the task XML is not well-formed"
[ "$(head -c 2 "$task" | od -An -tx1 | tr -d ' ')" = "fffe" ] || fail "the task XML is not UTF-16LE"
text=$(iconv -f UTF-16 -t UTF-8 "$task")
echo "$text" | grep -q "<Interval>PT5M</Interval>" || fail "the task does not repeat every 5 minutes"
echo "$text" | grep -q "karvath-check.exe" || fail "the task does not run karvath-check.exe"
# NETWORK SERVICE: a service account, which runs whether a user is logged on or not.
echo "$text" | grep -q "<UserId>S-1-5-20</UserId>" || fail "the task does not run as NETWORK SERVICE"
if echo "$text" | grep -q "<LogonType>InteractiveToken</LogonType>"; then
  fail "the task would run only while its user is logged on"
fi

# Prometheus: the rules load, and their unit tests pass.
out=$(promtool check rules "$deploy/prometheus/karvath-rules.yml" 2>&1) || fail "promtool check rules: $out"
echo "$out"
out=$(cd "$deploy/prometheus" && promtool test rules karvath-rules.test.yml 2>&1) ||
  fail "promtool test rules: $out"
echo "$out"

# Icinga 2: the CheckCommand and the apply rule in a configuration of their own.
# The daemon drops to its own user: its cache folder must be open to it.
chmod 0755 "$work"
mkdir -m 0777 "$work/cache"
cat >"$work/main.conf" <<CONF
const PluginDir = "/usr/lib/nagios/plugins"
const NodeName = "karvath-test"
const ZoneName = "karvath-test"
const TicketSalt = ""
include <itl>
include <plugins>
include "$deploy/icinga2/karvath.conf"
template Service "generic-service" { max_check_attempts = 3 }
object Host "sql-fleet" {
  check_command = "dummy"
  vars.karvath_servers = "/etc/karvath/servers.ini"
}
object Host "no-karvath" { check_command = "dummy" }
CONF
out=$(icinga2 daemon -C -c "$work/main.conf" -DConfiguration.CacheDir="$work/cache" 2>&1)
rc=$?
echo "$out" | tail -n 8
[ $rc -eq 0 ] || fail "icinga2 daemon -C exited $rc"
echo "$out" | grep -q "Instantiated 1 Service\." || fail "the apply rule did not make exactly one service"
echo "$out" | grep -q "Instantiated 2 Hosts\." || fail "the hosts were not instantiated"

# Every option of karvath-check is passed by the CheckCommand.
for option in --servers --server --login --password-file --settings --warning-size \
  --critical-size --warning-days --critical-days --warning-used --critical-used --timeout \
  --jobs --state-dir --clean-over; do
  grep -q "\"$option\"" "$deploy/icinga2/karvath.conf" || fail "the CheckCommand does not pass $option"
done

# Icinga's own parser reads the plugin's labels whole: a doubled quote, a
# replaced "=", Chinese, and the byte unit.
out=$(icinga2 console --eval "parse_performance_data(\"'生产库A/O''Brien_销售/size'=2684354560B;1073741824;2147483648;0;\")" 2>&1)
echo "$out"
echo "$out" | grep -q '"label":"\\u751f\\u4ea7\\u5e93A/O'"''"'Brien_\\u9500\\u552e/size"' ||
  fail "icinga2 did not read the label whole"
echo "$out" | grep -q '"value":2684354560' || fail "icinga2 did not read the value"
echo "$out" | grep -q '"warn":1073741824' || fail "icinga2 did not read the warning threshold"

exit $failed
