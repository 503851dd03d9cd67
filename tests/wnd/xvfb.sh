#!/usr/bin/env bash
# Runs a test program against an X server of its own: starts Xvfb on a free display, runs the
# program with DISPLAY set to it, then stops the server by its process id. When Xvfb cannot start,
# the program runs with KV_XVFB_FAILED set to the reason and skips its tests.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v Xvfb >/dev/null 2>&1; then
  KV_XVFB_FAILED="Xvfb is not installed (tools/setup.sh installs it)" "$@"
  exit $?
fi
# -displayfd picks a free display number and writes it once the server accepts clients. The
# wait is long (a minute): on a loaded machine a server that starts late must not look like one
# that cannot start, which would skip the tests.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/log" &
server=$!
for _ in $(seq 1 1200); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  KV_XVFB_FAILED="Xvfb did not start: $(tail -n 3 "$work/log" | tr '\n' ' ')" "$@"
  exit $?
fi
DISPLAY=":$(head -n 1 "$work/display")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
