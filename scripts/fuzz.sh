#!/usr/bin/env bash
# fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# Builds the libFuzzer targets (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs TARGET for SECONDS
# (default 60). TARGET is one of the names below, or "all" for each in turn.
# The seeds come from tests/fuzz/corpus/TARGET (never written to); new inputs
# go to build/fuzz/runs/TARGET/corpus, findings to build/fuzz/runs/TARGET/
# (crash-*, leak-*, timeout-*, oom-*), and the exit status is non-zero on a
# finding. Reproduce one with: build/fuzz/tests/fuzz/fuzz_TARGET FILE
# A finding's input goes into tests/fuzz/corpus/TARGET with its fix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

targets=(runtime_line intel_hex vh_file ini_file replies sim_commands bridge_request)

usage() {
  echo "usage: scripts/fuzz.sh TARGET|all [SECONDS] [libFuzzer options...]" >&2
  echo "targets: ${targets[*]}" >&2
  exit 2
}

[[ $# -ge 1 ]] || usage
target="${1#fuzz_}"
shift
seconds=60
if [[ $# -ge 1 && $1 =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
if [[ $target == all ]]; then
  selected=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $target "* ]]; then
  selected=("$target")
else
  usage
fi

build=build/fuzz
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKB70_SANITIZE=address -DKB70_FUZZ=ON -DKB70_BUILD_TESTS=OFF -DKB70_BUILD_BENCH=OFF -DKB70_WERROR=ON
fi
# Only the targets and the libraries they link: keeps the CI's share small.
cmake --build "$build" --target fuzz_targets

# Inputs up to 4 KiB; a parameter document is about 7 KiB.
max_len() { [[ $1 == vh_file ]] && echo 16384 || echo 4096; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${selected[@]}"; do
  run="$build/runs/$t"
  mkdir -p "$run/corpus"
  echo "Fuzzing $t for $seconds s"
  status=0
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/" "$@" \
    "$run/corpus" "tests/fuzz/corpus/$t" >"$run/last.log" 2>&1 || status=$?
  if ((status != 0)); then
    tail -n 60 "$run/last.log" >&2
    echo "fuzz target $t found a fault (log: $run/last.log)" >&2
    exit "$status"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/last.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/last.log")
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$run/last.log" | tail -n 1)
  echo "  $t: $runs inputs, $rate inputs/s, $cov"
done
