# Shared by the scripts that run Windows programs under Wine on a display of
# their own. Source it, then:
#   wine_env PREFIX        exports the Wine settings and WINESERVER
#   start_display          starts Xvfb on a display number it picks itself
#                          and exports DISPLAY
#   start_wineserver       makes the prefix when missing, gives it Wine's
#                          symbol font; keeps one server for the whole run
#   wine_window_settings WINE...
#                          the prefix's settings for tests on a bare display,
#                          made through the Wine command WINE...
#   winpath PATH           PATH as Windows sees it (Z:\...)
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

# Without a window manager Wine waits on every hidden window unless it draws
# the frames itself; tests start at 96 pixels per inch (the density tests
# change it themselves).
wine_window_settings() {  # wine_window_settings WINE...
  "$@" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  "$@" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  "$@" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }

stop_wine_env() {
  [ -n "$_server_started" ] && "$WINESERVER" -k 2>/dev/null
  if [ -n "$_xvfb_pid" ]; then
    kill "$_xvfb_pid" 2>/dev/null
    wait "$_xvfb_pid" 2>/dev/null
  fi
  return 0
}
