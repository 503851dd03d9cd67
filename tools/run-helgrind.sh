#!/usr/bin/env bash
# Runs the window-thread table's dialog rows (Message Box, File Dialog, Colour Dialog, Custom
# Dialog: every input of each driven from a second thread while the window thread opens and closes
# its windows) under helgrind on an X server of their own, with the suppressions of the text
# layer's libraries (tools/helgrind.supp, each says why it is not ours), and counts the reports
# whose first frame past valgrind's and the C library's own is ours (built with line numbers)
# against the libraries' (named by their file). Exits 1 when one of ours is left, 2 when the test
# failed or could not run. Natively; where the kernel has no 32-bit support, inside
# tools/i386vm (tools/i386vm/README.md).
#
#   bash tools/run-helgrind.sh [BUILD_DIR]     (build, by default; window_thread_tests built in it)
#
# KV_HELGRIND_TYPES names other rows (component type ids, "18,103,171,285" by default); the log is
# written to BUILD_DIR/helgrind.log. The rows take about 20 s under helgrind on one core.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/tests/windowthread/window_thread_tests
if [ ! -x "$program" ]; then
  echo "run-helgrind: $program is not built (cmake --build $build --target window_thread_tests)" >&2
  exit 2
fi
log=$build/helgrind.log
# --fair-sched: the second thread spins for the engine lock's state between looks; valgrind's
# default lock lets one thread run for long stretches, and the row's other thread made too few
# rounds in its minute.
KV_WINDOW_THREAD_TYPES=${KV_HELGRIND_TYPES:-18,103,171,285} bash tests/wnd/xvfb.sh \
  valgrind --tool=helgrind --fair-sched=yes --num-callers=30 --suppressions=tools/helgrind.supp \
  --log-file="$log" "$program" --gtest_filter='WindowThreadTest.EveryInput*'
status=$?

# One line a report: "ours" or "theirs", what it is, and its first frame past valgrind's wrappers
# and the C library.
awk '
  /^==[0-9]+== (Possible data race|Thread #[0-9]+: |Thread #[0-9]+ unlocked|Lock order)/ {
    flush(); kind = $0; sub(/^==[0-9]+== /, "", kind); frame = ""; next
  }
  kind != "" && frame == "" && /^==[0-9]+==    (at|by) / {
    if ($0 ~ /vgpreload_helgrind|\/libc\.so/) next
    frame = $0; sub(/^==[0-9]+== +(at|by) 0x[0-9A-F]+: /, "", frame)
  }
  function flush() {
    if (kind != "") print ((frame ~ /\(in \//) ? "theirs" : "ours") "\t" kind "\t" frame
    kind = ""
  }
  END { flush() }
' "$log" > "$log.reports"
ours=$(grep -c '^ours' "$log.reports")
theirs=$(grep -c '^theirs' "$log.reports")
grep '^ours' "$log.reports"
echo "run-helgrind: $ours report(s) in our frames, $theirs in the libraries' not suppressed ($log)"
[ "$status" -eq 0 ] || { echo "run-helgrind: the test failed or did not run (status $status)" >&2; exit 2; }
[ "$ours" -eq 0 ] || exit 1
