#!/usr/bin/env bash
# Checks that every program the build, test, benchmark and scenario scripts
# call is installed, and names the Debian package of each one that is not:
# a missing program then fails here, at once, instead of as a time-out deep in
# a scenario. scripts/install-deps.sh installs all of them; keep the two lists
# together when a script starts calling a new program.
set -uo pipefail

# program  Debian package
TOOLS=(
  "cmake cmake" "ninja ninja-build" "ccache ccache" "pkg-config pkg-config" "g++ g++"
  "clang++ clang"
  "odbcinst unixodbc"
  "Xvfb xvfb" "xvfb-run xvfb" "xauth xauth"
  "xdotool xdotool" "xprop x11-utils" "import imagemagick" "trayer trayer"
  "python3 python3" "iconv libc-bin" "locale-gen locales"
  "taskset util-linux" "cmp diffutils" "od coreutils" "stat coreutils" "mktemp coreutils"
  "timeout coreutils"
  "dbus-daemon dbus-daemon" "dbus-send dbus-bin"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64"
  "wine wine"
  "promtool prometheus" "prometheus-node-exporter prometheus-node-exporter"
  "icinga2 icinga2-bin" "curl curl" "systemd-analyze systemd" "xmllint libxml2-utils"
)
# Wine's 64-bit loader and server: Debian puts them outside PATH.
WINE_TOOLS=("/usr/lib/wine/wine64 wine64" "/usr/lib/wine/wineserver wine64")
# What the scenarios' Python helpers import.
PYTHON_MODULES="os re signal socket struct sys time"

missing=()
for entry in "${TOOLS[@]}"; do
  read -r program package <<<"$entry"
  command -v "$program" >/dev/null 2>&1 || missing+=("$program (Debian package $package)")
done
for entry in "${WINE_TOOLS[@]}"; do
  read -r program package <<<"$entry"
  [ -x "$program" ] || command -v "$(basename "$program")" >/dev/null 2>&1 ||
    missing+=("$program (Debian package $package)")
done
if command -v python3 >/dev/null 2>&1; then
  for module in $PYTHON_MODULES; do
    python3 -c "import $module" 2>/dev/null || missing+=("python3 module $module (Debian package python3)")
  done
fi
# The accessibility bus and the system python3's bindings for it, which the
# responsive-window scenario reads the window through.
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=("at-spi-bus-launcher (Debian package at-spi2-core)")
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || python3 -c "import pyatspi" 2>/dev/null ||
  missing+=("python3 module pyatspi (Debian package python3-pyatspi)")
# The driver the program connects through, by the name it uses.
if command -v odbcinst >/dev/null 2>&1 && ! odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; then
  missing+=('the ODBC driver "SQL Server" (scripts/install-deps.sh registers FreeTDS under it)')
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "MISSING — run scripts/install-deps.sh:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "every program the scripts and tests call is installed"
