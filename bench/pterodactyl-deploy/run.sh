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
# falling on both sides alike. The studio's side goes through its command
# line (vorlane-host-call when built, else vorlane-desktop call) and asks the
# panel to unpack and remove the archive too, which the reference does not.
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
trap '[[ -n $panel_pid ]] && kill "$panel_pid" 2>/dev/null; rm -rf "$work"' EXIT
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

deploy() {
  host_command deploy_to_pterodactyl "{\"id\": \"$id\", \"mode\": \"$1\", \"fingerprint\": \"\", \"deletions\": \"kept\", \"backup\": \"skipped\"}"
}
zip_and_upload() {
  (cd "$folder" && rm -f "$work/out.zip" && zip -r -q -6 "$work/out.zip" gamemodes addons) &&
    curl -sf -F "files=@$work/out.zip" "$upload_url&directory=%2F" >/dev/null
}
change_one_and_deploy() {
  printf -- '-- %s\n' "$RANDOM$RANDOM" >>"$one_file" && deploy changes
}
upload_one() {
  curl -sf -F "files=@$one_file" "$upload_url&directory=%2Fgarrysmod%2Faddons" >/dev/null
}

# median_ratio PAIRS A -- B: "median_a_us median_b_us median_ratio".
median_ratio() {
  local pairs=$1 a=() b=() start end times_a=() times_b=(); shift
  while [[ $1 != -- ]]; do a+=("$1"); shift; done; shift
  b=("$@")
  for ((pair = 0; pair < pairs; pair++)); do
    start=$(date +%s%N); "${a[@]}" >/dev/null || { echo "failed: ${a[*]}" >&2; return 1; }
    end=$(date +%s%N); times_a+=($(((end - start) / 1000)))
    start=$(date +%s%N); "${b[@]}" >/dev/null || { echo "failed: ${b[*]}" >&2; return 1; }
    end=$(date +%s%N); times_b+=($(((end - start) / 1000)))
  done
  python3 - "${times_a[*]}" "${times_b[*]}" <<'PY'
import statistics, sys
a = [int(x) for x in sys.argv[1].split()]
b = [int(x) for x in sys.argv[2].split()]
print(int(statistics.median(a)), int(statistics.median(b)), f"{statistics.median(x / y for x, y in zip(a, b)):.2f}")
PY
}

pairs=${VORLANE_BENCH_PAIRS:-7}
deploy everything >/dev/null # warms the caches and fills the record
echo "tree: $files files, $bytes bytes"
figures=$(median_ratio "$pairs" deploy everything -- zip_and_upload)
read -r deploy_us reference_us deploy_ratio <<<"$figures"
echo "whole deploy: $((deploy_us / 1000)) ms; zip -r -q -6 + curl -F upload: $((reference_us / 1000)) ms; median ratio $deploy_ratio (bound 1.5)"
figures=$(median_ratio "$pairs" change_one_and_deploy -- upload_one)
read -r change_us one_us change_ratio <<<"$figures"
echo "deploy of one changed file: $((change_us / 1000)) ms; curl -F upload of that file: $((one_us / 1000)) ms; median ratio $change_ratio (bound 1.2)"
