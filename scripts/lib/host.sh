# The host's own Wine (Wine 8 of Debian 12) as a Wine environment
# (wine_env.sh): no root, nothing to make or mount. Its prefixes live in
# $wine_prefixes, a folder the caller picks (a build folder), so that runs in
# other build folders never share a wineserver with this one.

. "$(dirname "${BASH_SOURCE[0]}")/test_user.sh"

WINE_ENV=host
WINE_ENV_ROOT=""
WINE_DENSITY_AT_START=""
WINE_LONG_RUN_FILES=""
WINE_CHECK_DELIVERIES=200

wine_env_setup() {
  local tool
  for tool in wine wineserver; do
    command -v "$tool" >/dev/null || { echo "host: $tool is not installed (scripts/setup)"; return 1; }
  done
}

wine_env_teardown() { :; }

wine_env_in() {  # wine_env_in [--user NAME] [VAR=VALUE...] COMMAND...
  local -a as=()
  local home=${HOME:-/root}
  if [ "${1:-}" = --user ]; then
    as=(run_as "$2")
    home=$(user_home "$2")
    shift 2
  fi
  "${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$home" LANG=C.UTF-8 \
    ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} "$@"
}

wine_env_user() { :; }
wine_env_share() { :; }

wine_env_prefix() {  # wine_env_prefix NAME [USER]
  printf '%s/wineprefix-%s%s' "${wine_prefixes:?}" "$1" "${2:+-$2}"
}
