#!/usr/bin/env bash
# Runs a test program against a JACK server of its own: the dummy back-end at 48000 Hz and
# 256 frames, under a name no user's server has. The server is stopped by its pid at the end.
#
# JACK keeps a machine-wide table of at most 8 servers, and a server that dies without
# stopping keeps its entry until a server of the same name starts. So names come from a
# small pool: the first that no running server has is taken (and a dead one's entry is
# reclaimed), and the server dies with this script.
set -u
log=$(mktemp)
pid=""
stop_server() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -f "$log"
}
trap stop_server EXIT
deathsig=()
command -v setpriv >/dev/null && deathsig=(setpriv --pdeathsig KILL)
name=""
for slot in 1 2 3 4; do
  candidate="kvtest-$(id -u)-$slot"
  [ "$(jack_wait -s "$candidate" -c 2>/dev/null)" = "running" ] && continue  # someone else's
  JACK_NO_AUDIO_RESERVATION=1 "${deathsig[@]}" jackd -n "$candidate" -d dummy -r 48000 -p 256 >"$log" 2>&1 &
  pid=$!
  if jack_wait -s "$candidate" -w -t 60 >/dev/null 2>&1 && kill -0 "$pid" 2>/dev/null; then
    name="$candidate"
    break
  fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
done
if [ -z "$name" ]; then
  echo "with-jackd: no JACK server could be started:" >&2
  cat "$log" >&2
  exit 1
fi
JACK_DEFAULT_SERVER="$name" "$@"
