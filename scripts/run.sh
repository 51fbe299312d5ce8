#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program.
#   scripts/run.sh                       the window, connected to the built-in simulated demo board
#   scripts/run.sh --port /dev/ttyUSB0   the window, connected to a real board on that port
# Further arguments go to the program (zo_zivareriz, or kb70ctl monitor without a display).
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it says so and shows the
# live values in the terminal instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh >&2
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKB70_BUILD_TESTS=OFF -DKB70_WERROR=ON >&2

bin="$root/build/release"
port=""
if [[ "${1:-}" == "--port" && -n "${2:-}" ]]; then
  port="$2"; shift 2
fi

if [[ -z "$port" ]]; then
  link="$(mktemp -u /tmp/kb70-sim-XXXXXX)"
  # In a session of its own, so Ctrl+C reaches only the program, which then
  # switches the stream off before the trap ends the simulator.
  setsid "$bin/tools/sim/kb70sim" --demo --link "$link" >/dev/null &
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [[ -e "$link" ]] && break; sleep 0.1; done
  port="$link"
  echo "Simulated KB70 board on $port" >&2
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$bin/src/gui/zo_zivareriz" --port "$port" --connect "$@"
else
  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): showing the live values in the terminal" \
       "instead (Ctrl+C to stop)." >&2
  "$bin/tools/ctl/kb70ctl" --port "$port" monitor "$@"
fi
