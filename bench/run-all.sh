#!/usr/bin/env bash
# Every performance pair in one run: each studio command against the system
# tool doing the same work, and the studio's window against a bare WebKitGTK
# window. The two sides of a pair run alternately, round after round, so that
# a machine busy with other work slows both alike; the table gives the median
# of each side and their ratio (studio / reference).
#
#   call list_projects            vorlane-desktop against vorlane-host-call
#   snapshot (490 files, 7.6 MB)  a text save with its snapshot against zip -r -q -D -6
#   list_project_files (100,000)  against find -type f -printf '%P\t%s\n'
#   inspect_svdb (1M rows)        against the sqlite3 shell, same statements
#   window start                  until the project list is drawn, against
#                                 the bare window until its page is drawn
#   memory                        PSS of the program and its WebKit processes
#                                 5 s after that, against the bare window's
#
# Build first: cmake -S . -B build -G Ninja -DVORLANE_BUILD_BENCHMARKS=ON &&
# cmake --build build. Needs an X display (run under xvfb-run without one),
# zip and sqlite3.
#
# Environment: VORLANE_PROGRAM, VORLANE_HOST_CALL (programs to time; the
# window helpers are read from build/bench), VORLANE_BENCH_ROUNDS (rounds
# per command pair, default 11), VORLANE_BENCH_WINDOW_ROUNDS (rounds per
# window pair, default 7).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
program=${VORLANE_PROGRAM:-$root/build/vorlane-desktop}
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
bare_window=$root/build/bench/vorlane-bare-window
studio_probe=$root/build/bench/libvorlane-studio-probe.so
rounds=${VORLANE_BENCH_ROUNDS:-11}
window_rounds=${VORLANE_BENCH_WINDOW_ROUNDS:-7}

for needed in "$program" "$host_call" "$bare_window" "$studio_probe"; do
  [[ -e $needed ]] || { echo "$needed is missing: build with -DVORLANE_BUILD_BENCHMARKS=ON" >&2; exit 1; }
done
for tool in zip sqlite3 find python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-dependencies.sh)" >&2; exit 1; }
done
[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] || { echo "no display: run under xvfb-run -a" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlane-bench-all-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The window keeps its web storage and caches under these folders: one set for
# the whole run, so every window after the first starts warm, as it does for
# a person.
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_CACHE_HOME=$work/home/cache XDG_CONFIG_HOME=$work/home/config
export LOCALAPPDATA=$work/data
mkdir -p "$HOME"

# --- measuring -------------------------------------------------------------

# elapsed_us COMMAND...: wall time of one run, in microseconds; output dropped.
elapsed_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# descendants PID: PID and every process below it.
descendants() {
  local parent=$1 child
  echo "$parent"
  for child in $(cat /proc/"$parent"/task/*/children 2>/dev/null); do descendants "$child"; done
}

# shown_pss_kib COMMAND...: starts COMMAND (a window carrying the probe), waits
# until it has shown its page, then 5 s more, and prints the summed PSS of it
# and its child processes, in KiB.
shown_pss_kib() {
  local shown=$work/shown pid total=0 process pss waited=0
  rm -f "$shown"
  VORLANE_BENCH_SHOWN_FILE=$shown setsid "$@" >/dev/null 2>&1 &
  pid=$!
  until [[ -e $shown ]]; do
    sleep 0.1
    ((++waited < 1200)) || { kill -- -"$pid" 2>/dev/null; echo "no page shown: $*" >&2; return 1; }
  done
  sleep 5
  for process in $(descendants "$pid"); do
    pss=$(awk '/^Pss:/ { print $2 }' /proc/"$process"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${pss:-0}))
  done
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$total"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ value[NR] = $1 } END { print (NR % 2) ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2 }'; }

rows=()
# row LABEL UNIT ROUNDS MEASURE STUDIO-COMMAND... -- REFERENCE-COMMAND...
# Runs the pair alternately ROUNDS times with MEASURE (elapsed_us or
# shown_pss_kib) and keeps one table row.
row() {
  local label=$1 unit=$2 count=$3 measure=$4 studio=() reference=() studio_values=() reference_values=()
  shift 4
  while [[ $1 != -- ]]; do studio+=("$1"); shift; done
  shift
  reference=("$@")
  "$measure" "${studio[@]}" >/dev/null && "$measure" "${reference[@]}" >/dev/null # warm-up
  for ((round = 0; round < count; round++)); do
    studio_values+=("$("$measure" "${studio[@]}")")
    reference_values+=("$("$measure" "${reference[@]}")")
  done
  local studio_median reference_median
  studio_median=$(median "${studio_values[@]}")
  reference_median=$(median "${reference_values[@]}")
  rows+=("$(python3 -c "
unit, s, r = '$unit', $studio_median, $reference_median
show = (lambda v: f'{v / 1e6:.3f} s') if unit == 'time' else (lambda v: f'{v / 1024:.0f} MiB')
print(f'| $label | {show(s)} | {show(r)} | {s / r:.2f}× |')")")
  echo "${rows[-1]}" >&2
}

# --- data ------------------------------------------------------------------

new_project() {
  "$program" call create_project "{\"name\": \"$1\", \"gamemode\": \"DarkRP\"}" \
    | python3 -c 'import json, sys; record = json.load(sys.stdin); print(record["id"], record["rootPath"])'
}

read -r snapshot_id snapshot_folder < <(new_project "Banc instantané")
# Shaped like the DarkRP gamemode with darkrpmodification: 490 files, 7.6 MB.
python3 "$here/snapshot/make-tree.py" "$snapshot_folder/gamemodes/darkrp" 490 7600000 >/dev/null
save="{\"id\": \"$snapshot_id\", \"relativePath\": \"config/bench.txt\", \"content\": \"x\"}"
zip_snapshot() (cd "$snapshot_folder" && rm -f "$work/snapshot.zip" && zip -r -q -D -6 "$work/snapshot.zip" . -x 'backups/*' -x 'snapshots/*')

read -r listing_id listing_folder < <(new_project "Banc liste")
python3 - "$listing_folder" <<'PY'
import os, sys
root = sys.argv[1]
for index in range(100_000):
    folder = os.path.join(root, "addons", "a%02d" % (index % 50), "lua", "b%02d" % (index % 40 // 2), "c%d" % (index % 3))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.lua" % index), "w") as file:
        file.write("x" * (index % 200))
PY
listing="{\"id\": \"$listing_id\"}"

database=$work/sv.db
python3 "$here/svdb/make-database.py" "$database" 100000 >/dev/null
inspection="{\"path\": \"$database\"}"
statements=$work/statements.sql
{
  echo "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name;"
  sqlite3 -readonly "$database" "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name;" |
    while IFS= read -r table; do
      quoted="\"${table//\"/\"\"}\""
      echo "SELECT COUNT(*) FROM $quoted;"
      echo "SELECT * FROM $quoted LIMIT 0;"
      echo "SELECT rowid, * FROM $quoted LIMIT 100;"
    done
} >"$statements"
sqlite_shell() { sqlite3 -readonly "$database" <"$statements"; }

# The studio waits for the active project's name on the Dashboard.
studio_window=(env VORLANE_BENCH_SELECTOR=.overview__name LD_PRELOAD="$studio_probe" "$program")

# --- the table ---------------------------------------------------------------

echo "measuring ($rounds rounds per command pair, $window_rounds per window pair)…" >&2
row '`vorlane-desktop call list_projects`' time "$rounds" elapsed_us "$program" call list_projects -- "$host_call" list_projects
row 'snapshot, 490 files, 7.6 MB: desktop' time "$rounds" elapsed_us "$program" call save_project_text_file "$save" -- zip_snapshot
row 'snapshot: host-call' time "$rounds" elapsed_us "$host_call" save_project_text_file "$save" -- zip_snapshot
row '`list_project_files`, 100,000 files: desktop' time "$rounds" elapsed_us "$program" call list_project_files "$listing" \
  -- find "$listing_folder" -type f -printf '%P\t%s\n'
row '`list_project_files`: host-call' time "$rounds" elapsed_us "$host_call" list_project_files "$listing" \
  -- find "$listing_folder" -type f -printf '%P\t%s\n'
row '`inspect_svdb`, 1M rows: desktop' time "$rounds" elapsed_us "$program" call inspect_svdb "$inspection" -- sqlite_shell
row '`inspect_svdb`: host-call' time "$rounds" elapsed_us "$host_call" inspect_svdb "$inspection" -- sqlite_shell
row 'window start → project list shown' time "$window_rounds" elapsed_us "${studio_window[@]}" -- "$bare_window"
row 'memory 5 s after the list shows (PSS)' memory "$window_rounds" shown_pss_kib "${studio_window[@]}" -- "$bare_window"

echo
echo "| work | studio | reference | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
