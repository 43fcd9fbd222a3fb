#!/usr/bin/env bash
# Runs the real-OS fault tests (RealOsFaults.*) on a faultfs mount: natively
# and, when build/win64 holds the Windows test program, under Wine (the mount
# is Z:\...). As root it mounts with allow_other and runs Wine as an ordinary
# user, as the Windows core tests do. Builds nothing: run it after the native
# (and win64) builds. The mount is always taken down, whatever fails.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
faultfs=$root/build/native/tests/faultfs/faultfs
native_tests=$root/build/native/tests/core_tests
win_dir=$root/build/win64
filter='RealOsFaults.*'

[ -e /dev/fuse ] || { echo "no /dev/fuse: nothing to run"; exit 0; }
[ -x "$faultfs" ] || { echo "no $faultfs: build the native preset with libfuse3-dev"; exit 1; }

work=$(mktemp -d /tmp/faultfs.XXXXXX)
chmod 0755 "$work"
mnt=$work/mnt
mkdir -p "$work/backing" "$mnt"
chmod 0777 "$work/backing"  # the mount's root: every user makes folders in it
pid=""

options=default_permissions,fsname=faultfs
as_user() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  options+=,allow_other  # root may; another user would need user_allow_other in /etc/fuse.conf
  user=updtest
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  as_user() {
    setpriv --reuid="$user" --regid="$user" --clear-groups \
      env HOME="$(getent passwd "$user" | cut -d: -f6)" "$@"
  }
fi

cleanup() {
  if mountpoint -q "$mnt"; then
    fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt"
  fi
  if [ -n "$pid" ]; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

"$faultfs" "$work/backing" "$mnt" -f -o "$options" 2>"$work/faultfs.log" &
pid=$!
for _ in $(seq 100); do mountpoint -q "$mnt" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if ! mountpoint -q "$mnt"; then
  echo "faultfs did not mount:"
  cat "$work/faultfs.log"
  exit 1
fi

rc=0
echo "--- native, on $mnt"
UPDATE_FAULT_FS="$mnt" "$native_tests" --gtest_filter="$filter" || rc=1

if [ -f "$win_dir/tests/core_tests.exe" ]; then
  # The prefix of the Windows core tests.
  prefix=$win_dir/wineprefix-core
  mkdir -p "$prefix"
  [ -z "${user:-}" ] || chown "$user:" "$prefix"
  wine_env=(env WINEPREFIX="$prefix" WINEDEBUG=-all LANG=C.UTF-8)
  [ -f "$prefix/system.reg" ] || as_user "${wine_env[@]}" wineboot -i >/dev/null 2>&1
  echo "--- Windows program under Wine, on Z:${mnt//\//\\}"
  as_user "${wine_env[@]}" UPDATE_FAULT_FS="Z:${mnt//\//\\}" wine "$win_dir/tests/core_tests.exe" \
    --gtest_filter="$filter" || rc=1
  as_user "${wine_env[@]}" wineserver -k 2>/dev/null
else
  echo "--- no $win_dir/tests/core_tests.exe: Windows run left out"
fi

echo "--- what faultfs failed"
grep '^faultfs:' "$work/faultfs.log"
exit $rc
