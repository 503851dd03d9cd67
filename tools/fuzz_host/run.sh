#!/usr/bin/env bash
# Fuzzes what hosts, hosted plug-ins and a design's texts hand the runtime, for a bounded time.
#   tools/fuzz_host/run.sh [seconds per target] [target...]
# Targets: plugin_header hosted_state host_events text_parse (default: all), each run as one
# process, all at the same time. With clang's libFuzzer (i386 runtime) installed it builds the
# libFuzzer targets with the undefined-behaviour checks in build/fuzz-lf (or $KV_FUZZ_BUILD), the
# build fuzz_module/run.sh uses, and runs them on corpora on tmpfs ($KV_FUZZ_CORPUS/<target>,
# default /dev/shm/kv-fuzz-corpus), seeded by the targets; it prints per target the inputs run and
# the coverage (libFuzzer's cov and ft). Otherwise it runs the deterministic mutation driver of
# the normal build for the same time. (No AddressSanitizer: the engine is i386 only, and where
# i386 programs run under user-mode emulation its allocator stops on an internal check once it
# maps a new region: "CHECK failed: asan_poisoning.cpp:36 AddrIsInMem(addr)".)
# Under emulation libFuzzer's alarm for -timeout stops the whole process within a minute (its
# inputs stop coming, with no report), so the targets run without it (-timeout=0): instead each
# is interrupted 5 minutes after its time (libFuzzer then prints its figures) and counted as a
# finding ("interrupted"), as is an input slower than 10 s ("slow").
set -euo pipefail
SECONDS_PER_TARGET=${1:-120}
shift || true
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CORPUS=${KV_FUZZ_CORPUS:-/dev/shm/kv-fuzz-corpus}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(plugin_header hosted_state host_events text_parse)
RT=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a 2>/dev/null | head -n 1 || true)

if [ -n "$RT" ] && command -v clang++ >/dev/null 2>&1; then
  BUILD=${KV_FUZZ_BUILD:-$ROOT/build/fuzz-lf}
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKV_BUILD_TESTS=OFF -DKV_FUZZ_LIBFUZZER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,undefined -fno-sanitize-recover=undefined" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined" >/dev/null
  names=()
  for t in "${TARGETS[@]}"; do names+=("kv_fuzz_${t}_lf" "kv_fuzz_$t"); done
  cmake --build "$BUILD" -j4 --target "${names[@]}" >/dev/null
  mkdir -p "$BUILD/crashes"
  pids=()
  for t in "${TARGETS[@]}"; do
    mkdir -p "$CORPUS/$t"
    "$BUILD/tools/fuzz_host/kv_fuzz_$t" --write-seeds "$CORPUS/$t" >/dev/null
    timeout --signal=INT $((SECONDS_PER_TARGET + 300)) \
      "$BUILD/tools/fuzz_host/kv_fuzz_${t}_lf" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 -rss_limit_mb=2048 \
      -timeout=0 -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$t-" "$CORPUS/$t" >"$BUILD/fuzz-$t.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  for t in "${TARGETS[@]}"; do
    log="$BUILD/fuzz-$t.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    crashed=$(grep -c '^==[0-9]*== ERROR\|deadly signal\|Test unit written\|run interrupted' "$log" || true)
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -n 1)
    [ "${slowest:-0}" -le 10 ] || crashed="$crashed, slow (${slowest} s)"
    printf '%-14s inputs %-9s cov %-6s ft %-6s findings %s (%s)\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
      "$crashed" "$log"
  done
  exit $status
else
  BUILD=${KV_BUILD:-$ROOT/build}
  cmake --build "$BUILD" -j4 --target $(printf 'kv_fuzz_%s ' "${TARGETS[@]}") >/dev/null
  pids=()
  for t in "${TARGETS[@]}"; do
    "$BUILD/tools/fuzz_host/kv_fuzz_$t" --seconds "$SECONDS_PER_TARGET" "$(date +%s)" >"$BUILD/fuzz-$t.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  for t in "${TARGETS[@]}"; do printf '%-14s %s\n' "$t" "$(tail -n 1 "$BUILD/fuzz-$t.log")"; done
  exit $status
fi
