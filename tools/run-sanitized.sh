#!/usr/bin/env bash
# Builds the plug-in library and the tests of threads, waits, closes, load cycles, host threading
# and paints replayed after their design was deleted with AddressSanitizer and
# UndefinedBehaviorSanitizer (a build folder of its own, KV_SANITIZE=ON), runs them, and exits 1
# when a test failed or a sanitizer reported anything in any process the tests started (children
# and programs included): a touch of freed memory after a close, say, that the normal build lets
# pass. Where i386 programs run only under emulation it builds and runs nothing and exits 4
# (below).
#
#   bash tools/run-sanitized.sh [CTEST-ARGS...]     (e.g. -R plugin_waits_test to run one)
#
# KV_SANITIZE_DIR names the build folder (build-san), KV_JOBS the jobs (all cores). The reports
# are written to BUILD/sanitizer-reports and printed at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${KV_SANITIZE_DIR:-build-san}
jobs=${KV_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "run-sanitized: KV_JOBS must be a number of jobs, not '$jobs'" >&2
  exit 2
fi

# The tests, by CTest name, and what they need built.
tests=(datatimers_tests system_tests plugin_load_tests plugin_unload_tests plugin_unload_waiting_tests
  plugin_waits_test plugin_cycles_test vstshell_tests plugin_panel_tests plugin_window_waits_tests
  vstshell.e2e_synth kvthreadhost.example plugin_host_models_test replay_design_gone_test
  guicontrols_test window_thread_tests plugin_unload_order_test plugin_aliased_buffers_tests)
targets=(kv_plugin kvmkdesign kvmkplugin kvhost kvthreadhost datatimers_tests system_tests plugin_load_tests
  plugin_unload_tests plugin_unload_waiting_tests plugin_waits_test plugin_wait_files plugin_cycles_test
  plugin_cycle_files vstshell_tests plugin_panel_tests plugin_window_waits_tests plugin_host_models_test
  replay_design_gone_test guicontrols_test window_thread_tests plugin_unload_order_test plugin_unload_files
  plugin_aliased_buffers_tests)

# Where i386 programs run under user-mode emulation (qemu), AddressSanitizer cannot run them: it
# takes an i386 process to end at 3 GB, as under a 32-bit kernel, and the emulator maps memory up
# to 4 GB, so its own checks fail on the first such block (and the emulator's reserved-space option
# makes it hang). Such a run is not made, and says so; it exits 4, which tools/run-tests.sh tells
# from a pass and from a failure.
probe=$(mktemp -d)
printf '#include <unistd.h>\nint main(void) { pause(); return 0; }\n' > "$probe/p.c"
if gcc -m32 -o "$probe/p" "$probe/p.c" 2>/dev/null; then
  "$probe/p" &
  pid=$!
  shell=$(readlink /proc/$$/exe) runner=""
  for _ in $(seq 200); do  # the kernel names the emulator as the program once it has started it
    runner=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
    [ -z "$runner" ] || [ "$runner" = "$shell" ] || break  # until the child has become the probe
    sleep 0.05
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$probe"
  if [ -n "$runner" ] && [ "$runner" != "$probe/p" ]; then
    echo "run-sanitized: NOT RUN: i386 programs run here under user-mode emulation ($runner), where AddressSanitizer cannot run; run it on a machine whose kernel runs i386 programs"
    exit 4
  fi
fi
rm -rf "$probe"

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON >/dev/null || exit 3
cmake --build "$BUILD" -j"$jobs" --target "${targets[@]}" || exit 3

reports=$BUILD/sanitizer-reports
rm -rf "$reports" "$reports.lookup"
mkdir -p "$reports"
# Every report goes to a file of its own (report.PID), so that none is lost in a child's output
# that its test does not show. Leaks are not looked for: the drawing libraries the plug-in loads
# keep their caches for the whole process (fontconfig's, for one), and the plug-in library stays
# loaded on purpose once it has started a thread.
export ASAN_OPTIONS="log_path=$PWD/$reports/report:detect_leaks=0:abort_on_error=0:halt_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="log_path=$PWD/$reports/report:halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

# A window touched off its window thread ends the test that did it, naming the call.
export KV_WINDOW_THREAD_CHECK=1
regex="^($(IFS='|'; echo "${tests[*]}" | sed 's/\./\\./g'))\$"
ctest --test-dir "$BUILD" -j"$jobs" -R "$regex" --output-on-failure --timeout 3600 "$@"
status=$?

# The plug-in files the tests make are the plug-in library with a design appended, which the
# sanitizers' symbolizer cannot read: their frames name only the file and an offset. The offsets
# are the library's, so such frames of a file that is the library's copy, or of one that is gone
# (the tests' folders are removed), are looked up in the library here, and say so.
library=$BUILD/plugin/korvalumen.so
frame='^ +#[0-9]+ 0x[0-9a-f]+ +\(([^()]+\.so)\+(0x[0-9a-f]+)\)$'
copy_of_library() {  # copy_of_library FILE: whether FILE is gone or starts with the library's bytes
  case $1 in /usr/* | /lib/*) return 1 ;; esac
  [ ! -e "$1" ] || cmp -s -n "$(stat -c %s "$library")" "$library" "$1"
}
show_report() {  # show_report FILE: prints the report, with the plug-in files' frames looked up
  local module modules=() offsets
  while IFS= read -r module; do
    copy_of_library "$module" && modules+=("$module")
  done < <(sed -nE "s/$frame/\1/p" "$1" | sort -u)
  if [ ${#modules[@]} -eq 0 ] || [ ! -f "$library" ]; then
    cat "$1"
    return
  fi
  offsets=$(sed -nE "s/$frame/\1 \2/p" "$1" | grep -F -f <(printf '%s \n' "${modules[@]}") | cut -d' ' -f2 | sort -u)
  # addr2line -a -p: "0xOFFSET: FUNCTION at FILE:LINE", then " (inlined by) ..." for the callers
  # the compiler inlined it into.
  addr2line -a -f -C -i -p -e "$library" $offsets > "$reports.lookup"
  awk -v frame="$frame" -v list="$(printf '%s\n' "${modules[@]}")" '
    function key(off) { sub(/^0x0*/, "", off); return off }
    BEGIN { n = split(list, m, "\n"); for (i = 1; i <= n; i++) if (m[i] != "") copy[m[i]] = 1 }
    NR == FNR {
      if ($0 ~ /^0x/) { at = key(substr($1, 1, length($1) - 1)); sub(/^0x[0-9a-f]+: /, ""); found[at] = $0; next }
      sub(/^ \(inlined by\) /, ""); found[at] = found[at] "\n" $0; next
    }
    $0 ~ frame {
      module = $0; sub(/^.*\(/, "", module); off = module; sub(/\+0x[0-9a-f]+\)$/, "", module)
      sub(/^.*\+/, "", off); sub(/\)$/, "", off)
      if ((module in copy) && (key(off) in found) && found[key(off)] !~ /^\?\?/) {
        head = $0; sub(/ +\(.*$/, "", head)
        n = split(found[key(off)], line, "\n")
        for (i = 1; i <= n; i++) print head " in " line[i] " (" module "+" off ", looked up in " ENVIRON["library"] ")"
        next
      }
    }
    { print }
  ' "$reports.lookup" "$1"
}

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  export library
  for f in $found; do
    echo "=== $f"
    show_report "$f"
  done
  echo "run-sanitized: the sanitizers reported $(echo "$found" | wc -l) time(s) (above)" >&2
  exit 1
fi
if [ $status -ne 0 ]; then
  echo "run-sanitized: tests failed" >&2
  exit 1
fi
echo "run-sanitized: no report; the tests passed"
