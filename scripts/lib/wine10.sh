# The Wine 10 environment: an amd64 Debian trixie root with Debian's Wine 10
# inside, run natively through chroot. Everything lives in $W10_HOME (default
# /var/lib/update-wine10), which outlasts build trees and so caches the root
# between runs. A Wine environment (wine_env.sh) built on debian_root.sh;
# source it, then:
#
#   wine_env_setup       makes what is missing and mounts what the root
#                        needs; holds the lock until the calling script ends.
#                        Returns 2 when this machine cannot run it (said in
#                        one line), 1 when making it failed
#   wine_env_teardown    unmounts what setup mounted

. "$(dirname "${BASH_SOURCE[0]}")/debian_root.sh"

WINE_ENV=wine10
W10_HOME=${UPDATE_WINE10_HOME:-/var/lib/update-wine10}
# Stages redo themselves when this list changes. The X client libraries are
# ones Wine loads at run time; fonts-liberation stands in for "MS Sans Serif"
# as on the host.
W10_PACKAGES=(
  wine wine64 libwine fonts-wine fonts-liberation
  libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1
  libxfixes3 libxxf86vm1
)

# Wine 10 fixes a process's density when it starts (see scripts/wine_tests).
WINE_DENSITY_AT_START=yes
WINE_LONG_RUN_FILES=""
WINE_CHECK_DELIVERIES=150

droot_init wine10 "$W10_HOME" amd64 trixie "${W10_PACKAGES[@]}"
WINE_ENV_ROOT=$DROOT_ROOT

wine_env_setup() {
  if [ "$(uname -m)" != x86_64 ]; then
    droot_say "cannot run here: an amd64 root needs an x86_64 kernel"
    return 2
  fi
  droot_usable || return 2
  droot_lock
  droot_make || return 1
}

wine_env_teardown() {
  droot_locked || return 0  # another run's mounts stay
  droot_umount
}
