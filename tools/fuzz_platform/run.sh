#!/usr/bin/env bash
# Fuzzes the untrusted inputs of a plug-in file that the platform layers and the code tools read
# with libFuzzer in the x86-64 build (AddressSanitizer, LeakSanitizer and the undefined-behaviour
# checks).
#   tools/fuzz_platform/run.sh [seconds per target] [target...]
# Targets: image_bmp image_png image_jpeg image_gif image_tiff settings bundle code_record asm_text
# code_text event_text wave (default: all).
# Builds tools/fuzz_platform/x86_64 with clang in $KV_FUZZ_BUILD (default build/fuzz-x86_64),
# runs its deterministic smoke tests, then each libFuzzer target on a corpus on tmpfs
# ($KV_FUZZ_CORPUS, default /dev/shm/kv-fuzz-corpus: kept between runs, seeded by the target).
# Crashes go to $KV_FUZZ_BUILD/crashes. Prints per target the inputs run and the coverage
# (libFuzzer's cov and ft figures).
set -euo pipefail
SECONDS_PER_TARGET=${1:-60}
shift || true
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${KV_FUZZ_BUILD:-$ROOT/build/fuzz-x86_64}
CORPUS=${KV_FUZZ_CORPUS:-/dev/shm/kv-fuzz-corpus}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(image_bmp image_png image_jpeg image_gif image_tiff settings bundle code_record \
  asm_text code_text event_text wave)

cmake -S "$ROOT/tools/fuzz_platform/x86_64" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j4 >/dev/null
ctest --test-dir "$BUILD" -j4 --output-on-failure

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
mkdir -p "$BUILD/crashes"
summary=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$CORPUS/$t"
  "$BUILD/kv_fuzz_$t" --write-seeds "$CORPUS/$t" >/dev/null
  log="$BUILD/fuzz-$t.log"
  status=ok
  "$BUILD/kv_fuzz_${t}_lf" -max_total_time="$SECONDS_PER_TARGET" -max_len=8192 -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$t-" "$CORPUS/$t" >"$log" 2>&1 || status=FAILED
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  files=$(find "$CORPUS/$t" -type f | wc -l)
  summary+=("$(printf '%-12s %-7s inputs %-9s cov %-6s ft %-6s corpus %s' "$t" "$status" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$files")")
  [ "$status" = ok ] || echo "$t: see $log" >&2
done
printf '%s\n' "${summary[@]}"
for line in "${summary[@]}"; do case "$line" in *FAILED*) exit 1 ;; esac; done
