#!/usr/bin/env bash
# Snapshot and listing speed, measured in one run against the system tools
# doing the same work:
#   - one project snapshot (taken by a text save) against `zip -r -q -D -6`
#     over the same tree, shaped like an installed DarkRP gamemode and
#     addon (490 Lua files, 7.6 MB); the figure is the median of pairs run
#     alternately, the machine's noise falling on both sides alike;
#   - listing the files of a 100,000-file project against
#     `find -maxdepth 8 -type f`.
# Each figure is the best of three warm runs, through the desktop program's
# command line and, when built (-DVORLANE_BUILD_BENCHMARKS=ON), through
# vorlane-host-call: the same command table without the window libraries,
# whose loading alone costs the desktop program tens of milliseconds.
#
# Environment: VORLANE_PROGRAM, VORLANE_HOST_CALL (programs to time).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../timing.sh"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program=${VORLANE_PROGRAM:-$root/build/vorlane-desktop}
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
[[ -x $program || -x $host_call ]] || { echo "build first: scripts/build.sh" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is missing (apt-get install zip)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/data"


# Runs a host command through whichever program is built.
host_command() {
  if [[ -x $program ]]; then "$program" call "$@"; else "$host_call" "$@"; fi
}

project_root() {
  host_command create_project "{\"name\": \"$1\", \"gamemode\": \"DarkRP\"}" \
    | python3 -c 'import json, sys; record = json.load(sys.stdin); print(record["id"], record["rootPath"])'
}

# median_ratio PAIRS COMMAND_A -- COMMAND_B: runs A then B, PAIRS times, and
# prints "median_a_us median_b_us median_ratio".
median_ratio() {
  local pairs=$1 a=() b=() start end; shift
  while [[ $1 != -- ]]; do a+=("$1"); shift; done; shift
  b=("$@")
  local ratios=() times_a=() times_b=()
  for ((pair = 0; pair < pairs; pair++)); do
    start=$(date +%s%N); "${a[@]}" >/dev/null || { echo "failed: ${a[*]}" >&2; return 1; }
    end=$(date +%s%N); local ta=$(((end - start) / 1000))
    start=$(date +%s%N); "${b[@]}" >/dev/null || { echo "failed: ${b[*]}" >&2; return 1; }
    end=$(date +%s%N); local tb=$(((end - start) / 1000))
    times_a+=("$ta"); times_b+=("$tb")
  done
  python3 - "${times_a[*]}" "${times_b[*]}" <<'PY'
import statistics, sys
a = [int(x) for x in sys.argv[1].split()]
b = [int(x) for x in sys.argv[2].split()]
print(int(statistics.median(a)), int(statistics.median(b)), f"{statistics.median(x / y for x, y in zip(a, b)):.2f}")
PY
}

# Figures are read through assignments, never `read < <(…)`, so that a
# failed command stops the benchmark instead of leaving a figure empty.
project=$(project_root "Banc snapshot")
read -r id folder <<<"$project"
python3 "$root/bench/snapshot/make-tree.py" "$folder" 490 7600000
files=$(find "$folder" -type f | wc -l)
bytes=$(du -sb "$folder" | cut -f1)

save="{\"id\": \"$id\", \"relativePath\": \"config/bench.txt\", \"content\": \"x\"}"
zip_command=(bash -c "cd '$folder' && rm -f '$work/out.zip' && zip -r -q -D -6 '$work/out.zip' . -x 'backups/*' -x 'snapshots/*'")
pairs=${VORLANE_BENCH_PAIRS:-11}

# VORLANE_BENCH_LISTING=0 times the snapshot alone.
listing=${VORLANE_BENCH_LISTING:-1}
if [[ $listing == 1 ]]; then
project=$(project_root "Banc liste")
read -r big_id big_folder <<<"$project"
python3 - "$big_folder" <<'PY'
import os, sys
root = sys.argv[1]
for index in range(100_000):
    folder = os.path.join(root, "addons", "a%02d" % (index % 50), "lua", "b%02d" % (index % 40 // 2), "c%d" % (index % 3))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "f%06d.lua" % index), "w").close()
PY
list="{\"id\": \"$big_id\"}"
find_us=$(best_of 3 find "$big_folder" -maxdepth 8 -type f)
fi

echo "tree: $files files, $bytes bytes"
if [[ -x $program ]]; then
  figures=$(median_ratio "$pairs" "$program" call save_project_text_file "$save" -- "${zip_command[@]}")
  read -r snapshot_us zip_us snapshot_ratio <<<"$figures"
  echo "vorlane-desktop call save_project_text_file (save + snapshot, on every core): $((snapshot_us / 1000)) ms; zip -r -q -D -6: $((zip_us / 1000)) ms; median ratio $snapshot_ratio"
  if [[ $listing == 1 ]]; then
    list_us=$(best_of 3 "$program" call list_project_files "$list")
    echo "vorlane-desktop call list_project_files: $((list_us / 1000)) ms; find -maxdepth 8 -type f (100000 files): $((find_us / 1000)) ms; ratio $(ratio "$list_us" "$find_us")"
  fi
fi
if [[ -x $host_call ]]; then
  figures=$(median_ratio "$pairs" "$host_call" save_project_text_file "$save" -- "${zip_command[@]}")
  read -r host_snapshot_us zip_us host_ratio <<<"$figures"
  echo "vorlane-host-call save_project_text_file (on every core): $((host_snapshot_us / 1000)) ms; zip -r -q -D -6: $((zip_us / 1000)) ms; median ratio $host_ratio"
  if [[ $listing == 1 ]]; then
    host_list_us=$(best_of 3 "$host_call" list_project_files "$list")
    echo "vorlane-host-call list_project_files: $((host_list_us / 1000)) ms; find: $((find_us / 1000)) ms; ratio $(ratio "$host_list_us" "$find_us")"
  fi
fi
