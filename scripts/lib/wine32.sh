# The 32-bit Wine environment: an i386 Debian root whose programs run through
# qemu's user-mode emulator (this kernel runs no 32-bit code), with Debian's
# i386 Wine inside. Source it, then:
#
#   w32_usable           0 when this machine can run it; else prints one line
#                        saying why and returns 1
#   w32_setup            makes what is missing (each stage once, marked done
#                        by a file in $W32_HOME/stages), registers the
#                        emulator, mounts what the root needs; holds the lock
#                        until the calling script ends
#   w32_in_root [--user NAME] [VAR=VALUE...] COMMAND...
#                        runs a command in the root with a clean environment
#   w32_umount           unmounts what w32_setup mounted
#
# Everything lives in $W32_HOME (default /var/lib/update-wine32), which
# outlasts build trees and so caches the root between runs. Needs root.

W32_HOME=${UPDATE_WINE32_HOME:-/var/lib/update-wine32}
W32_ROOT=$W32_HOME/root
W32_QEMU=$W32_HOME/qemu/qemu-i386
W32_SUITE=bookworm
# Stages redo themselves when this list changes.
W32_PACKAGES=(
  wine wine32 libwine fonts-wine fonts-liberation
  libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1
  libxfixes3 libxxf86vm1
)
# i386 ELF executables, as qemu's own binfmt configuration names them.
W32_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
W32_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
W32_BINFMT=/proc/sys/fs/binfmt_misc

_w32_say() { echo "wine32: $*"; }

# The mirror the host's apt uses, so the root and the emulator come from the
# same place.
_w32_mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}' /etc/apt/sources.list)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

w32_usable() {
  if [ "$(id -u)" -ne 0 ]; then
    _w32_say "cannot run 32-bit programs here: needs root (for chroot, mounts and binfmt_misc)"
    return 1
  fi
  if ! grep -qw binfmt_misc /proc/filesystems 2>/dev/null && [ ! -e "$W32_BINFMT/register" ]; then
    _w32_say "cannot run 32-bit programs here: the kernel has no binfmt_misc"
    return 1
  fi
  return 0
}

_w32_done() { [ -f "$W32_HOME/stages/$1" ] && [ "$(cat "$W32_HOME/stages/$1")" = "${2:-done}" ]; }
_w32_mark() { mkdir -p "$W32_HOME/stages" && printf '%s\n' "${2:-done}" > "$W32_HOME/stages/$1"; }
_w32_unmark() { rm -f "$W32_HOME/stages/$1"; }

_w32_install_host_tools() {
  command -v debootstrap >/dev/null && return 0
  _w32_say "installing debootstrap on the host"
  local tries
  for tries in 1 2 3 4 5 6; do
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null 2>&1 && return 0
    # apt may be busy with another run; update once in case the lists are old.
    [ "$tries" -eq 1 ] && apt-get update -qq >/dev/null 2>&1
    sleep 10
  done
  command -v debootstrap >/dev/null
}

# qemu-i386 from bookworm-backports' qemu-user (bookworm's own is far too
# slow for Wine), fetched by an apt run with its own state: the host's apt
# sources and package database stay as they are.
_w32_qemu() {
  _w32_done qemu && [ -x "$W32_QEMU" ] && return 0
  _w32_say "fetching qemu-i386 from bookworm-backports"
  local dir=$W32_HOME/qemu
  rm -rf "$dir"
  mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/deb"
  echo "deb $(_w32_mirror) bookworm-backports main" > "$dir/apt/sources.list"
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
  _w32_mark qemu
}

# Registered on every run: the registration does not survive a reboot. The F
# flag opens the emulator now, so it also runs inside the root.
_w32_register() {
  if [ ! -e "$W32_BINFMT/register" ]; then
    mount -t binfmt_misc binfmt_misc "$W32_BINFMT" 2>/dev/null || {
      _w32_say "cannot run 32-bit programs here: binfmt_misc cannot be mounted"
      return 2
    }
  fi
  [ -e "$W32_BINFMT/qemu-i386" ] && echo -1 > "$W32_BINFMT/qemu-i386"
  printf ':qemu-i386:M::%s:%s:%s:F' "$W32_MAGIC" "$W32_MASK" "$W32_QEMU" > "$W32_BINFMT/register" 2>/dev/null || {
    _w32_say "cannot run 32-bit programs here: the emulator cannot be registered with binfmt_misc"
    return 2
  }
}

w32_umount() {
  local m
  # Whatever is mounted under the root (also what a test left), newest first:
  # a mount may hide an older one at or under the same place.
  for m in $(findmnt -rn -o TARGET | grep -E "^$W32_ROOT/" | tac); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  ! findmnt -rn -o TARGET | grep -qE "^$W32_ROOT/"
}

_w32_mount() {
  # Host /tmp as a shared mount, so mounts made later under it (a test's small
  # disk) show inside the root too.
  if ! mountpoint -q /tmp || [ "$(findmnt -n -o PROPAGATION /tmp)" != shared ]; then
    mountpoint -q /tmp || mount --bind /tmp /tmp || return 1
    mount --make-rshared /tmp || return 1
  fi
  # Each a slave: mounts reach the root from the host, never the other way,
  # so nothing done in the root (an unmount too) reaches the host.
  local source target
  for source in /proc /sys /dev /dev/pts /tmp; do
    target=$W32_ROOT$source
    mountpoint -q "$target" && continue
    if [ "$source" = /proc ]; then
      mount -t proc proc "$target" || return 1
    else
      mount --rbind "$source" "$target" && mount --make-rslave "$target" || return 1
    fi
  done
}

# An unfinished root is removed and made anew; never across a mount.
_w32_wipe_root() {
  w32_umount || { _w32_say "cannot unmount what is mounted under $W32_ROOT"; return 1; }
  rm -rf --one-file-system "$W32_ROOT"
}

_w32_debootstrap() {
  _w32_done root && return 0
  local mirror
  mirror=$(_w32_mirror)
  if ! _w32_done root-first; then
    _w32_say "making the i386 $W32_SUITE root in $W32_ROOT (first stage)"
    _w32_wipe_root || return 1
    mkdir -p "$W32_ROOT"
    debootstrap --arch=i386 --foreign --variant=minbase "$W32_SUITE" "$W32_ROOT" "$mirror" \
      >"$W32_HOME/debootstrap.log" 2>&1 || { tail -20 "$W32_HOME/debootstrap.log"; return 1; }
    _w32_mark root-first
  fi
  _w32_say "making the i386 root (second stage, emulated)"
  if ! chroot "$W32_ROOT" /debootstrap/debootstrap --second-stage >>"$W32_HOME/debootstrap.log" 2>&1; then
    tail -20 "$W32_HOME/debootstrap.log"
    _w32_unmark root-first  # the next run starts again from nothing
    return 1
  fi
  # No services start in the root.
  printf '#!/bin/sh\nexit 101\n' > "$W32_ROOT/usr/sbin/policy-rc.d"
  chmod 755 "$W32_ROOT/usr/sbin/policy-rc.d"
  echo "deb $mirror $W32_SUITE main" > "$W32_ROOT/etc/apt/sources.list"
  printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' \
    > "$W32_ROOT/etc/apt/apt.conf.d/90update-wine32"
  _w32_mark root
}

_w32_packages() {
  _w32_done packages "${W32_PACKAGES[*]}" && return 0
  _w32_say "installing Wine in the root (emulated): ${W32_PACKAGES[*]}"
  cp -L /etc/resolv.conf "$W32_ROOT/etc/resolv.conf" 2>/dev/null
  # An install cut short leaves packages to configure first.
  w32_in_root DEBIAN_FRONTEND=noninteractive dpkg --configure -a >"$W32_HOME/packages.log" 2>&1
  w32_in_root DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$W32_HOME/packages.log" 2>&1 &&
    w32_in_root DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${W32_PACKAGES[@]}" >>"$W32_HOME/packages.log" 2>&1 || {
      tail -20 "$W32_HOME/packages.log"
      return 1
    }
  w32_in_root apt-get clean
  _w32_mark packages "${W32_PACKAGES[*]}"
}

# A user in the root with the same ids as the host user NAME, so files it
# makes under the shared /tmp belong to the same user on both sides.
w32_user() {
  local name=$1 uid gid home
  uid=$(id -u "$name") && gid=$(id -g "$name") || return 1
  _w32_done "user-$name" "$uid:$gid" && return 0
  home=/home/$name
  sed -i "/^$name:/d" "$W32_ROOT/etc/passwd" "$W32_ROOT/etc/shadow" "$W32_ROOT/etc/group"
  echo "$name:x:$gid:" >> "$W32_ROOT/etc/group"
  echo "$name:x:$uid:$gid::$home:/bin/sh" >> "$W32_ROOT/etc/passwd"
  echo "$name:!:1::::::" >> "$W32_ROOT/etc/shadow"
  mkdir -p "$W32_ROOT$home"
  chown -R "$uid:$gid" "$W32_ROOT$home"
  _w32_mark "user-$name" "$uid:$gid"
}

_w32_lock() {
  mkdir -p "$W32_HOME"
  exec {_w32_lock_fd}>"$W32_HOME/lock"
  if ! flock -n "$_w32_lock_fd"; then
    _w32_say "waiting for another run to finish with $W32_HOME"
    flock "$_w32_lock_fd"
  fi
}

# Makes or repairs everything, each stage once; prints what it does. Returns 2
# when the machine cannot run 32-bit programs, 1 when setting up failed.
w32_setup() {
  w32_usable || return 2
  _w32_lock
  _w32_install_host_tools || { _w32_say "debootstrap could not be installed"; return 1; }
  _w32_qemu || { _w32_say "could not fetch qemu-i386"; return 1; }
  _w32_register || return 2
  _w32_debootstrap || { _w32_say "could not make the i386 root"; return 1; }
  _w32_mount || { _w32_say "could not mount /proc, /sys, /dev and /tmp in the root"; return 1; }
  _w32_packages || { _w32_say "could not install Wine in the root"; return 1; }
  return 0
}

# Runs COMMAND in the root with a clean environment; --user NAME runs it as
# that user (made in the root by w32_user), with its home.
w32_in_root() {
  local -a identity=()
  local home=/root
  if [ "${1:-}" = --user ]; then
    local uid gid
    uid=$(id -u "$2") && gid=$(id -g "$2") || return 1
    identity=(--userspec="$uid:$gid" --groups="$gid")
    home=/home/$2
    shift 2
  fi
  chroot "${identity[@]}" "$W32_ROOT" /usr/bin/env -i \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$home" LANG=C.UTF-8 "$@"
}

# PATH shows at the same place in the root (a bind mount that w32_umount
# undoes), so its Windows path (Z:\...) is the same on both sides.
w32_share() {  # w32_share PATH
  local path=$1
  case $path in /tmp | /tmp/*) return 0 ;; esac  # under /tmp already
  mountpoint -q "$W32_ROOT$path" && return 0
  mkdir -p "$W32_ROOT$path"
  mount --bind "$path" "$W32_ROOT$path" && mount --make-rslave "$W32_ROOT$path"
}

# After wine_env (scripts/lib/wine_env.sh): wine, wineboot and the wineserver
# run in the root from here on, in the current folder (shared with
# w32_share), with PREFIX, a path in the root, as the Wine prefix.
w32_route_wine() {  # w32_route_wine PREFIX
  _w32_prefix=$1
  mkdir -p "$W32_ROOT$1"
  export WINEPREFIX=$W32_ROOT$1  # where this side finds it
  WINESERVER=_w32_wineserver
  wine() { _w32_wine wine "$@"; }
  wineboot() { _w32_wine wineboot "$@"; }
}
_w32_wine() {
  w32_in_root WINEPREFIX="$_w32_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    ${DISPLAY:+DISPLAY="$DISPLAY"} /bin/sh -c 'cd "$1" 2>/dev/null; shift; exec "$@"' sh "$PWD" "$@"
}
# Its output goes nowhere: a server left running would hold a pipe open.
_w32_wineserver() { _w32_wine wineserver "$@" </dev/null >/dev/null 2>&1; }
