#!/bin/bash
# Drive Ardour 7 (Debian's i386 build) under Xvfb: open a session holding a
# Korvalumen plug-in, open the plug-in's editor from the mixer strip, press the
# button on its front panel, close the session (Session > Close, "Just close")
# with the editor still open, reopen it from the Recent Sessions list, and
# again, N times.  Ardour runs under gdb: a crash leaves a backtrace in
# $OUT/ardour.log.  Each cycle also fails on a message box of the plug-in (a
# window titled "Korvalumen") or a "[Korvalumen]" line on Ardour's stderr.
#
# Why the button: Ardour unloads the plug-in's file when a session closes, which
# resets the library's per-thread state; once the button of the example synth
# has been pressed the library stays loaded (each cycle logs whether it did), so
# the next session's editor opens on Ardour's LXVSTEventLoop thread in a library
# whose previous instance was closed on the GUI thread.  KV_BUTTON_XY="" skips it.
#
# Needs: ardour:i386, Xvfb, xdotool, imagemagick (import), gdb.
# Before the first run, Ardour must have been started once by hand on this
# machine so that its first-run wizard is done and ~/.config/ardour7/config
# names the "None (Dummy)" backend (set hide-dummy-backend to 0 there, pick the
# Dummy backend in the Audio/MIDI Setup dialog, quit with Ctrl+Q); the config
# has try-autostart-engine set to 1.  The session's first track has the plug-in
# as its first processor.
# After the plug-in file is replaced, Ardour finds the session's plug-in missing
# until it is re-indexed: start Ardour on the session by hand, take Window >
# Plugin Manager > Discover New/Updated, and end it without saving the session
# (it holds a stub by then).
#
# Usage: session-cycles.sh SESSION_DIR [N] [OUT_DIR]
# A SESSION_DIR that holds no session yet is made first, headless, with
# ardour7-lua: one MIDI track named KV whose first processor is the LXVST
# plug-in named $KV_PLUGIN_NAME (default "Korvalumen Demo"), Dummy backend.
# Ardour says "Engine I/O device has changed" the first time the GUI opens such
# a session: the script answers OK (KV_IOWARN_XY).
# Screen positions (pixels; without a window manager the main window sits at
# 0,0 of the 1600x1000 screen) can be changed through the environment:
#   KV_PLUGIN_XY  the plug-in's entry in the track's mixer strip
#   KV_BUTTON_XY  the button on the plug-in's front panel, in its editor window
#   KV_SESSION_XY the Session menu;  KV_CLOSE_XY its Close item
#   KV_JUSTCLOSE_XY "Just close" in Ardour's Unsaved Session prompt
#   KV_RECENT_XY  the first row of the Recent Sessions list
#   KV_MIX_XY     the Mix button (shows the mixer window; it never hides it)
#   KV_IOWARN_XY  OK in the "Engine I/O device has changed" message
# KV_PLUGIN_FILE: the plug-in's file name, looked for in Ardour's memory map
# after each close (default KorvalumenDemo.so).
# KV_ARDOUR_FLAGS: Ardour's options (default -O).
# KV_GDB_CMDS: a file of gdb commands read before the run (breakpoints that log).
set -u
SESSION=${1:?usage: session-cycles.sh SESSION_DIR [N] [OUT_DIR]}
N=${2:-10}
OUT=${3:-/tmp/ardour-session-run}
NAME=$(basename "$SESSION")
export DISPLAY=${DISPLAY:-:91}
read -r PX PY <<<"${KV_PLUGIN_XY:-340 195}"
BUTTON=${KV_BUTTON_XY-199 204}
read -r SX SY <<<"${KV_SESSION_XY:-29 11}"
read -r CX CY <<<"${KV_CLOSE_XY:-43 86}"
read -r JX JY <<<"${KV_JUSTCLOSE_XY:-172 135}"
read -r RX RY <<<"${KV_RECENT_XY:-636 487}"
read -r MX MY <<<"${KV_MIX_XY:-1326 71}"
read -r IX IY <<<"${KV_IOWARN_XY:-971 539}"
PLUGIN_NAME=${KV_PLUGIN_NAME:-Korvalumen Demo}
mkdir -p "$OUT"
: >"$OUT/cycles.txt"

if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
  echo $! >"$OUT/xvfb.pid"
  sleep 2
fi

if [ ! -f "$SESSION/$NAME.ardour" ]; then
  mkdir -p "$(dirname "$SESSION")"
  cat >"$OUT/create.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(48000)
AudioEngine:start(false)
local s = create_session("$SESSION", "$NAME", 48000)
assert(s, "create_session failed")
local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local audio = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local t
for tr in s:new_midi_track(midi, audio, true, ARDOUR.PluginInfo(), nil, nil, 1, "KV",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):iter() do t = tr end
local p = ARDOUR.LuaAPI.new_plugin(s, "$PLUGIN_NAME", ARDOUR.PluginType.LXVST, "")
assert(not p:isnil(), "plug-in not found: $PLUGIN_NAME")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "plug-in not added")
s:save_state("", false, false, false, false, false)
close_session()
print("session made")
LUA
  LXVST_PATH=${LXVST_PATH:-$HOME/.vst} timeout 120 ardour7-lua "$OUT/create.lua" >"$OUT/create.log" 2>&1
  if [ ! -f "$SESSION/$NAME.ardour" ]; then echo "cannot make the session: see $OUT/create.log"; exit 1; fi
fi

# The Recent Sessions list is made to name this session only: its first row is
# the one reopened.  (Ardour's own list is kept in $OUT/recent.before.)
RECENT=$HOME/.config/ardour7/recent
[ -f "$RECENT" ] && cp "$RECENT" "$OUT/recent.before"
printf '%s\n%s\n' "$NAME" "$(realpath "$SESSION")" >"$RECENT"

export GTK_PATH=/etc/ardour7:/usr/lib/ardour7
export LD_LIBRARY_PATH=/usr/lib/ardour7
export ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7
export ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp
export UBUNTU_MENUPROXY="" ARDOUR_SELF=ardour
export LXVST_PATH=${LXVST_PATH:-$HOME/.vst}
BIN=$(ls /usr/lib/ardour7/ardour-7.* | head -1)

gdb -q -batch -ex 'handle SIGPIPE nostop noprint pass' ${KV_GDB_CMDS:+-x "$KV_GDB_CMDS"} -ex run \
    -ex 'echo \n=== CRASH: backtrace of the faulting thread ===\n' -ex bt \
    -ex 'echo \n=== all threads ===\n' -ex 'thread apply all bt' \
    --args "$BIN" ${KV_ARDOUR_FLAGS--O} -n -a "$SESSION" >"$OUT/ardour.log" 2>&1 &
GDB=$!
echo "$GDB" >"$OUT/gdb.pid"

alive() { kill -0 "$GDB" 2>/dev/null; }
# wait_win NAME SECONDS: wait until a visible window whose title matches NAME exists
wait_win() {
  local i
  for ((i = 0; i < $2 * 2; i++)); do
    alive || return 2
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  return 1
}
shot() { import -window root "$OUT/$1.png" 2>/dev/null; }
log() { echo "$(date +%T) $*" | tee -a "$OUT/cycles.txt"; }
FAILS=0
seen=0
# plugin_says: the plug-in's messages since the last look (stderr lines, message boxes)
plugin_says() {
  local n msgs
  n=$(grep -c '\[Korvalumen\]' "$OUT/ardour.log")
  msgs=""
  if ((n > seen)); then msgs="stderr: $(grep '\[Korvalumen\]' "$OUT/ardour.log" | tail -n $((n - seen)) | tr '\n' ' ')"; fi
  seen=$n
  if xdotool search --onlyvisible --name '^Korvalumen$' >/dev/null 2>&1; then msgs="$msgs message box open"; fi
  echo "$msgs"
}

EDITOR_TITLE="Korvalumen Demo \\(by Ombrisk\\)"
PLUGIN_FILE=${KV_PLUGIN_FILE:-KorvalumenDemo.so}
if ! wait_win "^$NAME - Ardour" 30; then
  # A session made headless: Ardour's message about the engine's device comes first.
  xdotool mousemove "$IX" "$IY" click 1
  if ! wait_win "^$NAME - Ardour" 60; then log "session did not open"; shot start-fail; exit 1; fi
fi
sleep 3
log "session open (gdb pid $GDB)"
for ((c = 1; c <= N; c++)); do
  xdotool mousemove "$MX" "$MY" click 1; sleep 1
  xdotool mousemove "$PX" "$PY" click --repeat 2 --delay 80 1
  if wait_win "$EDITOR_TITLE" 20; then ed=opened; else ed=NOT-opened; FAILS=$((FAILS + 1)); fi
  sleep 2
  if [ -n "$BUTTON" ]; then xdotool mousemove $BUTTON click 1; sleep 1; fi
  shot "cycle$c-editor"
  says=$(plugin_says)
  if [ -n "$says" ]; then log "cycle $c: the plug-in said: $says"; FAILS=$((FAILS + 1)); break; fi
  alive || { log "cycle $c: Ardour died after opening the editor"; FAILS=$((FAILS + 1)); break; }
  xdotool mousemove "$SX" "$SY" click 1; sleep 1
  xdotool mousemove "$CX" "$CY" click 1
  if wait_win "^Unsaved Session" 5; then xdotool mousemove "$JX" "$JY" click 1; fi
  if wait_win "^Session Setup" 30; then cl=closed; else cl=NOT-closed; FAILS=$((FAILS + 1)); shot "cycle$c-close-fail"; fi
  sleep 2
  alive || { log "cycle $c: editor $ed; Ardour died on session close"; FAILS=$((FAILS + 1)); break; }
  # Whether the plug-in's file stayed loaded with no session open (ARDOUR_PID: gdb's child).
  ARDOUR_PID=$(pgrep -P "$GDB" | head -1)
  if grep -q "$PLUGIN_FILE" "/proc/$ARDOUR_PID/maps" 2>/dev/null; then kept="library stayed loaded"; else kept="library unloaded"; fi
  xdotool mousemove "$RX" "$RY" click --repeat 2 --delay 80 1
  if wait_win "^$NAME - Ardour" 60; then ro=reopened; else ro=NOT-reopened; FAILS=$((FAILS + 1)); shot "cycle$c-reopen-fail"; fi
  sleep 3
  alive || { log "cycle $c: editor $ed, session $cl; Ardour died on reopen"; FAILS=$((FAILS + 1)); break; }
  log "cycle $c: editor $ed${BUTTON:+, button pressed}, session $cl ($kept), $ro, Ardour alive"
done
if alive && [ "$c" -gt "$N" ]; then
  xdotool mousemove "$MX" "$MY" click 1; sleep 1
  xdotool mousemove "$PX" "$PY" click --repeat 2 --delay 80 1
  if wait_win "$EDITOR_TITLE" 20; then log "final: editor opened after the last reopen"; else log "final: editor NOT opened"; FAILS=$((FAILS + 1)); fi
  sleep 3; shot final-editor
  says=$(plugin_says)
  if [ -n "$says" ]; then log "final: the plug-in said: $says"; FAILS=$((FAILS + 1)); fi
fi
if alive; then
  # Quit without saving: Ctrl+Q, then "Just quit" if Ardour asks.
  xdotool key ctrl+q
  if wait_win "^Unsaved Session" 5; then xdotool mousemove "$JX" "$JY" click 1; fi
  for ((i = 0; i < 30; i++)); do alive || break; sleep 0.5; done
  if alive; then
    shot quit-stuck; log "Ardour still running after Ctrl+Q: ending it"
    kill "$(pgrep -P "$GDB" | head -1)" 2>/dev/null; sleep 2
  else log "Ardour quit"; fi
fi
wait "$GDB" 2>/dev/null
if grep -q -E '^#0 ' "$OUT/ardour.log"; then log "Ardour CRASHED: see $OUT/ardour.log"; FAILS=$((FAILS + 1)); fi
grep -E 'exited|signal' "$OUT/ardour.log" | grep -v 'Thread ' | tail -2 | tee -a "$OUT/cycles.txt"
log "failures: $FAILS"
[ "$FAILS" -eq 0 ]
