# Windows programs under Wine, in one of three environments: the host's Wine
# (host.sh), the emulated 32-bit Wine of an i386 root (wine32.sh) or the
# Wine 10 of a Debian 13 root (wine10.sh). Source it, then:
#
#   wine_env_load NAME     sources the environment NAME (host, wine32, wine10)
#   wine_env_setup         makes the environment ready: 0, or 2 when this
#                          machine cannot run it (said in one line), 1 when
#                          making it failed; a root stays locked to this
#                          script until it ends
#   start_prefix PREFIX [USER]
#                          from now on in_prefix runs in PREFIX (a path in the
#                          environment) as USER (default: who runs this);
#                          makes the prefix when missing, gives it Wine's
#                          symbol font and keeps one wineserver for it
#   in_prefix COMMAND...   a command in the environment, in that prefix, with
#                          the Wine settings below, DISPLAY and wine_extra
#                          (more VAR=VALUE), in the current folder
#   stop_prefix            ends that prefix's wineserver and its programs
#   start_display          starts Xvfb on a display number it picks itself
#                          and exports DISPLAY
#   wine_window_settings   the prefix's settings for tests on a bare display
#   winpath PATH           PATH as Windows sees it (Z:\...)
#   stop_wine_env          stops what was started and takes the environment
#                          down; the caller's EXIT trap calls it
#
# Every environment defines the same names:
#   WINE_ENV               its name
#   WINE_ENV_ROOT          the folder that is its / on the host (empty: host)
#   WINE_DENSITY_AT_START  yes when its Wine fixes a process's pixels per inch
#                          when the process starts
#   WINE_LONG_RUN_FILES    the files of the GUI tests' long runs, when fewer
#                          than their 2000 (UPDATE_LONG_RUN_FILES)
#   WINE_CHECK_DELIVERIES  the random deliveries of the GUI test of /CHECK
#                          against /S (UPDATE_CHECK_DELIVERIES)
#   wine_env_setup, wine_env_teardown
#   wine_env_in [--user NAME] [VAR=VALUE...] COMMAND...
#                          a command in a clean environment, in the current
#                          folder
#   wine_env_user NAME     the host user NAME, with the same ids, in it
#   wine_env_share PATH    a host folder or mount point at the same path in it
#   wine_env_prefix NAME [USER]
#                          where the prefix NAME of USER lives in it; on the
#                          host under $wine_prefixes, which the caller sets
#
# For a script that calls wine itself, on the host only:
#   wine_env PREFIX        loads the host environment and exports the Wine
#                          settings and WINESERVER; start_wineserver then
#                          starts the prefix

_wine_lib=$(dirname "${BASH_SOURCE[0]}")
wine_prefixes=""
wine_extra=()
_wine_vars=()
_wine_user=""
_wine_serving=""
_xvfb_pid=""

wine_env_load() {  # wine_env_load host|wine32|wine10
  case ${1:-} in
    host | wine32 | wine10) . "$_wine_lib/$1.sh" ;;
    *) echo "unknown Wine environment: ${1:-} (host, wine32, wine10)" >&2; return 2 ;;
  esac
}

# The settings of every Wine process here.
_wine_settings() {  # _wine_settings PREFIX
  _wine_vars=(
    WINEPREFIX="$1"
    WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
    LANG=C.UTF-8                        # "ä" reaches Windows programs intact
  )
}

in_prefix() {
  wine_env_in ${_wine_user:+--user "$_wine_user"} "${_wine_vars[@]}" \
    ${DISPLAY:+DISPLAY="$DISPLAY"} "${wine_extra[@]}" "$@"
}

# Wine's output goes to files: a wineserver left in the background would hold
# a pipe open.
start_prefix() {  # start_prefix PREFIX [USER]
  local prefix=$1
  _wine_user=${2:-}
  _wine_settings "$prefix"
  mkdir -p "$WINE_ENV_ROOT$prefix" || return 1
  [ -z "$_wine_user" ] || chown "$_wine_user:" "$WINE_ENV_ROOT$prefix" || return 1
  if [ ! -f "$WINE_ENV_ROOT$prefix/system.reg" ]; then
    echo "$WINE_ENV: making the Wine prefix $prefix (once)"
    local start=$SECONDS out
    out=$(mktemp) || return 1
    in_prefix wineboot -i >"$out" 2>&1 </dev/null || true
    in_prefix wineserver -w >/dev/null 2>&1 </dev/null || true  # wineboot's server goes, ours stays
    if [ ! -f "$WINE_ENV_ROOT$prefix/system.reg" ]; then
      cat "$out"
      rm -f "$out"
      return 1
    fi
    rm -f "$out"
    echo "$WINE_ENV: prefix made in $((SECONDS - start)) s"
  fi
  _link_wine_fonts "$WINE_ENV_ROOT$prefix"
  in_prefix wineserver -p >/dev/null 2>&1 </dev/null || true  # one serving it already is fine
  _wine_serving=yes
}

stop_prefix() {
  [ -n "$_wine_serving" ] || return 0
  in_prefix wineserver -k >/dev/null 2>&1 </dev/null || true
  _wine_serving=""
}

# Debian's Wine looks for its own fonts under "Z:\usr\share\wine\../fonts",
# a name Windows paths cannot hold, so it never loads them. Without Marlett
# the title bar buttons draw as letters ("0 1 r"). Wine reads every font in
# the prefix's Fonts folder, so Marlett goes there.
_link_wine_fonts() {  # _link_wine_fonts PREFIX_ON_THE_HOST
  local font=/usr/share/wine/fonts/marlett.ttf
  if [ -f "$WINE_ENV_ROOT$font" ]; then
    mkdir -p "$1/drive_c/windows/Fonts"
    ln -sf "$font" "$1/drive_c/windows/Fonts/"
  else
    echo "$WINE_ENV: $font is missing (package fonts-wine)" >&2
  fi
}

start_display() {
  command -v Xvfb >/dev/null || { echo "$(basename "$0"): Xvfb is not installed" >&2; exit 2; }
  # Xvfb takes the first free display number and writes it once it serves.
  local number
  number=$(mktemp) || exit 2
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  _xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$number" ] && break
    kill -0 "$_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  local display
  display=$(head -n 1 "$number")
  rm -f "$number"
  [ -n "$display" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 2; }
  export DISPLAY=":$display"
}

# Without a window manager Wine waits on every hidden window unless it draws
# the frames itself; tests start at 96 pixels per inch (the density tests
# change it themselves).
wine_window_settings() {
  in_prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  in_prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  in_prefix wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }

stop_wine_env() {
  stop_prefix
  if [ -n "$_xvfb_pid" ]; then
    kill "$_xvfb_pid" 2>/dev/null
    wait "$_xvfb_pid" 2>/dev/null
    _xvfb_pid=""
  fi
  [ -z "${WINE_ENV:-}" ] || wine_env_teardown || true
  return 0
}

wine_env() {  # wine_env PREFIX
  wine_env_load host
  wine_env_setup || exit 2
  _wine_settings "$1"
  export "${_wine_vars[@]}"
  export WINESERVER
  WINESERVER=$(command -v wineserver)
  unset WAYLAND_DISPLAY
  trap stop_wine_env EXIT
}

start_wineserver() { start_prefix "$WINEPREFIX"; }
