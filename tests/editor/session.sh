#!/usr/bin/env bash
# kveditor as a person works it, on an X server of its own, with xdotool's pointer and keys:
# the example design opened; a component renamed through its context menu (right click, Rename,
# a new title typed, Enter); two linked components selected (click, Shift+click) and made into a
# module (Ctrl+M); the design saved with Save As (Ctrl+S, a new name typed in the file dialog,
# which starts in the folder of the design); the window closed. The saved file must be the example
# with the new title and the new module holding the two components, every other component and
# every connection as before; made into a plug-in with kvmkplugin's defaults, it must play notes
# in kvhost.
#
# Under emulation the editor answers seconds late, so every step waits on the screen (a picture
# that changed and settled, a menu, a window) with a generous time-out, never a fixed sleep.
# Screenshots of every step are kept in the work folder.
#
#   session.sh KVEDITOR PROBE KVMKDESIGN KVMKPLUGIN PLUGIN_LIBRARY KVHOST WORKDIR
set -u
editor=$1 probe=$2 mkdesign=$3 mkplugin=$4 library=$5 host=$6 work=$7
step_timeout=90  # seconds for each wait
W=900 H=650      # the editor's window; the screen is larger, so all of it can be read

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
log() { echo "session: $*"; }
fail() {
  echo "session: FAILED: $*" >&2
  [ -n "${DISPLAY:-}" ] && "$probe" shot "$work/failed.png" 2>/dev/null && echo "session: the screen is in $work/failed.png" >&2
  [ -s "$work/kveditor.err" ] && sed 's/^/kveditor: /' "$work/kveditor.err" | tail -n 20 >&2
  exit 1
}
shots=0
shot() { shots=$((shots + 1)); "$probe" shot "$work/$(printf %02d $shots)-$1.png" || true; }

# ---- an X server of our own, larger than the window
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "session: Xvfb or xdotool is missing (tools/setup.sh installs them)"; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
editor_pid=
cleanup() {
  [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 1200); do  # a minute: a loaded machine may start Xvfb late
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# ---- the example design, and where the editor shows its components
"$mkdesign" --out "$work/example.bin" >/dev/null || fail "kvmkdesign failed"
"$probe" layout "$work/example.bin" $W $H >"$work/layout.txt" || fail "the example's layout could not be worked out"
# comp INDEX TYPE X Y TITLE: the point to click on, in the window.
point() { awk -v i="$1" '$1 == "comp" && $2 == i { print $4, $5 }' "$work/layout.txt"; }
name() { awk -v i="$1" '$1 == "comp" && $2 == i { t = $0; sub(/^comp [^ ]+ [^ ]+ [^ ]+ [^ ]+ ?/, "", t); print $3 ":" t }' "$work/layout.txt"; }
index_titled() { awk -v t="$1" '$1 == "comp" && $6 == t && NF == 6 { print $2; exit }' "$work/layout.txt"; }
title_room() { awk -v i="$1" '$1 == "title" && $2 == i { print $3, $4, $5, $6 }' "$work/layout.txt"; }
feeding() { awk -v i="$1" '$1 == "link" && $3 == i { print $2; exit }' "$work/layout.txt"; }
# To rename: the MIDI input. To make a module of: the component that feeds the Left output and
# the one that feeds it.
renamed=$(index_titled MIDI)
B=$(feeding "$(index_titled Left)")
A=$(feeding "$B")
[ -n "$renamed" ] && [ -n "$A" ] && [ -n "$B" ] || fail "the example has no MIDI input or nothing feeding its Left output"
for i in "$renamed" "$A" "$B"; do
  [ "$(point "$i")" != "-1 -1" ] || fail "component $i of the example cannot be clicked on"
done
new_title="Keys"
log "rename component $renamed ($(name "$renamed")) to $new_title; a module of $A ($(name "$A")) and $B ($(name "$B"))"

# ---- the editor opened
# From another folder: Save As offers the folder of the design opened.
(cd / && exec "$editor" "$work/example.bin" --size ${W}x$H) >"$work/kveditor.out" 2>"$work/kveditor.err" &
editor_pid=$!
window=$(timeout $step_timeout xdotool search --sync --onlyvisible --name '^kveditor - ') || fail "the editor's window did not show"
window=$(echo "$window" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"  # X Y WIDTH HEIGHT
wx=$X wy=$Y
[ "$WIDTH" = $W ] && [ "$HEIGHT" = $H ] || fail "the window is ${WIDTH}x$HEIGHT, not ${W}x$H"
# The schematic, below the navigator strip and above the status line.
area="$wx $((wy + 64)) $W $((H - 64 - 22))"
picture=$("$probe" settled $area - $step_timeout) || fail "the design was not drawn"
shot opened

# Screen point of a component; the pointer moved there, seen by the server.
at() { set -- $(point "$1"); echo $((wx + $1)) $((wy + $2)); }
move() { xdotool mousemove --sync $1 $2; }
# Waits until the schematic shows a new picture and holds it.
changed() { picture=$("$probe" settled $area "$picture" $step_timeout) || fail "$1"; }

# ---- rename through the context menu
# The component's menu: Undo, a rule, Cut, Copy, Paste, a rule, Rename, Delete, a rule, Remove
# Links, a rule, Show in Parent: rows of 20 pixels, rules of 7, a border of 1 (a tooltip is no menu).
menu_height=$((2 + 8 * 20 + 4 * 7))
rename_row=$((1 + 20 + 7 + 3 * 20 + 7 + 10))
move $(at "$renamed")
xdotool click 3
menu=$("$probe" popup $step_timeout $menu_height) || fail "no context menu after a right click on component $renamed"
shot menu
read -r mx my mw mh <<<"$menu"
move $((mx + 40)) $((my + rename_row))
xdotool click 1
"$probe" nopopup $step_timeout $menu_height || fail "the menu stayed after Rename was chosen"
# The title's editor: the old title shown selected (the selection's colour), typing replaces it.
set -- $(title_room "$renamed")
title_area="$((wx + $1)) $((wy + $2)) $3 $4"
selected_text=3269c3
"$probe" colour $title_area $selected_text atleast 1 $step_timeout || fail "no title editor came up after Rename"
shot rename-editing
# The editor is a white field; once it has taken the title, the title shows without it.
field=$("$probe" colour $title_area ffffff)
xdotool type --delay 50 "$new_title"
xdotool key Return
"$probe" colour $title_area ffffff fewer $((field / 2)) $step_timeout || fail "the title's editor did not close on Enter"
picture=$("$probe" settled $area - $step_timeout) || fail "the design was not drawn after the rename"
shot renamed

# ---- two components made into a module
move $(at "$A")
xdotool click 1
changed "component $A was not selected"
move $(at "$B")
xdotool keydown shift click 1 keyup shift
changed "component $B was not added to the selection"
shot selected
xdotool key ctrl+m
changed "Make Module changed nothing"
shot module

# ---- Save As to a new file
saved="$work/mine.bin"
xdotool key ctrl+s
dialog=$(timeout $step_timeout xdotool search --sync --onlyvisible --name '^Save As$') || fail "no Save As dialog after Ctrl+S"
dialog=$(echo "$dialog" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
"$probe" settled $X $Y $WIDTH $HEIGHT - $step_timeout >/dev/null || fail "the Save As dialog was not drawn"
shot save-as
# The file's name is selected in its field: typing replaces it.
xdotool type --delay 50 "$(basename "$saved")"
xdotool key Return
for _ in $(seq 1 $((step_timeout * 10))); do
  grep -q "^kveditor: saved " "$work/kveditor.out" && break
  kill -0 "$editor_pid" 2>/dev/null || break
  sleep 0.1
done
grep -qx "kveditor: saved $saved" "$work/kveditor.out" || fail "the design was not saved to $saved ($(cat "$work/kveditor.out"))"
[ -s "$saved" ] || fail "$saved is empty"
shot saved

# ---- the window closed: the program ends
"$probe" close "$window"
for _ in $(seq 1 $((step_timeout * 10))); do
  kill -0 "$editor_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$editor_pid" 2>/dev/null && fail "kveditor did not end when its window was closed"
wait "$editor_pid"
code=$?
editor_pid=
[ $code = 0 ] || fail "kveditor ended with $code"
log "kveditor saved $saved and ended"

# ---- the saved design compared with the example
"$probe" compare "$work/example.bin" "$saved" MIDI "$new_title" "$(name "$A")" "$(name "$B")" || fail "the saved design is not the example as changed"

# ---- a plug-in of it, played
"$mkplugin" --template "$library" --design "$saved" --out "$work/mine.so" >"$work/kvmkplugin.out" 2>&1 ||
  fail "kvmkplugin refused the saved design: $(cat "$work/kvmkplugin.out")"
"$host" --play 2 --midi "0.1:60:100:0.4, 0.6:64:100:0.4, 1.1:67:100:0.6" --wav "$work/mine.wav" "$work/mine.so" >"$work/kvhost.out" 2>&1 ||
  fail "kvhost could not play the plug-in: $(cat "$work/kvhost.out")"
awk '/^output [0-9]+: peak/ { n++; if ($4 + 0 > 0.01) loud++ } END { exit !(n >= 2 && loud == n) }' "$work/kvhost.out" ||
  fail "the plug-in of the saved design is silent: $(grep '^output' "$work/kvhost.out")"
log "the plug-in of the saved design plays: $(grep '^output' "$work/kvhost.out" | tr '\n' ' ')"
