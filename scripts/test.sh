#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test headless through CTest, builds
# the concurrency tests with ThreadSanitizer and runs them, then runs every
# fuzz target for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-})
# The concurrency tests again under ThreadSanitizer (build-tsan): only what
# they need is built. On by default; TSAN_TESTS=0 leaves this run out.
if [ "${TSAN_TESTS:-1}" != "0" ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target concurrency_tests
  (cd build-tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L concurrency -j"$(nproc)")
fi
# Every parser's fuzz target for a short bounded time (clang build in build-fuzz).
bash scripts/fuzz.sh --time "${FUZZ_SECONDS:-20}"
