#!/usr/bin/env bash
# Sourced: makes (once) and selects a Wine prefix in which the Windows program
# shows Chinese: the zh_CN.UTF-8 locale (code page 936) and a CJK font linked
# behind the dialog fonts. WINEPREFIX may name the folder (default: the build
# folder's wine-prefix-ui). Sets WINE64 and WINESERVER.
WINE64=$(command -v /usr/lib/wine/wine64 || command -v wine64)
WINESERVER=$(command -v /usr/lib/wine/wineserver || command -v wineserver)
export WINEPREFIX=${WINEPREFIX:-$PWD/${BUILD_DIR:-build-windows}/wine-prefix-ui}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

if [ ! -f "$WINEPREFIX/.karvath-fonts" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
  font="wqy-microhei.ttc,WenQuanYi Micro Hei"
  reg=$(mktemp --suffix=.reg)
  {
    printf 'REGEDIT4\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
      # REG_MULTI_SZ as hex(7), ANSI in a REGEDIT4 file: each string and the list end in 0.
      hex=$(printf '%s\0\0' "$font" | od -An -tx1 -v |
        tr -s ' \n' ',' | sed 's/^,//; s/,$//')
      printf '"%s"=hex(7):%s\r\n' "$face" "$hex"
    done
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for face in "SimSun" "NSimSun" "Microsoft YaHei"; do
      printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
    done
  } >"$reg"
  "$WINE64" regedit /S "Z:${reg//\//\\}" </dev/null >/dev/null 2>&1
  rm -f "$reg"
  "$WINESERVER" -w
  touch "$WINEPREFIX/.karvath-fonts"
fi
