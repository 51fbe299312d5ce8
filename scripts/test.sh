#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   0. the code format (clang-format) and the library layers (scripts/check_layers.py),
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, then
#      a minute of seeded random input against the window and the simulated
#      board in that build (scripts/monkey.sh),
#   2. the multi-threaded suites again under ThreadSanitizer (only they are built),
#   3. an optimised (-O3) build of everything, tests and benchmarks included, so
#      nothing rots and no warning appears only under optimisation,
#   4. a clang build of the libFuzzer targets, each fuzzed for a
#      short fixed time (KB70_FUZZ_SECONDS, default 25) from its seed corpus;
#      a finding fails the run.
# Warnings are errors in all of these builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh

# A decimal-comma locale, so the tests that check locale-independent number
# texts run instead of skipping.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: no de_DE.UTF-8 locale; its tests will skip"
fi

jobs=$(nproc)

echo "Checking the code format and the library layers"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-16 --dry-run -Werror
python3 scripts/check_layers.py

scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DKB70_SANITIZE=address -DKB70_BUILD_BENCH=OFF -DKB70_WERROR=ON
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
scripts/monkey.sh 60 "${KB70_MONKEY_SEED:-24061}"

# die_after_fork=0: the tool's end-to-end tests start it with QProcess from a
# test that runs threads; the child only execs, so it may go on after the fork.
KB70_BUILD_TARGET=threads_tests \
  scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=Debug -DKB70_SANITIZE=thread -DKB70_BUILD_BENCH=OFF -DKB70_WERROR=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads

# Without precompiled headers: a file that misses an include fails here.
scripts/build.sh build/release-tests -DCMAKE_BUILD_TYPE=Release -DKB70_WERROR=ON -DKB70_PCH=OFF

scripts/fuzz.sh all "${KB70_FUZZ_SECONDS:-25}"
echo "All test suites passed."
