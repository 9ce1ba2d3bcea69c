#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (build-fuzz/) and runs
# each on its seed corpus, bounded by time or by a number of inputs:
#   bash scripts/fuzz.sh --time 10        every target 10 s (the CI step)
#   bash scripts/fuzz.sh --runs 1000000   every target a million inputs (the long run)
# Options: --jobs N runs N targets at once (default: the number of cores),
# --only NAME runs one target (NAME as in tests/fuzz/corpus/NAME),
# --build-only builds the targets and runs none (the test command builds them
# beside the other tests; its later run then finds them built).
# New inputs that reach new code collect in build-fuzz/corpus/NAME; an input
# that crashes, leaks, hangs or runs out of memory is kept in
# build-fuzz/artifacts/ and the target's log in build-fuzz/logs/. The last line
# sums up: "fuzz: N targets, R runs each, crashes C" (C counts the targets that
# stopped on such an input); the exit status is non-zero when C > 0.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
runs=""
jobs="$(nproc)"
only=""
build_only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=1; shift ;;
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "usage: $0 (--time SECONDS | --runs N) [--jobs N] [--only NAME]" >&2; exit 2 ;;
  esac
done
if [ -z "$build_only" ] && [ -z "$seconds" ] && [ -z "$runs" ]; then
  echo "usage: $0 (--time SECONDS | --runs N) [--jobs N] [--only NAME]" >&2
  exit 2
fi

bash scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
source scripts/configure.sh
# Optimised as libFuzzer wants it; line tables are all a crash report needs.
# The libraries compile in batches (DCT_UNITY_LIBRARIES, see CMakeLists.txt):
# every seed is also replayed against the file-by-file build of the
# AddressSanitizer tree.
configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=fuzzer -DDCT_UNITY_LIBRARIES=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
if [ -n "$build_only" ]; then
  exit 0
fi

out="$PWD/build-fuzz"
mkdir -p "$out/logs" "$out/artifacts"
names=()
for seeds in tests/fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  if [ -z "$only" ] || [ "$only" = "$name" ]; then
    names+=("$name")
  fi
done
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz target named ${only}" >&2
  exit 2
fi

# One target; its result (ok or failed) goes to a status file beside its log.
run_one() {
  local name="$1"
  local binary="$out/bin/fuzz_$name"
  local work="$out/corpus/$name"
  local log="$out/logs/$name.log"
  # Standard output closed: some code under test prints its steps there.
  local options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=1
                 "-artifact_prefix=$out/artifacts/$name-")
  if [ -n "$runs" ]; then
    options+=("-runs=$runs")
  else
    options+=("-max_total_time=$seconds")
  fi
  if [ -f "tests/fuzz/dict/$name.dict" ]; then
    options+=("-dict=tests/fuzz/dict/$name.dict")
  fi
  mkdir -p "$work"
  local start=$SECONDS
  local status=ok
  if [ ! -x "$binary" ]; then
    echo "no program $binary" >"$log"
    status=failed
  elif ! "$binary" "${options[@]}" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    status=failed
  fi
  local done_runs
  done_runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  echo "$status" >"$out/logs/$name.status"
  echo "fuzz_$name: ${done_runs:-?} runs in $((SECONDS - start)) s, $status"
}

for name in "${names[@]}"; do
  rm -f "$out/logs/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait

crashes=0
for name in "${names[@]}"; do
  if [ "$(cat "$out/logs/$name.status" 2>/dev/null)" != ok ]; then
    crashes=$((crashes + 1))
    echo "fuzz_$name failed: see $out/logs/$name.log" >&2
  fi
done
if [ -n "$runs" ]; then
  echo "fuzz: ${#names[@]} targets, $runs runs each, crashes $crashes"
else
  echo "fuzz: ${#names[@]} targets, $seconds s each, crashes $crashes"
fi
[ "$crashes" -eq 0 ]
