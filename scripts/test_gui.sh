#!/usr/bin/env bash
# Runs the window program's GUI tests (update_gui_tests.exe, which drives the
# real update.exe) under Wine on a virtual X display of its own.
#
#   scripts/test_gui.sh BUILD_DIR [GoogleTest arguments...]
#
# BUILD_DIR is a win64 build folder (build/win64). The Wine prefix lives in
# BUILD_DIR/wineprefix-gui; a persistent wineserver serves the run and is
# stopped at the end, as is the X server. Exits non-zero when a test fails.
set -uo pipefail

build=$(cd "${1:?usage: scripts/test_gui.sh BUILD_DIR [gtest args]}" && pwd) || exit 2
shift
tests="$build/tests/gui/update_gui_tests.exe"
if [ ! -f "$tests" ]; then
  cmake --build "$build" --target update_gui_tests || exit 1
fi

# Some packagings keep wineserver out of PATH.
wineserver=$(command -v wineserver)
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  [ -z "$wineserver" ] && [ -x "$candidate" ] && wineserver=$candidate
done
[ -n "$wineserver" ] || { echo "$(basename "$0"): wineserver is not installed" >&2; exit 2; }
export WINESERVER=$wineserver
for tool in wine Xvfb; do
  command -v "$tool" >/dev/null || { echo "test_gui.sh: $tool is not installed" >&2; exit 2; }
done

export WINEPREFIX="$build/wineprefix-gui"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
export LANG=C.UTF-8                         # "ä" reaches Windows programs intact
unset WAYLAND_DISPLAY

# A display number nobody uses.
display=""
for n in $(seq 90 150); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "test_gui.sh: no free X display" >&2; exit 2; }

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"

server_started=""
cleanup() {
  [ -n "$server_started" ] && "$wineserver" -k 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test_gui.sh: making the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  "$wineserver" -w  # let wineboot's server go, so ours can stay
fi
"$wineserver" -p
server_started=yes
# Without a window manager Wine waits on every hidden window unless it draws
# the frames itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
# Tests start at 96 pixels per inch; the density tests change it themselves.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1

wine "$tests" "$@"
rc=$?
echo "test_gui.sh: update_gui_tests exited with $rc"
exit $rc
