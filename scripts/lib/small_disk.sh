# A 2 MiB disk of our own, where a write meets a full disk (as root). Source
# it, then:
#   small_disk_mount    makes a folder under /tmp, mounts a tmpfs there that
#                       every user may write, and sets small_disk to it
#   small_disk_umount   takes it down again
small_disk=""

small_disk_mount() {
  small_disk=$(mktemp -d /tmp/update-small-disk.XXXXXX) || return 1
  chmod 0777 "$small_disk"
  if ! mount -t tmpfs -o size=2m,mode=0777 tmpfs "$small_disk"; then
    rmdir "$small_disk"
    small_disk=""
    return 1
  fi
}

small_disk_umount() {
  [ -n "$small_disk" ] || return 0
  umount "$small_disk" 2>/dev/null || umount -l "$small_disk" 2>/dev/null
  rmdir "$small_disk" 2>/dev/null
  small_disk=""
}
