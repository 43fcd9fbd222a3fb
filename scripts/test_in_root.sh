#!/usr/bin/env bash
# Runs a Windows build's test programs under the Wine of a Debian root (see
# scripts/wine32-env and scripts/wine10-env): the same test programs as the
# host run, another Wine.
#
#   scripts/test_in_root.sh wine32|wine10 core BUILD_DIR [GoogleTest arguments...]
#       core_tests.exe as the unprivileged user updtest (so read-only files
#       hold), with a 2 MiB tmpfs for the full-disk case and, when /dev/fuse
#       and the native build's faultfs are there, a faultfs mount for the
#       real-OS fault cases
#   scripts/test_in_root.sh wine32|wine10 gui BUILD_DIR [GoogleTest arguments...]
#       update_gui_tests.exe against the update.exe beside it, on an Xvfb
#       display of its own, with a 2 MiB tmpfs for the full-disk cases; then
#       its read-only cases again as updtest
#
# wine32 takes a win32 build folder (build/win32), wine10 a win64 one. The
# programs are copied into the root; the Wine prefixes are kept there between
# runs. Exits 0 when the tests pass, 1 when one fails, 77 when this machine
# cannot run the environment (said in one line).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: scripts/test_in_root.sh wine32|wine10 core|gui BUILD_DIR [gtest args]"
case ${1:-} in
  wine32 | wine10) . "$here/lib/$1.sh" ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
. "$here/lib/wine_env.sh"
. "$here/lib/test_user.sh"
. "$here/lib/faultfs.sh"
. "$here/lib/small_disk.sh"

what=${2:?$usage}
build=$(cd "${3:?$usage}" && pwd) || exit 1
shift 3
me="test_in_root ($WINE_ROOT_ID)"

log=""
wine_vars=()      # the prefix's settings
extra_env=()      # more VAR=VALUE for the Wine processes
stop_all() {
  [ ${#wine_vars[@]} -eq 0 ] || in_prefix wineserver -k >/dev/null 2>&1
  stop_wine_env
  # The root's own views of the host's mounts go first.
  wine_root_teardown
  faultfs_stop
  small_disk_umount
  [ -z "$log" ] || rm -f "$log" "$log.prefix"
}
trap stop_all EXIT

wine_root_setup
case $? in
  0) ;;
  2) exit 77 ;;
  *) exit 1 ;;
esac

# The test programs and whatever lies beside them (update.exe beside the GUI
# tests), in the root where its Wine can reach them.
programs=/opt/update-tests
rm -rf --one-file-system "${DROOT_ROOT:?}$programs"
mkdir -p "$DROOT_ROOT$programs"
(cd "$build" && find tests -type f \( -name '*.exe' -o -name '*.dll' \) -print0 |
  xargs -0 -r cp --parents -t "$DROOT_ROOT$programs") || exit 1
chmod -R a+rX "$DROOT_ROOT$programs"

in_prefix() {  # in_prefix COMMAND...: a command in the root, in this run's prefix
  if [ -n "$test_user" ]; then
    droot_in --user "$test_user" "${wine_vars[@]}" "${extra_env[@]}" "$@"
  else
    droot_in "${wine_vars[@]}" "${extra_env[@]}" "$@"
  fi
}

# Makes the prefix once and keeps one wineserver for the run. Wine's output
# goes to files: a Wine process left in the background would hold a pipe open.
start_prefix() {  # start_prefix PREFIX
  local prefix=$1
  wine_vars=(WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
  mkdir -p "$DROOT_ROOT$prefix"
  chown "${test_user:-root}:" "$DROOT_ROOT$prefix"
  if [ ! -f "$DROOT_ROOT$prefix/system.reg" ]; then
    echo "$me: making the Wine prefix $prefix in the root (once)"
    local start=$SECONDS
    in_prefix wineboot -i >"$log.prefix" 2>&1
    in_prefix wineserver -w >/dev/null 2>&1
    [ -f "$DROOT_ROOT$prefix/system.reg" ] || { cat "$log.prefix"; return 1; }
    echo "$me: prefix made in $((SECONDS - start)) s"
  fi
  # Wine's symbol font, for the title bar's buttons (see link_wine_fonts).
  local fonts=$DROOT_ROOT$prefix/drive_c/windows/Fonts
  [ -d "$fonts" ] && ln -sf /usr/share/wine/fonts/marlett.ttf "$fonts/"
  in_prefix wineserver -p >/dev/null 2>&1 </dev/null
}

# Runs a Windows program, showing its output as it comes; its exit status.
run_program() {  # run_program WINDOWS_PROGRAM ARGS...
  : > "$log"
  in_prefix wine "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  tail -n +1 --pid="$pid" -f "$log"
  wait "$pid"
}

density_cases='Screens/Density.*:TallTitleBar/BarAtDensity.*'
density_set() {  # density_set WINE... DPI: pixels per inch for programs started from now on
  local dpi=${*: -1}
  "${@:1:$#-1}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
}

log=$(mktemp /tmp/update-test-in-root.XXXXXX) || exit 1
chmod a+r "$log"
start=$SECONDS
case $what in
  core)
    # As an ordinary user, so read-only files hold; the same ids on both sides.
    test_user_init
    [ -n "$test_user" ] || { echo "$me: needs root" >&2; exit 77; }
    droot_user "$test_user" || exit 1
    chown "$test_user" "$log"
    small_disk_mount && droot_share "$small_disk" || exit 1
    extra_env=(UPDATE_SMALL_DISK="$(winpath "$small_disk")")
    faultfs=$here/../build/native/tests/faultfs/faultfs
    if [ -e /dev/fuse ] && [ -x "$faultfs" ]; then
      if faultfs_start "$faultfs" && droot_share "$faultfs_mnt"; then
        extra_env+=(UPDATE_FAULT_FS="$(winpath "$faultfs_mnt")")
      else
        echo "$me: faultfs did not mount; its cases are skipped"
      fi
    fi
    start_prefix "/home/$test_user/wineprefix-core" || exit 1
    run_program "$(winpath "$programs/tests/core_tests.exe")" "$@"
    rc=$?
    if [ -n "$faultfs_dir" ]; then
      echo "$me: what faultfs failed:"
      faultfs_report
    fi
    ;;
  gui)
    start_display
    small_disk_mount && droot_share "$small_disk" || exit 1
    extra_env=(DISPLAY="$DISPLAY" UPDATE_SMALL_DISK="$(winpath "$small_disk")")
    start_prefix /root/wineprefix-gui || exit 1
    wine_window_settings in_prefix wine
    gui_tests=$(winpath "$programs/tests/gui/update_gui_tests.exe")
    if [ $# -gt 0 ]; then
      run_program "$gui_tests" "$@"
      rc=$?
    elif [ -z "$WINE_DENSITY_AT_START" ]; then
      run_program "$gui_tests"
      rc=$?
    else
      # This Wine fixes a process's density at its start and scales what it
      # reads of windows at another density: the density cases run in a test
      # program started at the highest density they use, so that the windows
      # they measure are never above it.
      run_program "$gui_tests" --gtest_filter="-$density_cases"
      rc=$?
      density_set in_prefix wine 144
      run_program "$gui_tests" --gtest_filter="$density_cases" || rc=1
      density_set in_prefix wine 96
    fi
    if [ $# -eq 0 ]; then
      # The read-only cases again as an ordinary user (root ignores
      # read-only files), in a prefix of its own.
      in_prefix wineserver -k >/dev/null 2>&1
      test_user_init
      if [ -n "$test_user" ]; then
        droot_user "$test_user" || exit 1
        chown "$test_user" "$log"
        start_prefix "/home/$test_user/wineprefix-gui" || exit 1
        wine_window_settings in_prefix wine
        run_program "$gui_tests" --gtest_filter='*ReadOnly*'
        user_rc=$?
        echo "$me: the read-only cases as $test_user exited with $user_rc"
        [ "$rc" -ne 0 ] || rc=$user_rc
      fi
    fi
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
echo "$me: $what tests exited with $rc after $((SECONDS - start)) s"
exit $rc
