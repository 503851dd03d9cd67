#!/bin/sh
# Fuzzes the module loader for a bounded time.
#   tools/fuzz_module/run.sh [seconds]
# With clang's libFuzzer (i386 runtime) installed it builds a libFuzzer target with the
# undefined-behaviour checks in build/fuzz-module-lf (or $KV_FUZZ_BUILD) and runs it on the seed
# designs, with its corpus on tmpfs ($KV_FUZZ_CORPUS/module, default /dev/shm/kv-fuzz-corpus/module:
# libFuzzer cannot list an ext4 folder from an i386 process under user-mode emulation); otherwise
# it runs the deterministic mutation driver of the normal build.
# (No AddressSanitizer where i386 programs run under user-mode emulation: the mutation driver
# built with it runs inputs until its allocator maps a new region and stops on an internal check,
# "CHECK failed: asan_poisoning.cpp:36 AddrIsInMem(addr)". On an i386-capable kernel it runs.)
set -e
SECONDS_TO_RUN=${1:-120}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
LFDIR=${KV_FUZZ_BUILD:-$ROOT/build/fuzz-module-lf}
CORPUS=${KV_FUZZ_CORPUS:-/dev/shm/kv-fuzz-corpus}/module
RT=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a 2>/dev/null | head -n 1)

if [ -n "$RT" ] && command -v clang++ >/dev/null 2>&1; then
  cmake -S "$ROOT" -B "$LFDIR" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKV_BUILD_TESTS=OFF -DKV_FUZZ_LIBFUZZER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,undefined -fno-sanitize-recover=undefined" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined" >/dev/null
  cmake --build "$LFDIR" -j4 --target kv_fuzz_module_lf kv_fuzz_module >/dev/null
  mkdir -p "$CORPUS" "$LFDIR/crashes"
  "$LFDIR/tools/fuzz_module/kv_fuzz_module" --write-seeds "$CORPUS"
  # No libFuzzer alarm (-timeout=0): under emulation it stops the process; the target's own
  # watchdog reports an input that does not end.
  "$LFDIR/tools/fuzz_module/kv_fuzz_module_lf" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=0 \
    -artifact_prefix="$LFDIR/crashes/" -print_final_stats=1 "$CORPUS"
else
  BUILD=${KV_BUILD:-$ROOT/build/fuzz-module}
  cmake -S "$ROOT" -B "$BUILD" -DKV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j4 --target kv_fuzz_module >/dev/null
  "$BUILD/tools/fuzz_module/kv_fuzz_module" "$SECONDS_TO_RUN" "$(date +%s)"
fi
