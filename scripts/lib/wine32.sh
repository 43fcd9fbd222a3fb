# The 32-bit Wine environment: an i386 Debian bookworm root whose programs run
# through qemu's user-mode emulator (this kernel runs no 32-bit code), with
# Debian's i386 Wine 8 inside. Everything lives in $W32_HOME (default
# /var/lib/update-wine32), which outlasts build trees and so caches the root
# between runs. A Wine environment (wine_env.sh) built on debian_root.sh;
# source it, then:
#
#   wine_env_setup       makes what is missing, registers the emulator, mounts
#                        what the root needs; holds the lock until the calling
#                        script ends. Returns 2 when this machine cannot run
#                        it (said in one line), 1 when making it failed
#   wine_env_teardown    unmounts what setup mounted, takes the emulator's
#                        registration away and binfmt_misc too when setup
#                        mounted it: the host is left as it was found
#
# The emulator is registered under a name of its own, update-wine32, with the
# fix-binary flag, so it runs inside the root too. A host registration for
# i386 programs (qemu-i386 from qemu-user-binfmt, say) stays as it is; while
# ours is there the kernel tries it first, as the newer one.

. "$(dirname "${BASH_SOURCE[0]}")/debian_root.sh"

WINE_ENV=wine32
W32_HOME=${UPDATE_WINE32_HOME:-/var/lib/update-wine32}
W32_QEMU=$W32_HOME/qemu/qemu-i386
# Stages redo themselves when this list changes.
W32_PACKAGES=(
  wine wine32 libwine fonts-wine fonts-liberation
  libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1
  libxfixes3 libxxf86vm1
)
W32_BINFMT=/proc/sys/fs/binfmt_misc
W32_BINFMT_NAME=update-wine32
# i386 ELF executables, as qemu's own binfmt configuration names them.
W32_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
W32_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

WINE_DENSITY_AT_START=""
# Each file of a long run takes several times as long here: the GUI tests'
# long runs use fewer files (they still last seconds).
WINE_LONG_RUN_FILES=600
WINE_CHECK_DELIVERIES=40

droot_init wine32 "$W32_HOME" i386 bookworm "${W32_PACKAGES[@]}"
WINE_ENV_ROOT=$DROOT_ROOT
DROOT_FOREIGN=yes

_w32_usable() {
  droot_usable || return 1
  if ! grep -qw binfmt_misc /proc/filesystems 2>/dev/null && [ ! -e "$W32_BINFMT/register" ]; then
    droot_say "cannot run 32-bit programs here: the kernel has no binfmt_misc"
    return 1
  fi
}

# qemu-i386 from bookworm-backports' qemu-user (bookworm's own is far too
# slow for Wine), fetched by an apt run with its own state: the host's apt
# sources and package database stay as they are.
_w32_qemu() {
  _droot_done qemu && [ -x "$W32_QEMU" ] && return 0
  droot_say "fetching qemu-i386 from bookworm-backports"
  local dir=$W32_HOME/qemu
  rm -rf "$dir"
  mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/deb"
  echo "deb $(droot_mirror) bookworm-backports main" > "$dir/apt/sources.list"
  : > "$dir/apt/status"
  local -a apt=(apt-get -q -o "Dir::Etc::sourcelist=$dir/apt/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::State::status=$dir/apt/status"
    -o "Dir::Cache=$dir/apt/cache" -o APT::Sandbox::User=root)
  "${apt[@]}" update >"$dir/apt.log" 2>&1 || { cat "$dir/apt.log"; return 1; }
  (cd "$dir/deb" && "${apt[@]}" download qemu-user) >>"$dir/apt.log" 2>&1 || { cat "$dir/apt.log"; return 1; }
  dpkg-deb --fsys-tarfile "$dir"/deb/qemu-user_*.deb | tar -x -C "$dir/deb" ./usr/bin/qemu-i386 || return 1
  mv "$dir/deb/usr/bin/qemu-i386" "$W32_QEMU"
  rm -rf "$dir/deb" "$dir/apt/cache"
  "$W32_QEMU" --version | head -1 > "$dir/version"
  _droot_mark qemu
}

_w32_binfmt_mounted=""  # yes when this script mounted binfmt_misc

# Registered on every run and taken away at the end: a registration does not
# survive a reboot, and the host keeps none of ours.
_w32_register() {
  if [ ! -e "$W32_BINFMT/register" ]; then
    mount -t binfmt_misc binfmt_misc "$W32_BINFMT" 2>/dev/null || {
      droot_say "cannot run 32-bit programs here: binfmt_misc cannot be mounted"
      return 2
    }
    _w32_binfmt_mounted=yes
  fi
  # One left by a run that was killed points at the same emulator: replaced.
  [ -e "$W32_BINFMT/$W32_BINFMT_NAME" ] && echo -1 > "$W32_BINFMT/$W32_BINFMT_NAME"
  printf ':%s:M::%s:%s:%s:F' "$W32_BINFMT_NAME" "$W32_MAGIC" "$W32_MASK" "$W32_QEMU" \
    > "$W32_BINFMT/register" 2>/dev/null || {
    droot_say "cannot run 32-bit programs here: the emulator cannot be registered with binfmt_misc"
    return 2
  }
}

_w32_unregister() {
  [ -e "$W32_BINFMT/$W32_BINFMT_NAME" ] && echo -1 > "$W32_BINFMT/$W32_BINFMT_NAME"
  if [ -n "$_w32_binfmt_mounted" ]; then
    umount "$W32_BINFMT" 2>/dev/null
    _w32_binfmt_mounted=""
  fi
  return 0
}

wine_env_setup() {
  _w32_usable || return 2
  droot_lock
  _w32_qemu || { droot_say "could not fetch qemu-i386"; return 1; }
  _w32_register || return 2
  droot_make || return 1
}

wine_env_teardown() {
  droot_locked || return 0  # another run's mounts and registration stay
  droot_umount
  local rc=$?
  _w32_unregister
  return $rc
}
