#!/usr/bin/env bash
# Installs what Karvath needs to build, test and run on Debian 12, and registers
# the FreeTDS ODBC driver under the name "SQL Server" when no driver has that name.
# Idempotent: apt runs only when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  unixodbc unixodbc-dev tdsodbc freetds-bin
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei trayer
  python3 util-linux diffutils coreutils libc-bin python3-pyatspi at-spi2-core
  dbus-daemon dbus-bin
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 wine wine64 locales
)
# The monitoring engines karvath-check feeds, for its tests: promtool (in
# prometheus), node_exporter, and icinga2's configuration check.
MONITORING_PACKAGES=(prometheus prometheus-node-exporter icinga2-bin icinga2-common curl systemd libxml2-utils)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Their install scripts start services; where no init system runs (CI,
# containers) a policy-rc.d that says "no" keeps them from trying, and goes after.
missing=()
for p in "${MONITORING_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  placed_policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    placed_policy=1
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null || { [ -n "$placed_policy" ] && $SUDO rm -f /usr/sbin/policy-rc.d; exit 1; }
  if [ -n "$placed_policy" ]; then $SUDO rm -f /usr/sbin/policy-rc.d; fi
fi

# The Windows tests run once under the Chinese system code page (936), which
# Wine takes from this locale; without the generated locale it cannot even
# create a file with a Chinese name.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  if [ -f /etc/locale.gen ] && grep -q '^# *zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
  echo "Generated the zh_CN.UTF-8 locale"
fi

# Register the FreeTDS driver as "SQL Server" unless that name is already taken
# (for instance by Microsoft's own ODBC driver for Linux).
if ! odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; then
  driver=$(dpkg -L tdsodbc | grep '/libtdsodbc\.so$' | head -n1)
  tmpl=$(mktemp)
  printf '[SQL Server]\nDescription=FreeTDS ODBC driver registered for Karvath\nDriver=%s\nUsageCount=1\n' "$driver" >"$tmpl"
  $SUDO odbcinst -i -d -f "$tmpl" >/dev/null
  rm -f "$tmpl"
  echo "Registered the FreeTDS ODBC driver as \"SQL Server\""
fi

# Every program the scripts and tests call must now be there; say which is not.
"$(dirname "$0")/check-tools.sh"
