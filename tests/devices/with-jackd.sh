#!/usr/bin/env bash
# Runs a test program against a JACK server of its own (jackd.sh: the dummy back-end at 48000
# Hz and 256 frames), under a name no user's server has. The server is stopped by its pid at
# the end. With --no-server the program starts its own servers.
#
#   with-jackd.sh [--no-server] PROGRAM [ARGS...]
#
# JACK keeps its servers' sockets, shared memory and a machine-wide table of at most 8
# servers in /dev/shm, and a server that dies without stopping keeps its entry until a
# server of the same name starts. So where it may, the program runs with a /dev/shm of its
# own (a mount namespace, and a user namespace when not root): its servers then meet no other
# test run's or user's. Where namespaces are not allowed (some containers), names come from
# a small pool: the first that no running server has is taken (and a dead one's entry is
# reclaimed), and the server dies with this script.
set -u
if [ -z "${KV_JACK_SHM:-}" ]; then
  ns=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --mount --propagation private)
  if "${ns[@]}" mount -t tmpfs -o mode=1777 kv-jack-shm /dev/shm 2>/dev/null; then
    exec "${ns[@]}" bash -c 'mount -t tmpfs -o mode=1777 kv-jack-shm /dev/shm && KV_JACK_SHM=private exec bash "$@"' \
      with-jackd "$0" "$@"
  fi
  export KV_JACK_SHM=shared
fi
if [ "${1:-}" = "--no-server" ]; then
  shift
  exec "$@"
fi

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
here=$(dirname "$0")
name=""
for slot in 1 2 3 4; do
  candidate="kvtest-$(id -u)-$slot"
  [ "$(jack_wait -s "$candidate" -c 2>/dev/null)" = "running" ] && continue  # someone else's
  "${deathsig[@]}" bash "$here/jackd.sh" "$candidate" >"$log" 2>&1 &
  pid=$!
  # Up once clients can connect; a server that ended (the name taken after all) is not ours.
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    [ "$(jack_wait -s "$candidate" -c 2>/dev/null)" = "running" ] && { name="$candidate"; break; }
    sleep 0.1
  done
  [ -n "$name" ] && kill -0 "$pid" 2>/dev/null && break
  name=""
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
