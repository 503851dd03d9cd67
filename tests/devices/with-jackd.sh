#!/usr/bin/env bash
# Runs a test program against a JACK server of its own: the dummy back-end at 48000 Hz and
# 256 frames, under a name no user's server has. The server is stopped by its pid at the end.
set -u
name="kvtest-$$-${RANDOM}"
log=$(mktemp)
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$name" -d dummy -r 48000 -p 256 >"$log" 2>&1 &
pid=$!
stop_server() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$log"
}
trap stop_server EXIT
if ! jack_wait -s "$name" -w -t 60 >/dev/null 2>&1; then
  echo "with-jackd: the JACK server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
JACK_DEFAULT_SERVER="$name" "$@"
