#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool.
#   scripts/run.sh                   live readouts from the built-in simulated board
#   scripts/run.sh --port /dev/ttyUSB0   live readouts from a real board on that port
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh >&2
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKB70_BUILD_TESTS=OFF -DKB70_WERROR=ON >&2

bin="$root/build/release/tools"
port=""
if [[ "${1:-}" == "--port" && -n "${2:-}" ]]; then
  port="$2"; shift 2
fi

if [[ -z "$port" ]]; then
  link="$(mktemp -u /tmp/kb70-sim-XXXXXX)"
  # In a session of its own, so Ctrl+C reaches only the monitor, which then
  # switches the stream off before the trap ends the simulator.
  setsid "$bin/sim/kb70sim" --demo --link "$link" >/dev/null &
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [[ -e "$link" ]] && break; sleep 0.1; done
  port="$link"
  echo "Simulated KB70 board on $port (Ctrl+C to stop)" >&2
fi

"$bin/ctl/kb70ctl" --port "$port" monitor "$@"
