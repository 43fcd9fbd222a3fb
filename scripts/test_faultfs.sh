#!/usr/bin/env bash
# Runs the real-OS fault tests (RealOsFaults.*) on a faultfs mount: natively
# and, when build/win64 holds the Windows test program, under Wine (the mount
# is Z:\...). As root it mounts with allow_other and runs Wine as an ordinary
# user, as the Windows core tests do. Builds nothing: run it after the native
# (and win64) builds. The mount is always taken down, whatever fails. Exits 77
# when this machine has no /dev/fuse.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/test_user.sh"
. "$root/scripts/lib/faultfs.sh"
. "$root/scripts/lib/wine_env.sh"
faultfs=$root/build/native/tests/faultfs/faultfs
native_tests=$root/build/native/tests/core_tests
win_dir=$root/build/win64
filter='RealOsFaults.*'

[ -e /dev/fuse ] || { echo "test_faultfs.sh: no /dev/fuse on this machine"; exit 77; }
[ -x "$faultfs" ] || { echo "no $faultfs: build the native preset with libfuse3-dev"; exit 1; }

trap faultfs_stop EXIT
trap 'exit 1' INT TERM
test_user_init
faultfs_start "$faultfs" || exit 1

rc=0
echo "--- native, on $faultfs_mnt"
UPDATE_FAULT_FS="$faultfs_mnt" "$native_tests" --gtest_filter="$filter" || rc=1

if [ -f "$win_dir/tests/core_tests.exe" ]; then
  # The prefix of the Windows core tests.
  prefix=$win_dir/wineprefix-core
  mkdir -p "$prefix"
  [ -z "$test_user" ] || chown "$test_user:" "$prefix"
  wine_vars=(env WINEPREFIX="$prefix" WINEDEBUG=-all LANG=C.UTF-8)
  [ -f "$prefix/system.reg" ] || as_user "${wine_vars[@]}" wineboot -i >/dev/null 2>&1
  echo "--- Windows program under Wine, on $(winpath "$faultfs_mnt")"
  as_user "${wine_vars[@]}" UPDATE_FAULT_FS="$(winpath "$faultfs_mnt")" wine "$win_dir/tests/core_tests.exe" \
    --gtest_filter="$filter" || rc=1
  as_user "${wine_vars[@]}" wineserver -k 2>/dev/null
else
  echo "--- no $win_dir/tests/core_tests.exe: Windows run left out"
fi

echo "--- what faultfs failed"
faultfs_report
exit $rc
