#!/usr/bin/env bash
# Builds everything and runs every test, and the sanitizer run (tools/run-sanitized.sh) before the
# tests, so that ctest's closing lines stay the last. Says how long each step took (wall and CPU
# time). A failed sanitizer run (a report, or a failed test) fails this run once the tests have run;
# one that was not run (where i386 programs run only under emulation) is said to be so at the end.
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
step() {  # step NAME COMMAND...: runs the command, reports its times and returns its status
  local name=$1 wall=$SECONDS cpu status=0
  shift
  times > "$clock"  # here, not in a subshell, which has no children
  cpu=$(cpu_seconds)
  "$@" || status=$?
  times > "$clock"
  echo "run-tests: $name took $((SECONDS - wall)) s ($(awk "BEGIN { printf \"%.0f\", $(cpu_seconds) - $cpu }") s CPU)"
  return $status
}

step set-up bash tools/setup.sh
step layer-check bash tools/check-layers.sh
configure() { cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; }
step configure configure
step build cmake --build "$BUILD" -j"$jobs"
sanitized=0
step sanitized env KV_JOBS="$jobs" bash tools/run-sanitized.sh || sanitized=$?
step tests ctest --test-dir "$BUILD" -j"$jobs" --output-on-failure --timeout 900
case $sanitized in
  0) ;;
  4) echo "run-tests: the sanitizer run was NOT RUN: i386 programs run here only under emulation (its line is above the tests')" ;;
  *) echo "run-tests: the sanitizer run failed (its output is above the tests')" >&2
     exit 1 ;;
esac
