#!/usr/bin/env bash
# Deploy speed, measured in one run against the system tools doing the same
# work, to the loopback fake panel and node of the end-to-end suite:
#   - a whole deploy of a tree shaped like an installed DarkRP gamemode and
#     addon (490 Lua files, 7.6 MB; bench/snapshot/make-tree.py) against
#     `zip -r -q -6` of the same files plus one `curl -F files=@…` upload of
#     that archive to the node's signed address;
#   - a deploy after one file changed against uploading that one file with
#     curl.
# Each figure is the median of pairs run alternately, the machine's noise
# falling on both sides alike. The studio's side asks the panel to unpack and
# remove the archive too, which the reference does not.
#
# The studio's side is timed as the user runs it: inside one running host
# (vorlane-host-call --lines, one command per line) that read the panel key
# from the keyring once, each command's own time as the host measured it; the
# file is changed by the script, as an outside editor would, before the
# deploy command is sent. The figures of one process per command
# (vorlane-host-call, else vorlane-desktop call), which read the key from the
# keyring every time, follow, labelled. The reference runs one process per
# upload, as a script would.
#
# The panel key goes to the session's keyring: the script runs itself inside
# scripts/with-keyring.sh. Environment: VORLANE_PROGRAM, VORLANE_HOST_CALL,
# VORLANE_BENCH_PAIRS.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [[ ${VORLANE_BENCH_IN_KEYRING:-} != 1 ]]; then
  VORLANE_BENCH_IN_KEYRING=1 exec bash "$root/scripts/with-keyring.sh" bash "${BASH_SOURCE[0]}" "$@"
fi
program=${VORLANE_PROGRAM:-$root/build/vorlane-desktop}
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
[[ -x $program || -x $host_call ]] || { echo "build first: scripts/build.sh" >&2; exit 1; }
for tool in zip curl node python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
panel_pid=
host_pid=
trap '[[ -n $host_pid ]] && kill "$host_pid" 2>/dev/null; [[ -n $panel_pid ]] && kill "$panel_pid" 2>/dev/null; rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/data"

host_command() {
  if [[ -x $host_call ]]; then "$host_call" "$@"; else "$program" call "$@"; fi
}

key=ptlc_BenchDeployKey
coproc PANEL { exec node "$root/bench/pterodactyl-deploy/fake-panel.mjs" "$key"; }
panel_pid=$PANEL_PID
read -r addresses <&"${PANEL[0]}"
panel_url=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["panel"])' "$addresses")
upload_url=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["upload"])' "$addresses")

read -r id folder <<<"$(host_command create_project '{"name": "Banc déploiement", "gamemode": "DarkRP"}' |
  python3 -c 'import json, sys; record = json.load(sys.stdin); print(record["id"], record["rootPath"])')"
host_command save_pterodactyl_config "{\"id\": \"$id\", \"url\": \"$panel_url\", \"serverId\": \"1a7ce997\", \"token\": \"$key\"}" >/dev/null
python3 "$root/bench/snapshot/make-tree.py" "$folder" 490 7600000
files=$(find "$folder/gamemodes" "$folder/addons" -type f | wc -l)
bytes=$(du -scb "$folder/gamemodes" "$folder/addons" | tail -1 | cut -f1)
one_file=$(find "$folder/addons" -type f -name '*.lua' -print -quit)

deploy_arguments() {
  printf '{"id": "%s", "mode": "%s", "fingerprint": "", "deletions": "kept", "backup": "skipped"}' "$id" "$1"
}
deploy() {
  host_command deploy_to_pterodactyl "$(deploy_arguments "$1")"
}
zip_and_upload() {
  (cd "$folder" && rm -f "$work/out.zip" && zip -r -q -6 "$work/out.zip" gamemodes addons) &&
    curl -sf -F "files=@$work/out.zip" "$upload_url&directory=%2F" >/dev/null
}
change_one() {
  printf -- '-- %s\n' "$RANDOM$RANDOM" >>"$one_file"
}
change_one_and_deploy() {
  change_one && deploy changes
}

# The running host: one command a line in, one answer a line out.
in_host_ready=false
if [[ -x $host_call ]]; then
  mkfifo "$work/host.in" "$work/host.out"
  "$host_call" --lines <"$work/host.in" >"$work/host.out" &
  host_pid=$!
  exec {host_in}>"$work/host.in"
  exec {host_out}<"$work/host.out"
  in_host_ready=true
fi
# in_host COMMAND ARGUMENTS: runs it in the running host; its own time in
# microseconds goes to reported_us.
in_host() {
  local reply
  printf '{"command": "%s", "arguments": %s}\n' "$1" "$2" >&"$host_in"
  IFS= read -r reply <&"$host_out" || { echo "the host ended" >&2; return 1; }
  [[ $reply =~ ^\{\"status\":([0-9]+),\"microseconds\":([0-9]+) ]] || { echo "unreadable answer: $reply" >&2; return 1; }
  [[ ${BASH_REMATCH[1]} == 0 ]] || { echo "$1 failed: $reply" >&2; return 1; }
  reported_us=${BASH_REMATCH[2]}
}
deploy_in_host() {
  in_host deploy_to_pterodactyl "$(deploy_arguments "$1")"
}
change_one_and_deploy_in_host() {
  change_one && deploy_in_host changes
}
upload_one() {
  curl -sf -F "files=@$one_file" "$upload_url&directory=%2Fgarrysmod%2Faddons" >/dev/null
}

# timed COMMAND…: sets elapsed_us to the time the command reported in
# reported_us (a command run in the host), else to its wall time.
timed() {
  local start end
  reported_us=
  start=$(date +%s%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  elapsed_us=${reported_us:-$(((end - start) / 1000))}
}

# median_ratio PAIRS A -- B: "median_a_us median_b_us median_ratio".
median_ratio() {
  local pairs=$1 a=() b=() times_a=() times_b=(); shift
  while [[ $1 != -- ]]; do a+=("$1"); shift; done; shift
  b=("$@")
  for ((pair = 0; pair < pairs; pair++)); do
    timed "${a[@]}" || return 1; times_a+=("$elapsed_us")
    timed "${b[@]}" || return 1; times_b+=("$elapsed_us")
  done
  python3 - "${times_a[*]}" "${times_b[*]}" <<'PY'
import statistics, sys
a = [int(x) for x in sys.argv[1].split()]
b = [int(x) for x in sys.argv[2].split()]
print(int(statistics.median(a)), int(statistics.median(b)), f"{statistics.median(x / y for x, y in zip(a, b)):.2f}")
PY
}

pairs=${VORLANE_BENCH_PAIRS:-7}
echo "load before: $(uptime)"
echo "tree: $files files, $bytes bytes; $pairs pairs"
# compare LABEL DEPLOY CHANGE_ONE WHOLE_BOUND ONE_BOUND: the whole deploy and
# the one-file deploy of one way of running the studio, against the reference.
compare() {
  local label=$1 deploy_command=$2 change_command=$3 whole_bound=$4 one_bound=$5 figures studio_us reference_us ratio
  figures=$(median_ratio "$pairs" "$deploy_command" everything -- zip_and_upload)
  read -r studio_us reference_us ratio <<<"$figures"
  echo "$label: whole deploy $((studio_us / 1000)) ms; zip -r -q -6 + curl -F upload: $((reference_us / 1000)) ms; median ratio $ratio$whole_bound"
  figures=$(median_ratio "$pairs" "$change_command" -- upload_one)
  read -r studio_us reference_us ratio <<<"$figures"
  echo "$label: deploy of one changed file $((studio_us / 1000)) ms; curl -F upload of that file: $((reference_us / 1000)) ms; median ratio $ratio$one_bound"
}

if $in_host_ready; then
  deploy_in_host everything >/dev/null # reads the key once, warms the caches, fills the record
  compare "in the running host" deploy_in_host change_one_and_deploy_in_host " (bound 1.5)" " (bound 1.2)"
fi
deploy everything >/dev/null # warms the caches and fills the record
compare "one process per command" deploy change_one_and_deploy "" ""
echo "load after: $(uptime)"
