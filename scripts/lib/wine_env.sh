# Shared by the scripts that run Windows programs under Wine on a display of
# their own. Source it, then:
#   wine_env PREFIX        exports the Wine settings and WINESERVER
#   start_display FIRST LAST
#                          starts Xvfb on a free display number in that range
#   start_wineserver       makes the prefix when missing, gives it Wine's
#                          symbol font; keeps one server for the whole run
# stop_wine_env stops what was started; it is set as the EXIT trap.

wine_env() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
  export LANG=C.UTF-8                         # "ä" reaches Windows programs intact
  unset WAYLAND_DISPLAY
  # Some packagings keep wineserver out of PATH.
  local server candidate
  server=$(command -v wineserver)
  for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    [ -z "$server" ] && [ -x "$candidate" ] && server=$candidate
  done
  [ -n "$server" ] || { echo "$(basename "$0"): wineserver is not installed" >&2; exit 2; }
  command -v wine >/dev/null || { echo "$(basename "$0"): wine is not installed" >&2; exit 2; }
  export WINESERVER=$server
  trap stop_wine_env EXIT
}

_xvfb_pid=""
_server_started=""

start_display() {
  command -v Xvfb >/dev/null || { echo "$(basename "$0"): Xvfb is not installed" >&2; exit 2; }
  local n display=""
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=$n
      break
    fi
  done
  [ -n "$display" ] || { echo "$(basename "$0"): no free X display" >&2; exit 2; }
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  _xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
}

start_wineserver() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "$(basename "$0"): making the Wine prefix $WINEPREFIX (once)"
    wineboot -i >/dev/null 2>&1
    "$WINESERVER" -w  # let wineboot's server go, so ours can stay
  fi
  link_wine_fonts
  "$WINESERVER" -p || true  # one serving this prefix already is fine
  _server_started=yes
}

# Debian's Wine looks for its own fonts under "Z:\usr\share\wine\../fonts",
# a name Windows paths cannot hold, so it never loads them. Without Marlett
# the title bar buttons draw as letters ("0 1 r"). Wine reads every font in
# the prefix's Fonts folder, so Marlett goes there.
link_wine_fonts() {
  local font=/usr/share/wine/fonts/marlett.ttf
  if [ -f "$font" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  else
    echo "$(basename "$0"): $font is missing (package fonts-wine)" >&2
  fi
}

stop_wine_env() {
  [ -n "$_server_started" ] && "$WINESERVER" -k 2>/dev/null
  if [ -n "$_xvfb_pid" ]; then
    kill "$_xvfb_pid" 2>/dev/null
    wait "$_xvfb_pid" 2>/dev/null
  fi
  return 0
}
