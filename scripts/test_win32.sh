#!/usr/bin/env bash
# Runs the 32-bit build's tests in the emulated 32-bit Wine (see
# scripts/wine32-env): the same test programs as the 64-bit run, another
# runner.
#
#   scripts/test_win32.sh core BUILD_DIR [GoogleTest arguments...]
#       core_tests.exe as the unprivileged user updtest (so read-only files
#       hold), with a 2 MiB tmpfs for the full-disk case and, when /dev/fuse
#       and the native build's faultfs are there, a faultfs mount for the
#       real-OS fault cases
#   scripts/test_win32.sh gui BUILD_DIR [GoogleTest arguments...]
#       update_gui_tests.exe against the 32-bit update.exe beside it, on an
#       Xvfb display of its own, with a 2 MiB tmpfs for the full-disk cases;
#       then its read-only cases again as updtest
#
# BUILD_DIR is a win32 build folder (build/win32). The programs are copied
# into the root; the Wine prefixes are kept there between runs. Exits 0 when
# the tests pass, 1 when one fails, 77 when this machine cannot run 32-bit
# programs (said in one line).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/wine32.sh"
. "$here/lib/wine_env.sh"

what=${1:?usage: scripts/test_win32.sh core|gui BUILD_DIR [gtest args]}
build=$(cd "${2:?usage: scripts/test_win32.sh core|gui BUILD_DIR [gtest args]}" && pwd) || exit 1
shift 2

w32_setup
case $? in
  0) ;;
  2) exit 77 ;;
  *) exit 1 ;;
esac

# The test programs and whatever lies beside them (update.exe beside the GUI
# tests), in the root where the emulated Wine can reach them.
programs=/opt/update-win32
rm -rf --one-file-system "${W32_ROOT:?}$programs"
mkdir -p "$W32_ROOT$programs"
(cd "$build" && find tests -type f \( -name '*.exe' -o -name '*.dll' \) -print0 |
  xargs -0 -r cp --parents -t "$W32_ROOT$programs") || exit 1
chmod -R a+rX "$W32_ROOT$programs"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

user=""           # run as this user in the root; empty: root
wine_vars=()      # the prefix's settings
extra_env=()      # more VAR=VALUE for the Wine processes
log=""

wine32() {  # wine32 COMMAND...: a Wine command in the root, in this run's prefix
  if [ -n "$user" ]; then
    w32_in_root --user "$user" "${wine_vars[@]}" "${extra_env[@]}" "$@"
  else
    w32_in_root "${wine_vars[@]}" "${extra_env[@]}" "$@"
  fi
}

# Makes the prefix once and keeps one wineserver for the run. Wine's output
# goes to files: a Wine process left in the background would hold a pipe open.
start_prefix() {  # start_prefix PREFIX
  local prefix=$1
  wine_vars=(WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
  local owner=0
  [ -n "$user" ] && owner=$(id -u "$user")
  mkdir -p "$W32_ROOT$prefix"
  chown "$owner:$(id -g "${user:-root}")" "$W32_ROOT$prefix"
  if [ ! -f "$W32_ROOT$prefix/system.reg" ]; then
    echo "test_win32: making the Wine prefix $prefix in the root (once)"
    local start=$SECONDS
    wine32 wineboot -i >"$log.prefix" 2>&1
    wine32 wineserver -w >/dev/null 2>&1
    [ -f "$W32_ROOT$prefix/system.reg" ] || { cat "$log.prefix"; return 1; }
    echo "test_win32: prefix made in $((SECONDS - start)) s"
  fi
  wine32 wineserver -p >/dev/null 2>&1 </dev/null
}

disk=""
faultfs_dir=""
faultfs_pid=""
stop_all() {
  [ ${#wine_vars[@]} -eq 0 ] || wine32 wineserver -k >/dev/null 2>&1
  stop_wine_env
  if [ -n "$faultfs_dir" ]; then
    if mountpoint -q "$faultfs_dir/mnt"; then
      fusermount3 -u "$faultfs_dir/mnt" 2>/dev/null || umount -l "$faultfs_dir/mnt"
    fi
    [ -z "$faultfs_pid" ] || { kill "$faultfs_pid" 2>/dev/null; wait "$faultfs_pid" 2>/dev/null; }
    mountpoint -q "$faultfs_dir/mnt" || rm -rf --one-file-system "$faultfs_dir"
  fi
  if [ -n "$disk" ]; then
    umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null
    rmdir "$disk" 2>/dev/null
  fi
  w32_umount
  rm -f "$log" "$log.prefix"
}

# Runs a Windows program, showing its output as it comes; its exit status.
run_program() {  # run_program WINDOWS_PROGRAM ARGS...
  : > "$log"
  wine32 wine "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  tail -n +1 --pid="$pid" -f "$log"
  wait "$pid"
}

log=$(mktemp /tmp/update-win32-test.XXXXXX) || exit 1
trap stop_all EXIT
start=$SECONDS
case $what in
  core)
    # As an ordinary user, so read-only files hold; the same ids on both sides.
    user=updtest
    id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user" || exit 1
    w32_user "$user" || exit 1
    chmod a+r "$log"
    chown "$user" "$log"
    # A small disk of our own shows what a full disk does to a write. Mounted
    # under the host's /tmp, it shows in the root too.
    disk=$(mktemp -d /tmp/update-win32-disk.XXXXXX) || exit 1
    chmod 0777 "$disk"
    mount -t tmpfs -o size=2m,mode=0777 tmpfs "$disk" || exit 1
    extra_env=(UPDATE_SMALL_DISK="$(winpath "$disk")")
    # faultfs, the native build's FUSE file system that fails chosen calls.
    faultfs=$here/../build/native/tests/faultfs/faultfs
    if [ -e /dev/fuse ] && [ -x "$faultfs" ]; then
      faultfs_dir=$(mktemp -d /tmp/update-win32-faultfs.XXXXXX) || exit 1
      chmod 0755 "$faultfs_dir"
      mkdir -p "$faultfs_dir/backing" "$faultfs_dir/mnt"
      chmod 0777 "$faultfs_dir/backing"
      "$faultfs" "$faultfs_dir/backing" "$faultfs_dir/mnt" -f \
        -o default_permissions,fsname=faultfs,allow_other 2>"$faultfs_dir/faultfs.log" &
      faultfs_pid=$!
      for _ in $(seq 100); do
        mountpoint -q "$faultfs_dir/mnt" && break
        kill -0 "$faultfs_pid" 2>/dev/null || break
        sleep 0.1
      done
      if mountpoint -q "$faultfs_dir/mnt"; then
        extra_env+=(UPDATE_FAULT_FS="$(winpath "$faultfs_dir/mnt")")
      else
        echo "test_win32: faultfs did not mount; its cases are skipped"
      fi
    fi
    start_prefix "/home/$user/wineprefix-core" || exit 1
    run_program "$(winpath "$programs/tests/core_tests.exe")" "$@"
    rc=$?
    if [ -n "$faultfs_dir" ]; then
      echo "test_win32: what faultfs failed:"
      grep '^faultfs:' "$faultfs_dir/faultfs.log"
    fi
    ;;
  gui)
    start_display 90 150
    disk=$(mktemp -d /tmp/update-win32-disk.XXXXXX) || exit 1
    chmod 0777 "$disk"
    mount -t tmpfs -o size=2m,mode=0777 tmpfs "$disk" || exit 1
    extra_env=(DISPLAY="$DISPLAY" UPDATE_SMALL_DISK="$(winpath "$disk")")
    gui_prefix() {  # the prefix's settings: no window manager, 96 pixels per inch
      start_prefix "$1" || return 1
      # Without a window manager Wine waits on every hidden window unless it
      # draws the frames itself. Tests start at 96 pixels per inch.
      wine32 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
      wine32 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
      wine32 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
    }
    gui_prefix /root/wineprefix-gui || exit 1
    run_program "$(winpath "$programs/tests/gui/update_gui_tests.exe")" "$@"
    rc=$?
    # The read-only cases again as an ordinary user (root ignores read-only).
    wine32 wineserver -k >/dev/null 2>&1
    user=updtest
    id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user" || exit 1
    w32_user "$user" || exit 1
    chmod a+r "$log"
    chown "$user" "$log"
    gui_prefix "/home/$user/wineprefix-gui" || exit 1
    run_program "$(winpath "$programs/tests/gui/update_gui_tests.exe")" --gtest_filter='*ReadOnly*'
    user_rc=$?
    echo "test_win32: the read-only cases as $user exited with $user_rc"
    [ "$rc" -ne 0 ] || rc=$user_rc
    ;;
  *)
    echo "test_win32: core or gui, not $what" >&2
    exit 2
    ;;
esac
echo "test_win32: $what tests exited with $rc after $((SECONDS - start)) s"
exit $rc
