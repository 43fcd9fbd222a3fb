#!/usr/bin/env bash
# Runs the window program's GUI tests (update_gui_tests.exe, which drives the
# real update.exe) under Wine on a virtual X display of its own.
#
#   scripts/test_gui.sh BUILD_DIR [GoogleTest arguments...]
#
# BUILD_DIR is a win64 build folder (build/win64). The Wine prefix lives in
# BUILD_DIR/wineprefix-gui; a persistent wineserver serves the run and is
# stopped at the end, as is the X server. As root it also gives the tests a
# 2 MiB disk for the full-disk cases, and runs the cases that need read-only
# files to hold again as an ordinary user (root ignores read-only files).
# Exits non-zero when a test fails.
set -uo pipefail

build=$(cd "${1:?usage: scripts/test_gui.sh BUILD_DIR [gtest args]}" && pwd) || exit 2
shift
tests="$build/tests/gui/update_gui_tests.exe"
if [ ! -f "$tests" ]; then
  cmake --build "$build" --target update_gui_tests || exit 1
fi

here=$(dirname "$0")
. "$here/lib/wine_env.sh"
. "$here/lib/test_user.sh"
. "$here/lib/small_disk.sh"
wine_env "$build/wineprefix-gui"
test_user_init
if [ -n "$test_user" ] && small_disk_mount; then
  export UPDATE_SMALL_DISK
  UPDATE_SMALL_DISK=$(winpath "$small_disk")
  trap 'stop_wine_env; small_disk_umount' EXIT
fi
start_display
start_wineserver
wine_window_settings wine

wine "$tests" "$@"
rc=$?

# The read-only cases again as the ordinary user, in a prefix of its own.
if [ -n "$test_user" ] && [ $# -eq 0 ]; then
  prefix="$build/wineprefix-gui-$test_user"
  mkdir -p "$prefix"
  chown "$test_user:" "$prefix"
  in_user_prefix() { as_user env WINEPREFIX="$prefix" "$@"; }
  if [ ! -f "$prefix/system.reg" ]; then
    in_user_prefix wineboot -i >/dev/null 2>&1
    in_user_prefix "$WINESERVER" -w
  fi
  in_user_prefix "$WINESERVER" -p
  wine_window_settings in_user_prefix wine
  in_user_prefix wine "$tests" --gtest_filter='*ReadOnly*'
  user_rc=$?
  in_user_prefix "$WINESERVER" -k 2>/dev/null
  echo "test_gui.sh: the read-only cases as $test_user exited with $user_rc"
  [ "$rc" -ne 0 ] || rc=$user_rc
fi
echo "test_gui.sh: update_gui_tests exited with $rc"
exit $rc
