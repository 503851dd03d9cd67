#!/usr/bin/env bash
# Builds everything and runs every test. Says how long each step took (wall and CPU time).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KV_BUILD_DIR:-build}
jobs=${KV_JOBS:-$(nproc)}  # jobs for the build and the tests; all cores by default
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "run-tests: KV_JOBS must be a number of jobs, not '$jobs'" >&2
  exit 2
fi

clock=$(mktemp)
trap 'rm -f "$clock"' EXIT
cpu_seconds() {  # the CPU time of this script's finished children, as written by times
  awk 'NR == 2 { split($0, t, /[ms ]+/); printf "%.1f", t[1] * 60 + t[2] + t[3] * 60 + t[4] }' "$clock"
}
step() {  # step NAME COMMAND...: runs the command and reports its times
  local name=$1 wall=$SECONDS cpu
  shift
  times > "$clock"  # here, not in a subshell, which has no children
  cpu=$(cpu_seconds)
  "$@"
  times > "$clock"
  echo "run-tests: $name took $((SECONDS - wall)) s ($(awk "BEGIN { printf \"%.0f\", $(cpu_seconds) - $cpu }") s CPU)"
}

step set-up bash tools/setup.sh
step layer-check bash tools/check-layers.sh
configure() { cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; }
step configure configure
step build cmake --build "$BUILD" -j"$jobs"
step tests ctest --test-dir "$BUILD" -j"$jobs" --output-on-failure --timeout 900
