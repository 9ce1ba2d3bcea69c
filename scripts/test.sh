#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test headless through CTest, builds
# the concurrency tests with ThreadSanitizer and runs them, then runs every
# fuzz target for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only what this command runs is built: the program, the tests and the fuzz
# targets' corpus replays, not the benchmarks nor the seed program.
only_tests=(-DDCT_BENCHMARKS=OFF -DDCT_SEED_PROGRAM=OFF)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address "${only_tests[@]}" >/dev/null
cmake --build build-asan -j"$(nproc)"
# The concurrency tests again under ThreadSanitizer (build-tsan): only what
# they need is built. On by default; TSAN_TESTS=0 leaves this run out. Most
# tests spend their time waiting for devices and timers, so the ThreadSanitizer
# build runs at a lower priority beside the AddressSanitizer tests instead of
# after them.
tsan_build=""
if [ "${TSAN_TESTS:-1}" != "0" ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread "${only_tests[@]}" >/dev/null
  nice -n 10 cmake --build build-tsan -j"$(nproc)" --target concurrency_tests > build-tsan/build.log 2>&1 &
  tsan_build=$!
  trap 'kill "$tsan_build" 2>/dev/null || true' EXIT
fi
# The fuzz targets' clang build too, at a lower priority still: it takes the
# time the tests and the ThreadSanitizer build leave over.
mkdir -p build-fuzz
nice -n 15 bash scripts/fuzz.sh --build-only > build-fuzz/build.log 2>&1 &
fuzz_build=$!
trap 'kill "$fuzz_build" ${tsan_build:+"$tsan_build"} 2>/dev/null || true' EXIT
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-})
if [ -n "$tsan_build" ]; then
  if ! wait "$tsan_build"; then
    tail -n 60 build-tsan/build.log
    echo "The ThreadSanitizer build failed (whole log: build-tsan/build.log)" >&2
    exit 1
  fi
  trap 'kill "$fuzz_build" 2>/dev/null || true' EXIT
  (cd build-tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L concurrency -j"$(nproc)")
fi
# Every parser's fuzz target for a short bounded time (clang build in build-fuzz).
if ! wait "$fuzz_build"; then
  tail -n 60 build-fuzz/build.log
  echo "The fuzz targets' build failed (whole log: build-fuzz/build.log)" >&2
  exit 1
fi
trap - EXIT
bash scripts/fuzz.sh --time "${FUZZ_SECONDS:-20}"
