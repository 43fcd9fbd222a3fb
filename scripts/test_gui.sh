#!/usr/bin/env bash
# Runs the window program's GUI tests (update_gui_tests.exe, which drives the
# real update.exe) under Wine on a virtual X display of its own.
#
#   scripts/test_gui.sh BUILD_DIR [GoogleTest arguments...]
#
# BUILD_DIR is a win64 build folder (build/win64). The Wine prefix lives in
# BUILD_DIR/wineprefix-gui; a persistent wineserver serves the run and is
# stopped at the end, as is the X server. As root it also mounts a small disk
# for the full-disk cases (UPDATE_SMALL_DISK) and runs the read-only cases
# again as the user updtest. Exits non-zero when a test fails.
set -uo pipefail

build=$(cd "${1:?usage: scripts/test_gui.sh BUILD_DIR [gtest args]}" && pwd) || exit 2
shift
tests="$build/tests/gui/update_gui_tests.exe"
if [ ! -f "$tests" ]; then
  cmake --build "$build" --target update_gui_tests || exit 1
fi

. "$(dirname "$0")/lib/wine_env.sh"
wine_env "$build/wineprefix-gui"
# As root: a 2 MiB disk of our own for the full-disk cases, and an ordinary
# user for the cases that need read-only files to hold (root ignores them).
disk=""
user=""
if [ "$(id -u)" -eq 0 ]; then
  user=updtest
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  disk="$build/smalldisk-gui"
  mkdir -p "$disk"
  if mountpoint -q "$disk" || mount -t tmpfs -o size=2m,mode=0777 tmpfs "$disk"; then
    export UPDATE_SMALL_DISK="Z:${disk//\//\\}"
    trap 'stop_wine_env; umount "$disk" 2>/dev/null; rmdir "$disk" 2>/dev/null' EXIT
  fi
fi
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

# The read-only cases again as the ordinary user, in a prefix of its own.
if [ -n "$user" ]; then
  prefix="$build/wineprefix-gui-$user"
  mkdir -p "$prefix"
  chown "$user:" "$prefix"
  as_user() {
    setpriv --reuid="$user" --regid="$user" --clear-groups \
      env HOME="$(getent passwd "$user" | cut -d: -f6)" WINEPREFIX="$prefix" "$@"
  }
  [ -f "$prefix/system.reg" ] || { as_user wineboot -i >/dev/null 2>&1; as_user "$WINESERVER" -w; }
  as_user "$WINESERVER" -p
  for key in Managed Decorated; do
    as_user wine reg add 'HKCU\Software\Wine\X11 Driver' /v $key /t REG_SZ /d N /f >/dev/null 2>&1
  done
  as_user wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  as_user wine "$tests" --gtest_filter='*ReadOnly*'
  user_rc=$?
  as_user "$WINESERVER" -k 2>/dev/null
  echo "test_gui.sh: the read-only cases as $user exited with $user_rc"
  [ "$rc" -ne 0 ] || rc=$user_rc
fi
echo "test_gui.sh: update_gui_tests exited with $rc"
exit $rc
