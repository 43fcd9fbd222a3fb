# A Debian root in a folder of its own, made by debootstrap, kept between runs
# and used through chroot: what the Wine environments (wine32.sh, wine10.sh)
# have in common. Source it, then call droot_init once:
#
#   droot_init NAME HOME ARCH SUITE PACKAGE...
#                        the root $HOME/root of Debian SUITE for ARCH, with
#                        PACKAGE... installed; NAME begins what it prints
#   droot_usable         0 when this machine can make and enter it; else
#                        prints one line saying why and returns 1
#   droot_lock           takes $DROOT_HOME/lock until the calling script ends
#                        (waiting, with a line saying so, while another holds
#                        it); droot_locked says whether it was taken
#   droot_make           makes what is missing: the root, its packages; each
#                        stage once, marked done by a file in $DROOT_HOME/stages
#   droot_mount          mounts /proc, /sys, /dev, /dev/pts and /tmp in the root
#   droot_umount         unmounts everything under the root
#   droot_in [--user NAME] [VAR=VALUE...] COMMAND...
#                        runs a command in the root with a clean environment
#   droot_user NAME      a user in the root with NAME's ids on the host
#   droot_share PATH     PATH (a folder or a mount point) at the same place in
#                        the root
#   droot_versions       prints the installed versions of PACKAGE...
#
# It also gives a root the Wine environment's functions (wine_env.sh):
# wine_env_in, wine_env_user, wine_env_share and wine_env_prefix.
#
# The host's mounts stay as they are: every mount is made under the root, as
# a slave of the host's (the host's new mounts can reach it, nothing done in
# the root reaches the host), and droot_umount takes them all down. Needs
# root. DROOT_FOREIGN=yes (set before droot_make) makes a root for an
# architecture the host runs only through an emulator already registered.

DROOT_NAME=""
DROOT_HOME=""
DROOT_ROOT=""
DROOT_ARCH=""
DROOT_SUITE=""
DROOT_PACKAGES=()
DROOT_FOREIGN=""

droot_init() {
  DROOT_NAME=$1
  DROOT_HOME=$2
  DROOT_ROOT=$2/root
  DROOT_ARCH=$3
  DROOT_SUITE=$4
  shift 4
  DROOT_PACKAGES=("$@")
}

droot_say() { echo "$DROOT_NAME: $*"; }

# The mirror the host's apt uses, so the root comes from the same place.
droot_mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}' /etc/apt/sources.list)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

droot_usable() {
  if [ "$(id -u)" -ne 0 ]; then
    droot_say "cannot run here: needs root (for chroot and mounts)"
    return 1
  fi
  command -v chroot >/dev/null || { droot_say "cannot run here: no chroot"; return 1; }
  return 0
}

_droot_done() { [ -f "$DROOT_HOME/stages/$1" ] && [ "$(cat "$DROOT_HOME/stages/$1")" = "${2:-done}" ]; }
_droot_mark() { mkdir -p "$DROOT_HOME/stages" && printf '%s\n' "${2:-done}" > "$DROOT_HOME/stages/$1"; }
_droot_unmark() { rm -f "$DROOT_HOME/stages/$1"; }

_droot_lock_fd=""
droot_lock() {
  mkdir -p "$DROOT_HOME"
  exec {_droot_lock_fd}>"$DROOT_HOME/lock"
  if ! flock -n "$_droot_lock_fd"; then
    droot_say "waiting for another run to finish with $DROOT_HOME"
    flock "$_droot_lock_fd"
  fi
}
# Whether this script holds the lock: only then may it take mounts down.
droot_locked() { [ -n "$_droot_lock_fd" ]; }

_droot_host_tools() {
  command -v debootstrap >/dev/null && return 0
  droot_say "installing debootstrap on the host"
  local tries
  for tries in 1 2 3 4 5 6; do
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null 2>&1 && return 0
    # apt may be busy with another run; update once in case the lists are old.
    [ "$tries" -eq 1 ] && apt-get update -qq >/dev/null 2>&1
    sleep 10
  done
  command -v debootstrap >/dev/null
}

droot_umount() {
  local m
  # Whatever is mounted under the root (also what a test left), newest first:
  # a mount may hide an older one at or under the same place.
  for m in $(findmnt -rn -o TARGET | grep -E "^$DROOT_ROOT/" | tac); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  ! findmnt -rn -o TARGET | grep -qE "^$DROOT_ROOT/"
}

droot_mount() {
  local source target
  for source in /proc /sys /dev /dev/pts /tmp; do
    target=$DROOT_ROOT$source
    mountpoint -q "$target" && continue
    if [ "$source" = /proc ]; then
      mount -t proc proc "$target" || return 1
    else
      mount --rbind "$source" "$target" && mount --make-rslave "$target" || return 1
    fi
  done
}

# A mount point made on the host after droot_mount (a small disk, a FUSE
# mount under /tmp) or a folder elsewhere shows at the same place in the root,
# so its Windows path (Z:\...) is the same on both sides.
droot_share() {  # droot_share PATH
  local path=$1
  mountpoint -q "$DROOT_ROOT$path" && return 0
  if [ ! -d "$DROOT_ROOT$path" ]; then
    # Under /tmp the folder is already there through the root's /tmp.
    mkdir -p "$DROOT_ROOT$path" || return 1
  fi
  case $path in
    /tmp/*) mountpoint -q "$path" || return 0 ;;  # a plain folder: seen already
  esac
  mount --bind "$path" "$DROOT_ROOT$path" && mount --make-rslave "$DROOT_ROOT$path"
}

# An unfinished root is removed and made anew; never across a mount.
_droot_wipe() {
  droot_umount || { droot_say "cannot unmount what is mounted under $DROOT_ROOT"; return 1; }
  rm -rf --one-file-system "$DROOT_ROOT"
}

_droot_debootstrap() {
  local mirror log=$DROOT_HOME/debootstrap.log
  mirror=$(droot_mirror)
  # Two stages, so that dpkg skips its fsync of every file in between: this
  # root is made once and thrown away when a stage breaks, and the stages
  # sync once before they count as done. Spares the disk a machine's other
  # work shares with it.
  if ! _droot_done root-first; then
    droot_say "making the $DROOT_ARCH $DROOT_SUITE root in $DROOT_ROOT (first stage)"
    _droot_wipe || return 1
    mkdir -p "$DROOT_ROOT"
    debootstrap --arch="$DROOT_ARCH" --foreign --variant=minbase "$DROOT_SUITE" "$DROOT_ROOT" \
      "$mirror" >"$log" 2>&1 || { tail -20 "$log"; return 1; }
    mkdir -p "$DROOT_ROOT/etc/dpkg/dpkg.cfg.d"
    echo force-unsafe-io > "$DROOT_ROOT/etc/dpkg/dpkg.cfg.d/90update-root"
    sync -f "$DROOT_ROOT"
    _droot_mark root-first
  fi
  local how=""
  [ -z "$DROOT_FOREIGN" ] || how=", emulated"
  droot_say "making the $DROOT_ARCH root (second stage$how)"
  if ! chroot "$DROOT_ROOT" /debootstrap/debootstrap --second-stage >>"$log" 2>&1; then
    tail -20 "$log"
    _droot_unmark root-first  # the next run starts again from nothing
    return 1
  fi
  # No services start in the root.
  printf '#!/bin/sh\nexit 101\n' > "$DROOT_ROOT/usr/sbin/policy-rc.d"
  chmod 755 "$DROOT_ROOT/usr/sbin/policy-rc.d"
  echo "deb $mirror $DROOT_SUITE main" > "$DROOT_ROOT/etc/apt/sources.list"
  printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' \
    > "$DROOT_ROOT/etc/apt/apt.conf.d/90update-root"
  sync -f "$DROOT_ROOT"
  _droot_mark root
}

# Needs the root's mounts (droot_mount).
_droot_packages() {
  _droot_done packages "${DROOT_PACKAGES[*]}" && return 0
  local log=$DROOT_HOME/packages.log
  droot_say "installing in the root: ${DROOT_PACKAGES[*]}"
  cp -L /etc/resolv.conf "$DROOT_ROOT/etc/resolv.conf" 2>/dev/null
  # An install cut short leaves packages to configure first.
  droot_in DEBIAN_FRONTEND=noninteractive dpkg --configure -a >"$log" 2>&1
  droot_in DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$log" 2>&1 &&
    droot_in DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${DROOT_PACKAGES[@]}" >>"$log" 2>&1 || {
      tail -20 "$log"
      return 1
    }
  droot_in apt-get clean
  sync -f "$DROOT_ROOT"
  _droot_mark packages "${DROOT_PACKAGES[*]}"
  droot_versions
}

droot_versions() {
  droot_in dpkg-query -W "${DROOT_PACKAGES[@]}" | sed "s/^/$DROOT_NAME: installed: /"
}

# Makes what is missing and mounts what the root needs; prints each stage it
# does with its time. Returns 1 when a stage failed.
droot_make() {
  local start=$SECONDS
  _droot_host_tools || { droot_say "debootstrap could not be installed"; return 1; }
  if ! _droot_done root; then
    _droot_debootstrap || { droot_say "could not make the root"; return 1; }
    droot_say "root made in $((SECONDS - start)) s"
  fi
  droot_mount || { droot_say "could not mount /proc, /sys, /dev and /tmp in the root"; return 1; }
  start=$SECONDS
  if ! _droot_done packages "${DROOT_PACKAGES[*]}"; then
    _droot_packages || { droot_say "could not install the packages in the root"; return 1; }
    droot_say "packages installed in $((SECONDS - start)) s"
  fi
}

# A user in the root with the same ids as the host user NAME, so files it
# makes under the shared /tmp belong to the same user on both sides.
droot_user() {
  local name=$1 uid gid home
  uid=$(id -u "$name") && gid=$(id -g "$name") || return 1
  _droot_done "user-$name" "$uid:$gid" && return 0
  home=/home/$name
  sed -i "/^$name:/d" "$DROOT_ROOT/etc/passwd" "$DROOT_ROOT/etc/shadow" "$DROOT_ROOT/etc/group"
  echo "$name:x:$gid:" >> "$DROOT_ROOT/etc/group"
  echo "$name:x:$uid:$gid::$home:/bin/sh" >> "$DROOT_ROOT/etc/passwd"
  echo "$name:!:1::::::" >> "$DROOT_ROOT/etc/shadow"
  mkdir -p "$DROOT_ROOT$home"
  chown -R "$uid:$gid" "$DROOT_ROOT$home"
  _droot_mark "user-$name" "$uid:$gid"
}

# Runs COMMAND in the root with a clean environment; --user NAME runs it as
# that user (made in the root by droot_user), with its home.
droot_in() {
  local -a identity=()
  local home=/root
  if [ "${1:-}" = --user ]; then
    local uid gid
    uid=$(id -u "$2") && gid=$(id -g "$2") || return 1
    identity=(--userspec="$uid:$gid" --groups="$gid")
    home=/home/$2
    shift 2
  fi
  chroot "${identity[@]}" "$DROOT_ROOT" /usr/bin/env -i \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$home" LANG=C.UTF-8 "$@"
}

# The Wine environment's side of a root (wine_env.sh): commands run in the
# root, in the current folder when the root sees it.
wine_env_in() {  # wine_env_in [--user NAME] [VAR=VALUE...] COMMAND...
  local -a user=() vars=()
  if [ "${1:-}" = --user ]; then
    user=(--user "$2")
    shift 2
  fi
  while [ $# -gt 0 ] && [[ $1 == [A-Za-z_]*=* ]]; do
    vars+=("$1")
    shift
  done
  droot_in "${user[@]}" "${vars[@]}" /bin/sh -c 'cd "$1" 2>/dev/null; shift; exec "$@"' sh "$PWD" "$@"
}
wine_env_user() { droot_user "$1"; }
wine_env_share() { droot_share "$1"; }
wine_env_prefix() {  # wine_env_prefix NAME [USER]
  if [ -n "${2:-}" ]; then
    printf '/home/%s/wineprefix-%s' "$2" "$1"
  else
    printf '/root/wineprefix-%s' "$1"
  fi
}
