#!/usr/bin/env bash
# monkey.sh SECONDS [SEED]: seeded random input against the window for SECONDS
# (clicks anywhere, keys and accelerators, menu commands, dialogs opened and
# escaped, drops, clipboard contents, the board's USB adapter unplugged and
# plugged in again), under the AddressSanitizer build, against the simulated
# demo board (kb70sim --demo, unplugged with SIGUSR1).
#
# A crash, a sanitizer report (of the program or the simulator), a hang (the
# user-interface thread not running its event loop for 20 s) or a window that
# cannot be closed at the end fails the run: it prints the seed, the command
# that repeats it and the last steps, and keeps the work folder with the whole
# step log. The same seed repeats the same choices (the timing of the board
# may still differ). Without SEED a random one is taken and printed.
#
# Builds build/asan (the configuration of scripts/test.sh) when needed, then
# only the two programs it runs. Everything the window writes stays in a
# temporary work folder (its profile, documents, log files, printouts).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ || ( $# -ge 2 && ! "$2" =~ ^[0-9]+$ ) ]]; then
  echo "usage: scripts/monkey.sh SECONDS [SEED]" >&2
  exit 2
fi
seconds="$1"
seed="${2:-$(( (RANDOM << 30) | (RANDOM << 15) | RANDOM ))}"
hang_seconds=20

build="$root/build/asan"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKB70_SANITIZE=address \
    -DKB70_BUILD_BENCH=OFF -DKB70_WERROR=ON >/dev/null
fi
cmake --build "$build" --target gui_monkey kb70sim >/dev/null

work="$(mktemp -d /tmp/kb70-monkey-XXXXXX)"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
sim_pid=""
finish() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap finish EXIT

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work"
export QT_QPA_PLATFORM=offscreen CUPS_SERVER="$work/no-print-server"
unset QT_QPA_PLATFORMTHEME DISPLAY WAYLAND_DISPLAY

setsid "$build/tools/sim/kb70sim" --demo --link "$work/board" >"$work/simulator.out" 2>"$work/simulator.err" &
sim_pid=$!
for _ in $(seq 100); do [[ -e "$work/board" ]] && break; sleep 0.1; done
if [[ ! -e "$work/board" ]]; then
  echo "monkey: the simulator did not start:" >&2
  cat "$work/simulator.err" >&2
  exit 1
fi

echo "monkey: ${seconds} s of random input, seed $seed (work folder $work)"
status=0
# A generous outer limit: the program's own watchdog reports a hang long before.
timeout -s KILL $(( seconds + hang_seconds + 180 )) \
  "$build/tests/gui/gui_monkey" --seconds "$seconds" --seed "$seed" --port "$work/board" \
    --simulator-pid "$sim_pid" --work-folder "$work" --hang-seconds "$hang_seconds" --log "$work/steps.log" \
    2>"$work/monkey.err" || status=$?

reason=""
if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$work/monkey.err"; then
  reason="a sanitizer report"
elif [[ $status -eq 3 ]]; then
  reason="a hang"
elif [[ $status -eq 4 ]]; then
  reason="dialogs or the window that would not close at the end"
elif [[ $status -eq 137 ]]; then
  reason="no end within the outer time limit (killed)"
elif [[ $status -ne 0 ]]; then
  reason="a crash (exit status $status)"
elif ! kill -0 "$sim_pid" 2>/dev/null; then
  reason="the simulator ended on its own"
fi
if [[ -z "$reason" ]]; then
  kill -TERM "$sim_pid" 2>/dev/null || true
  sim_status=0
  wait "$sim_pid" || sim_status=$?
  sim_pid=""
  if [[ $sim_status -ne 0 ]] || grep -qE "ERROR: AddressSanitizer|runtime error:" "$work/simulator.err"; then
    reason="the simulator failed (exit status $sim_status)"
  fi
fi

if [[ -n "$reason" ]]; then
  {
    echo "monkey: FAILED with $reason, seed $seed, after $(tail -n 1 "$work/steps.log" | awk '{print $1}') steps"
    echo "monkey: repeat it with: scripts/monkey.sh $seconds $seed"
    echo "monkey: the last steps (all of them in $work/steps.log):"
    tail -n 30 "$work/steps.log"
    echo "monkey: the program's error output ($work/monkey.err):"
    tail -n 80 "$work/monkey.err"
    if [[ "$reason" == *simulator* ]]; then
      echo "monkey: the simulator's error output ($work/simulator.err):"
      grep -v "^kb70sim: unplugged$" "$work/simulator.err" | tail -n 40
    fi
  } >&2
  trap - EXIT
  finish
  exit 1
fi
tail -n 1 "$work/monkey.err"
trap - EXIT
finish
rm -rf "$work"
