# faultfs, the native build's FUSE file system that fails chosen calls,
# mounted for a test run. Source it, then:
#
#   faultfs_start FAULTFS_BINARY
#                  mounts a new, empty faultfs at $faultfs_mnt (a folder
#                  under /tmp that every user may write in; allow_other when
#                  root); returns 1 with faultfs's own output when it did not
#                  mount
#   faultfs_report prints what faultfs failed so far
#   faultfs_stop   unmounts it, ends faultfs and removes its folders
#
# The caller sets its EXIT trap to call faultfs_stop.

faultfs_dir=""
faultfs_mnt=""
_faultfs_pid=""

faultfs_start() {
  local options=default_permissions,fsname=faultfs
  # Root may; another user would need user_allow_other in /etc/fuse.conf.
  [ "$(id -u)" -eq 0 ] && options+=,allow_other
  faultfs_dir=$(mktemp -d /tmp/faultfs.XXXXXX) || return 1
  chmod 0755 "$faultfs_dir"
  faultfs_mnt=$faultfs_dir/mnt
  mkdir -p "$faultfs_dir/backing" "$faultfs_mnt"
  chmod 0777 "$faultfs_dir/backing"  # the mount's root: every user makes folders in it
  "$1" "$faultfs_dir/backing" "$faultfs_mnt" -f -o "$options" 2>"$faultfs_dir/faultfs.log" &
  _faultfs_pid=$!
  for _ in $(seq 100); do
    mountpoint -q "$faultfs_mnt" && return 0
    kill -0 "$_faultfs_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "faultfs did not mount:"
  cat "$faultfs_dir/faultfs.log"
  return 1
}

faultfs_report() {
  [ -n "$faultfs_dir" ] && grep '^faultfs:' "$faultfs_dir/faultfs.log"
  return 0
}

faultfs_stop() {
  [ -n "$faultfs_dir" ] || return 0
  if mountpoint -q "$faultfs_mnt"; then
    fusermount3 -u "$faultfs_mnt" 2>/dev/null || umount -l "$faultfs_mnt"
  fi
  if [ -n "$_faultfs_pid" ]; then
    for _ in $(seq 50); do kill -0 "$_faultfs_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$_faultfs_pid" 2>/dev/null
    wait "$_faultfs_pid" 2>/dev/null
  fi
  mountpoint -q "$faultfs_mnt" || rm -rf --one-file-system "$faultfs_dir"
  faultfs_dir=""
  faultfs_mnt=""
  _faultfs_pid=""
}
