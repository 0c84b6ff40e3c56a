#!/usr/bin/env bash
# Builds the tree with a sanitizer and runs its tests.
# Usage: scripts/sanitize.sh address   (AddressSanitizer + UndefinedBehaviorSanitizer, whole suite)
#        scripts/sanitize.sh thread    (ThreadSanitizer, the threaded engine and capture tests)
# Expects the packages of scripts/install-deps.sh to be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?address or thread}
# Libraries we do not build (fontconfig, GLib, GStreamer) are not instrumented: their process-long
# caches are not leaks of ours, and ThreadSanitizer cannot see GLib's futex-based locks, so only
# the accesses our own code makes are checked.
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizer.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export TSAN_OPTIONS="ignore_noninstrumented_modules=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
case "$kind" in
  address)
    bash scripts/build.sh build-asan -DVELMORA_SANITIZE=address,undefined
    cd build-asan
    ctest --output-on-failure -j2 --timeout 900
    ;;
  thread)
    # The programs whose code runs threads of our own: the platform layer, the engine's layers,
    # the capture and media plug-ins, the outputs (publishing included) and the voice chat
    # library's stress test. Only those are built.
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread >/dev/null
    cmake --build build-tsan -j"$(nproc)" --target base_unittests engine_unittests \
      kadrio_unittests sorrin_unittests capture_devices_unittests capture_framework_unittests \
      capture_engine_unittests rtmp_publish_tests Velmora Kadrio Sorrin \
      tavlin_unittests dorvine_unittests ysolde_unittests media_framework_unittests \
      Tavlin Dorvine Ysolde voicechat_stress_unittests
    cd build-tsan
    ctest --output-on-failure -j2 --timeout 900 \
      -L '^(base|engine|kadrio|sorrin|capture_devices|capture_framework|capture_engine|rtmp|tavlin|dorvine|ysolde|media_framework|voicechat_stress)_'
    ;;
  *)
    echo "usage: $0 address|thread" >&2
    exit 2
    ;;
esac
