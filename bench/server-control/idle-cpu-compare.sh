#!/usr/bin/env bash
# The studio's own CPU with the Serveur local page open (idle-cpu.mjs), for
# two builds in one run: the build to compare with (BEFORE, a vorlane-desktop
# with its vorlane-window.so beside it, copied aside before a change) and this
# tree's build/vorlane-desktop; each with a running stand-in server and with
# none, run alternately, ROUNDS times each (the median kept).
#
#   xvfb-run -a bench/server-control/idle-cpu-compare.sh /tmp/before/vorlane-desktop
#
# Environment: VORLANE_BENCH_ROUNDS (default 1), and those of idle-cpu.mjs
# (VORLANE_BENCH_SECONDS, VORLANE_BENCH_SETTLE_SECONDS).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
before=${1:?usage: idle-cpu-compare.sh BEFORE_BINARY}
after=$root/build/vorlane-desktop
rounds=${VORLANE_BENCH_ROUNDS:-1}
for binary in "$before" "$after"; do
  [[ -x $binary && -e $(dirname "$binary")/vorlane-window.so ]] || { echo "$binary (with vorlane-window.so beside it) is missing" >&2; exit 1; }
done
[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] || { echo "no display: run under xvfb-run -a" >&2; exit 1; }

declare -A figures
for ((round = 0; round < rounds; round++)); do
  for server in running none; do
    for side in before after; do
      binary=$before
      [[ $side == after ]] && binary=$after
      stopped=0
      [[ $server == none ]] && stopped=1
      out=$(VORLANE_DESKTOP_BINARY=$binary VORLANE_BENCH_STOPPED=$stopped node "$here/idle-cpu.mjs" 2>/dev/null) ||
        { echo "idle-cpu.mjs failed for $side, server $server" >&2; exit 1; }
      for field in host_percent web_percent cpu_percent_of_one_core settle_cpu_percent_of_one_core; do
        figures[$side,$server,$field]+="$(awk -v f="$field" '$1 == f {print $2}' <<<"$out") "
      done
    done
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-22s %-7s %8s %8s %8s %14s\n' "Serveur local page" "build" "host %" "web %" "all %" "settle all %"
for server in running none; do
  label="server running"
  [[ $server == none ]] && label="no server"
  for side in before after; do
    printf '%-22s %-7s %8s %8s %8s %14s\n' "$label" "$side" \
      "$(median <<<"${figures[$side,$server,host_percent]}")" \
      "$(median <<<"${figures[$side,$server,web_percent]}")" \
      "$(median <<<"${figures[$side,$server,cpu_percent_of_one_core]}")" \
      "$(median <<<"${figures[$side,$server,settle_cpu_percent_of_one_core]}")"
  done
done
