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
# The sanitizer trees are compiled with clang (installed by install-deps.sh, as
# for the fuzz targets): unoptimised and with the sanitizers it compiles in
# about half of GCC's time, and its test programs spend a fifth less CPU. Its
# UndefinedBehaviorSanitizer also checks arithmetic on null pointers. The
# ordinary build (scripts/run.sh) keeps the system's default compiler.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
source scripts/configure.sh
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address "${only_tests[@]}" "${clang[@]}"
cmake --build build-asan -j"$(nproc)"
# The concurrency tests again under ThreadSanitizer (build-tsan): only what
# they need is built, the program's libraries in batches (DCT_UNITY_LIBRARIES,
# see CMakeLists.txt; each of these tests also runs in build-asan, built file
# by file). On by default; TSAN_TESTS=0 leaves this run out. Most
# tests spend their time waiting for devices and timers, so the ThreadSanitizer
# build runs at a lower priority beside the AddressSanitizer tests instead of
# after them, and the fuzz targets' clang build at a lower priority still.
# Each runs in a process group of its own (so that stopping it stops its
# compilers too). On a machine that other work keeps busy such a build gets
# little of it: once nothing of this command runs beside it any more, what is
# left of it is built at the normal priority (the files it built are kept).
# low_priority LEVEL COMMAND... &: COMMAND in a session and process group of
# its own at nice LEVEL, run in the background; it takes the place of the
# background job (exec), so that $! names the group. Where the kernel groups
# the processes of each session (autogroup), a nice value only weighs inside
# its session, and a build in a session of its own would take as much of the
# cores as this whole command does: the session's group gets LEVEL too.
low_priority() {
  exec setsid bash -c 'level="$1"; shift; echo "$level" >/proc/self/autogroup 2>/dev/null || true; exec nice -n "$level" "$@"' \
    _ "$@"
}
background=()
on_exit() {
  local pid
  for pid in "${background[@]}"; do
    kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
}
trap on_exit EXIT
# finish PID LOG COMMAND...: once the background build PID has ended, or is
# stopped, COMMAND builds what is left of it in the foreground (nothing when
# it was complete); false when the build fails. It does not wait for PID, so
# it also serves a subshell, whose child PID is not.
finish() {
  local pid="$1" log="$2"
  shift 2
  if kill -0 "$pid" 2>/dev/null; then
    kill -- -"$pid" 2>/dev/null || true
    # Its make and compilers are gone before the build goes on (bounded).
    local waited=0
    while kill -0 -- -"$pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    echo "--- continued at normal priority" >>"$log"
  fi
  "$@" >>"$log" 2>&1
}
tsan_build=""
if [ "${TSAN_TESTS:-1}" != "0" ]; then
  configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread -DDCT_UNITY_LIBRARIES=ON "${only_tests[@]}" "${clang[@]}"
  low_priority 10 cmake --build build-tsan -j"$(nproc)" --target concurrency_tests > build-tsan/build.log 2>&1 &
  tsan_build=$!
  background+=("$tsan_build")
fi
mkdir -p build-fuzz
low_priority 15 bash scripts/fuzz.sh --build-only > build-fuzz/build.log 2>&1 &
fuzz_build=$!
background+=("$fuzz_build")
# The AddressSanitizer tests wait for devices and timers for over half of
# their time: one more runs at a time than there are cores (the builds beside
# them take the rest of the cores' time).
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(( $(nproc) + 1 ))" ${CTEST_ARGS:-})
# Every parser's fuzz target for a short bounded time (clang build in
# build-fuzz): what is left of its build, then the runs.
fuzz() {
  if ! finish "$fuzz_build" build-fuzz/build.log bash scripts/fuzz.sh --build-only; then
    tail -n 60 build-fuzz/build.log
    echo "The fuzz targets' build failed (whole log: build-fuzz/build.log)" >&2
    return 1
  fi
  bash scripts/fuzz.sh --time "${FUZZ_SECONDS:-10}" "$@"
}
if [ -z "$tsan_build" ]; then
  trap - EXIT
  fuzz
  exit 0
fi
if ! finish "$tsan_build" build-tsan/build.log cmake --build build-tsan -j"$(nproc)" --target concurrency_tests; then
  tail -n 60 build-tsan/build.log
  echo "The ThreadSanitizer build failed (whole log: build-tsan/build.log)" >&2
  exit 1
fi
# The ThreadSanitizer tests spend most of their time waiting for devices and
# timers: a fifth of a core each on average, with the automatic upgrade's
# chain in three shares of about a minute each. Two tests per core and one
# more run at a time (with one more than there are cores, this step took the
# sum of the tests' times over three, and a core stood idle for half of it),
# and the fuzz targets run beside them, a little behind the tests in priority,
# as many at a time as there are cores, their output shown once the tests are
# done.
(renice -n 5 -p "$BASHPID" >/dev/null && fuzz) > build-fuzz/run.log 2>&1 &
fuzz_run=$!
background+=("$fuzz_run")
tsan_status=0
(cd build-tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L concurrency -j"$(( 2 * $(nproc) + 1 ))") || tsan_status=$?
fuzz_status=0
wait "$fuzz_run" || fuzz_status=$?
trap - EXIT
cat build-fuzz/run.log
if [ "$tsan_status" -ne 0 ]; then
  exit "$tsan_status"
fi
exit "$fuzz_status"
