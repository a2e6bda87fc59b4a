#!/usr/bin/env bash
# The local server's control, measured in one run:
#   - RCON "status" and A2S_INFO round trips of the studio's clients
#     (vorlane-server-control-bench) against node-rcon and gamedig doing the
#     same exchange, each inside one process (no process start counted),
#     against one stand-in server; median of ROUNDS, both sides alternately
#     three times, the best median of each side kept;
#   - the CPU of the studio's own processes over a minute with the Serveur
#     local page open on a running server (needs a display: xvfb-run -a).
#
# Build first: cmake -S . -B build -G Ninja -DVORLANE_BUILD_BENCHMARKS=ON &&
# cmake --build build; npm ci in tests/stand-in.
# Environment: VORLANE_BENCH_ROUNDS (default 200), VORLANE_BENCH_SECONDS (60),
# VORLANE_BENCH_SKIP_CPU=1 skips the window part.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../timing.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bench_program=$root/build/bench/vorlane-server-control-bench
stand_in=$root/build/tests/vorlane-source-stand-in
rounds=${VORLANE_BENCH_ROUNDS:-200}
for needed in "$bench_program" "$stand_in" "$root/tests/stand-in/node_modules/rcon"; do
  [[ -e $needed ]] || { echo "$needed is missing (see the header of this script)" >&2; exit 1; }
done

console=$(mktemp /tmp/vorlane-bench-stand-in-XXXXXX)
"$stand_in" --password banc --player Alice:1:60 >"$console" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$console"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -nE 's/.*on port ([0-9]+).*/\1/p' "$console")
  [[ -n $port ]] && break
  sleep 0.05
done
[[ -n $port ]] || { echo "the stand-in server did not start" >&2; exit 1; }

best() { sort -n | head -1; }
studio_rcon=() studio_info=() npm_rcon=() npm_info=()
for _ in 1 2 3; do
  out=$("$bench_program" "$port" banc "$rounds")
  studio_rcon+=("$(awk '/^rcon/ {print $2}' <<<"$out")")
  studio_info+=("$(awk '/^a2s_info/ {print $2}' <<<"$out")")
  out=$(node "$here/npm-round-trips.mjs" "$port" banc "$rounds")
  npm_rcon+=("$(awk '/^rcon/ {print $2}' <<<"$out")")
  npm_info+=("$(awk '/^a2s_info/ {print $2}' <<<"$out")")
done
s_rcon=$(printf '%s\n' "${studio_rcon[@]}" | best)
s_info=$(printf '%s\n' "${studio_info[@]}" | best)
n_rcon=$(printf '%s\n' "${npm_rcon[@]}" | best)
n_info=$(printf '%s\n' "${npm_info[@]}" | best)
printf '%-34s %10s %10s %7s\n' "exchange (median of $rounds)" "studio µs" "npm µs" "ratio"
printf '%-34s %10s %10s %7s\n' "RCON status (node-rcon)" "$s_rcon" "$n_rcon" "$(ratio "$s_rcon" "$n_rcon")"
printf '%-34s %10s %10s %7s\n' "A2S_INFO (gamedig)" "$s_info" "$n_info" "$(ratio "$s_info" "$n_info")"

if [[ ${VORLANE_BENCH_SKIP_CPU:-0} != 1 ]]; then
  [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] || { echo "no display for the CPU part: run under xvfb-run -a" >&2; exit 1; }
  node "$here/idle-cpu.mjs"
fi
