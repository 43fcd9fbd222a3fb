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
start_display
start_wineserver
wine_window_settings wine

wine "$tests" "$@"
rc=$?
echo "test_gui.sh: update_gui_tests exited with $rc"
exit $rc
