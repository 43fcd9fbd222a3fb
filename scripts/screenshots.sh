#!/usr/bin/env bash
# Takes screenshots of the window program in a Wine virtual desktop, so they
# look as on Windows: the ready state, the failure box and the done state, at
# 96, 120 and 144 pixels per inch.
#
#   scripts/screenshots.sh BUILD_DIR [OUT_DIR]
#
# BUILD_DIR is a win64 build folder; OUT_DIR defaults to BUILD_DIR/screenshots.
set -uo pipefail

build=$(cd "${1:?usage: scripts/screenshots.sh BUILD_DIR [OUT_DIR]}" && pwd) || exit 2
out=${2:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
exe="$build/shell/update.exe"
[ -f "$exe" ] || { echo "screenshots.sh: build update.exe first" >&2; exit 2; }
. "$(dirname "$0")/lib/wine_env.sh"
wine_env "$build/wineprefix-shots"
for tool in import xdotool; do
  command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is not installed" >&2; exit 2; }
done
start_display
start_wineserver

game="$WINEPREFIX/drive_c/Visakone"
desktop=800x600

# The desktop shows something besides its background colour.
desktop_busy() {
  local spread
  spread=$(import -window root -crop "$desktop+0+0" +repage -format '%[fx:standard_deviation]' info: 2>/dev/null)
  awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.02) }'
}
# start_program NAME: the program in its own virtual desktop, in the game
# folder; returns once a window shows.
start_program() {
  (cd "$game" && wine explorer "/desktop=$1,$desktop" 'C:\Visakone\update.exe' >/dev/null 2>&1 &)
  for _ in $(seq 1 60); do
    desktop_busy && break
    sleep 0.5
  done
  sleep 1.5  # let it finish drawing
}
shot() {
  import -window root -crop "$desktop+0+0" +repage "$out/$1.png"
  echo "screenshots.sh: $out/$1.png"
}
stop_program() {
  wine taskkill /f /im update.exe >/dev/null 2>&1
  sleep 1
}
fresh_game() {
  rm -rf "$game"
  mkdir -p "$game/Kysymys"
  cp "$exe" "$game/"
}

for dpi in 96 120 144; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1

  fresh_game
  printf 'historia.txt\r\nurheilu.txt\r\n' >"$game/update.pak"
  printf 'Kysymys 1\r\n' >"$game/historia.txt"
  printf 'Kysymys 2\r\n' >"$game/urheilu.txt"
  start_program "ready$dpi"
  shot "ready-${dpi}dpi"
  xdotool key Return
  sleep 1.5
  shot "done-${dpi}dpi"
  stop_program

  fresh_game  # no update.pak: the failure box comes first
  start_program "failure$dpi"
  shot "failure-${dpi}dpi"
  stop_program
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
