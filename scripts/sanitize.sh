#!/usr/bin/env bash
# Builds the tree with a sanitizer and runs its tests.
# Usage: scripts/sanitize.sh address   (AddressSanitizer + UndefinedBehaviorSanitizer, whole suite)
#        scripts/sanitize.sh thread    (ThreadSanitizer, every test labelled "threaded")
# Both leave out the tests labelled "timing" (long runs that measure durations and rates).
# Expects the packages of scripts/install-deps.sh to be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?address or thread}
# Libraries we do not build (fontconfig, GLib, GStreamer) are not instrumented: their process-long
# caches are not leaks of ours, and ThreadSanitizer cannot see GLib's futex-based locks, so only
# the accesses our own code makes are checked.
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizer.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export TSAN_OPTIONS="ignore_noninstrumented_modules=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# Both builds are made from scratch in CI: -O1 with line tables only (what the sanitizers' reports
# need) compiles in about half the time of -O2 with full debug information, and the benchmarks,
# which no test runs, are left out.
flags="-O1 -g1 -DNDEBUG"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags"
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")
case "$kind" in
  address)
    bash scripts/build.sh build-asan "${common[@]}" -DVELMORA_SANITIZE=address,undefined
    cd build-asan
    ctest --output-on-failure -j2 --timeout 900 -LE '^timing$'
    ;;
  thread)
    # The test programs whose code runs threads of our own carry the label "threaded" (velmora_test
    # THREADED): only they, and what they load, are built (the target threaded_tests) and run.
    cmake -S . -B build-tsan "${common[@]}" -DVELMORA_SANITIZE=thread >/dev/null
    cmake --build build-tsan -j"$(nproc)" --target threaded_tests
    cd build-tsan
    ctest --output-on-failure -j2 --timeout 900 -L '^threaded$' -LE '^timing$'
    ;;
  *)
    echo "usage: $0 address|thread" >&2
    exit 2
    ;;
esac
