# The command line of scripts/wine32_env and scripts/wine10_env, after one of
# wine32.sh or wine10.sh was sourced:
#
#   setup    makes or repairs the root (each missing stage), prints the
#            versions of its packages, then takes its mounts down again
#   umount   unmounts what a run that was killed left mounted
#   status   says what is made and what is mounted
#   shell    a shell in the root
#
# Exits 77 when this machine cannot run it (said in one line), 1 when making
# it failed.

wine_root_cli() {
  case "${1:-setup}" in
    setup)
      local start=$SECONDS rc
      wine_env_setup
      rc=$?
      [ "$rc" -ne 0 ] || droot_versions
      wine_env_teardown
      case $rc in 0) ;; 2) exit 77 ;; *) exit 1 ;; esac
      droot_say "ready in $DROOT_ROOT ($((SECONDS - start)) s)"
      ;;
    umount)
      droot_lock
      wine_env_teardown
      ;;
    status)
      echo "home: $DROOT_HOME"
      local stage
      for stage in "$DROOT_HOME"/stages/*; do
        [ -e "$stage" ] && echo "done: $(basename "$stage")"
      done
      [ -f "$DROOT_HOME/qemu/version" ] && cat "$DROOT_HOME/qemu/version"
      [ -x "$DROOT_ROOT/usr/bin/wine" ] &&
        echo "wine: $(droot_in dpkg-query -W -f='${Version}' wine 2>/dev/null)"
      findmnt -rn -o TARGET | grep -E "^$DROOT_ROOT/" | sed 's/^/mounted: /'
      exit 0
      ;;
    shell)
      trap wine_env_teardown EXIT
      wine_env_setup || exit 1
      droot_in TERM="${TERM:-dumb}" /bin/bash
      ;;
    *)
      echo "usage: $(basename "$0") [setup|umount|status|shell]" >&2
      exit 2
      ;;
  esac
}
