#!/usr/bin/env bash
# How long update.exe's process lives on under Wine after its window has gone,
# against a minimal window program (bench/minimal_window.cpp) measured the
# same way. Figures in docs/performance.md.
#
#   scripts/exit_timing.sh [BUILD_DIR [ROUNDS]]
#
# BUILD_DIR is a win64 build folder (default build/win64), ROUNDS defaults to 5.
# Three set-ups on one virtual X display:
#   bare       no window manager, Wine's default (managed) top-level windows
#   wm         the same with a window manager (twm) running
#   unmanaged  no window manager, Wine's X11 driver at Managed=N (as the GUI
#              tests run)
# In each, two ways of timing:
#   in Wine     bench/exit_timing.cpp starts each program, ends it, and times
#               from the window hidden to the process handle signalled
#               (update.exe ended by closing and by "Valmis");
#   from Linux  this script starts `wine PROGRAM`, exit_timing.exe closes the
#               window and prints the time it was hidden, and the script takes
#               the time `wine` returns; with the persistent wineserver, and
#               again with none kept (each start brings its own server). Wine's
#               "wait timed out" notes of each closed program are counted.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd) || exit 2
rounds=${2:-5}

bash "$root/scripts/setup"
cmake --build "$build" --target update minimal_window exit_timing >/dev/null || exit 1
timer="$build/bench/exit_timing.exe"
minimal="$build/bench/minimal_window.exe"
update="$build/shell/update.exe"

. "$root/scripts/lib/wine_env.sh"
wine_env "$build/wineprefix-exit"
start_display
start_wineserver
export WINEDEBUG=-all

work=$(mktemp -d)
twm_pid=""
cleanup() {
  [ -n "$twm_pid" ] && kill "$twm_pid" 2>/dev/null
  rm -rf "$work"
  stop_wine_env
}
trap cleanup EXIT

# A game folder with a one-file delivery and a copy of update.exe.
game="$work/game"
make_game() {
  rm -rf "$game"
  mkdir -p "$game/Kysymys"
  printf 'a.txt\r\n' > "$game/update.pak"
  printf 'A' > "$game/a.txt"
  cp "$update" "$game/update.exe"
}

median() { sort -n | awk '{v[NR] = $1} END {if (NR) printf "%.0f", v[int((NR + 1) / 2)]; else printf "-"}'; }

# One run from the Linux side: prints "ms timeouts", the ms from the window
# hidden to `wine` returning and the count of Wine's wait timeouts.
linux_run() {  # EXE CLASS FOLDER
  local pid hidden returned
  (cd "$3" && WINEDEBUG=-all,fixme+event exec wine "$1" 2>"$work/notes") &
  pid=$!
  hidden=$(wine "$timer" close "$2" | tr -d '\r' | sed -n 's/^hidden //p')
  wait "$pid"
  returned=$(date +%s.%N)
  [ -n "$hidden" ] || { echo "- -"; return; }
  awk -v a="$hidden" -v b="$returned" -v n="$(grep -c 'wait_for_withdrawn_state.*timed out' "$work/notes")" \
    'BEGIN {printf "%.0f %d\n", (b - a) * 1000, n}'
}

linux_rounds() {  # LABEL
  local i m u
  : > "$work/minimal"
  : > "$work/update"
  for i in $(seq 1 "$rounds"); do
    linux_run "$minimal" MinimalWindow "$work" >> "$work/minimal"
    make_game
    linux_run "$game/update.exe" TForm1 "$game" >> "$work/update"
  done
  m=$(cut -d' ' -f1 "$work/minimal" | median)
  u=$(cut -d' ' -f1 "$work/update" | median)
  echo "  from Linux, $1: hidden -> wine returned, median ms: minimal $m, update close $u" \
    "(rounds: minimal $(cut -d' ' -f1 "$work/minimal" | tr '\n' ' ')| update $(cut -d' ' -f1 "$work/update" | tr '\n' ' '))"
  echo "    Wine's wait timeouts per run: minimal $(cut -d' ' -f2 "$work/minimal" | sort -u | tr '\n' ' ')," \
    "update $(cut -d' ' -f2 "$work/update" | sort -u | tr '\n' ' ')"
}

setup() {  # NAME
  echo "== $1"
  echo "  in Wine, $rounds rounds:"
  wine "$timer" rounds "$(winpath "$minimal")" "$(winpath "$update")" "$rounds" | tr -d '\r' |
    grep 'rounds:' | sed 's/^/    /'
  linux_rounds "persistent wineserver"
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
  linux_rounds "no wineserver kept"
  "$WINESERVER" -w 2>/dev/null
  "$WINESERVER" -p || true
}

x11_key='HKCU\Software\Wine\X11 Driver'
wine reg delete "$x11_key" /v Managed /f >/dev/null 2>&1
setup "bare: no window manager, managed windows"

cat > "$work/twmrc" <<'EOF'
RandomPlacement
UsePPosition "on"
EOF
twm -f "$work/twmrc" >/dev/null 2>&1 &
twm_pid=$!
sleep 1
setup "wm: twm running, managed windows"
kill "$twm_pid" 2>/dev/null
wait "$twm_pid" 2>/dev/null
twm_pid=""

wine reg add "$x11_key" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
setup "unmanaged: no window manager, Managed=N"
wine reg delete "$x11_key" /v Managed /f >/dev/null 2>&1
