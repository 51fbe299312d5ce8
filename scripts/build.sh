#!/usr/bin/env bash
# build.sh <dir> [extra cmake args...]: configure once, then build incrementally;
# KB70_BUILD_TARGET names one target to build instead of all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# ccache caches the files that use a precompiled header only when told that
# the header's macros and __TIME__ may be ignored (KB70_PCH, cmake/Kb70.cmake).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
if [[ ! -f "$root/$dir/build.ninja" ]]; then
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
fi
cmake --build "$root/$dir" ${KB70_BUILD_TARGET:+--target "$KB70_BUILD_TARGET"}
