#!/usr/bin/env bash
# The clang job: what only clang checks.
#  - Thread-safety analysis as errors: the libraries and plug-ins (every file that uses base::Lock)
#    are built with clang-14 and -Wthread-safety -Werror, so a member marked GUARDED_BY touched
#    without its lock, or a function marked EXCLUSIVE_LOCKS_REQUIRED called without it, fails the
#    build (base/thread_annotations.h).
#  - The fuzz targets (libFuzzer, with AddressSanitizer and UBSan): the lyric block reader and the
#    voice chat library's SDK handlers, each run for FUZZ_SECONDS (60) from its corpus.
# The analysis needs no code generation worth the name: its build (build-clang/: the engine and the
# plug-ins, every file that uses base::Lock) is unoptimised, without debug information or
# sanitizers. The fuzzers are built apart (build-fuzz/), with their instrumentation, and only they.
# Expects the packages of install-deps.sh.
# Usage: scripts/clang_checks.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizer.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export CC=clang-14 CXX=clang++-14
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS="-Wthread-safety" >/dev/null
cmake --build build-clang -j"$(nproc)" --target Velmora Kadrio Sorrin Quilla Mervex Plexor \
  Tavlin Dorvine Ysolde
echo "thread-safety analysis: clean"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=address,undefined \
  -DVELMORA_FUZZ=ON -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target lyric_block_fuzzer nim_zq_handlers_fuzzer

# Each fuzzer starts from a copy of its corpus (what it finds is kept apart from the checked-in
# seeds) and stops at the first crash, leak or undefined behaviour, failing the job.
run_fuzzer() {
  local fuzzer=$1 seeds=$2
  local corpus=build-fuzz/fuzz/$fuzzer
  mkdir -p "$corpus"
  if [ -n "$seeds" ]; then
    cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  fi
  "build-fuzz/out/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/fuzz/$fuzzer-" "$corpus"
}
run_fuzzer lyric_block_fuzzer engine/compose/tests/lyric_block_corpus
run_fuzzer nim_zq_handlers_fuzzer ""
echo "fuzzing: clean"
