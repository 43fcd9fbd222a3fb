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

. "$(dirname "$0")/lib/wine_env.sh"
wine_env "$build/wineprefix-gui"
start_display 90 150
start_wineserver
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
