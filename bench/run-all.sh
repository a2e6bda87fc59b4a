#!/usr/bin/env bash
# Every performance pair in one run: each studio command against a system tool
# doing the same work, and the studio's window against a bare WebKitGTK window
# showing a page of the same weight. The two sides of a pair run alternately,
# round after round, so that a machine busy with other work slows both alike;
# the table gives the median of each side and their ratio (studio / reference).
#
#   call list_projects            against the start of a system tool that opens
#                                 SQLite too: sqlite3 :memory: 'select 1'
#   snapshot (490 files, 7.6 MB)  a text save with its snapshot against
#                                 zip -r -q -D -6; the studio compresses on
#                                 every core and zip on one, so a second row
#                                 holds both to one core (taskset -c 0)
#   list_project_files (100,000)  against find -type f -printf '%P\t%s\n'
#   inspect_svdb (1M rows)        against the sqlite3 shell, same statements
#   window start                  until the Dashboard shows the active
#                                 project's name, against the bare window
#                                 until its page is shown
#   memory                        PSS and private memory (USS) of the program
#                                 and all its WebKit processes 5 s after that,
#                                 against the bare window's
# The companion site, which the window starts when it is not running, is taken
# as running (a loopback listener stands in for it): it is a service of its
# own, outside the window's start and memory.
#
# The bare window (build/bench/vorlane-bare-window) shows a page that
# bench/window/make-page.py generates for this run as heavy as the studio's:
# as many bytes of script and style sheet as the studio's built entry page
# (ui/dist/index.html), the studio's own web font, and as many elements as the
# studio's Dashboard held when it was shown. It runs WebKit as the studio's
# window does: served from memory through a custom scheme, painted on the
# CPU, document-viewer cache model.
#
# A reading that cannot be made (a command that fails, a window that never
# shows its page, a process whose memory cannot be read) stops the run with
# a message and a non-zero status: a row is never made of missing figures.
#
# Build first: cmake -S . -B build -G Ninja -DVORLANE_BUILD_BENCHMARKS=ON &&
# cmake --build build. Needs an X display (run under xvfb-run without one),
# zip, sqlite3 and taskset.
#
# Environment: VORLANE_PROGRAM, VORLANE_HOST_CALL (programs to time; the
# window helpers are read from build/bench), VORLANE_INTERFACE_DIST (the
# built interface, default ui/dist), VORLANE_BENCH_ROUNDS (rounds per command
# pair, default 11), VORLANE_BENCH_WINDOW_ROUNDS (rounds per window pair,
# default 7).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
program=${VORLANE_PROGRAM:-$root/build/vorlane-desktop}
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
interface_dist=${VORLANE_INTERFACE_DIST:-$root/ui/dist}
bare_window=$root/build/bench/vorlane-bare-window
studio_probe=$root/build/bench/libvorlane-studio-probe.so
rounds=${VORLANE_BENCH_ROUNDS:-11}
window_rounds=${VORLANE_BENCH_WINDOW_ROUNDS:-7}

fail() {
  echo "bench: $*" >&2
  exit 1
}

for needed in "$program" "$host_call" "$bare_window" "$studio_probe"; do
  [[ -e $needed ]] || fail "$needed is missing: build with -DVORLANE_BUILD_BENCHMARKS=ON"
done
[[ -e $interface_dist/index.html ]] || fail "$interface_dist/index.html is missing: build the program first"
for tool in zip sqlite3 find python3 taskset; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-dependencies.sh)"
done
[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] || fail "no display: run under xvfb-run -a"
[[ $rounds =~ ^[1-9][0-9]*$ && $window_rounds =~ ^[1-9][0-9]*$ ]] || fail "rounds must be positive whole numbers"

work=$(mktemp -d /tmp/vorlane-bench-all-XXXXXX)
site_stand_in=
trap '[[ -z $site_stand_in ]] || kill "$site_stand_in" 2>/dev/null; rm -rf "$work"' EXIT
# The windows keep their web storage and caches under these folders: one set
# for the whole run, so every window after the first starts warm, as it does
# for a person.
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_CACHE_HOME=$work/home/cache XDG_CONFIG_HOME=$work/home/config
export LOCALAPPDATA=$work/data
mkdir -p "$HOME"

# At its start the window starts the companion site unless something answers
# at its address, and leaves it running as a service of its own. A loopback
# listener of this run answers there, as the site does on every start after
# the first: the rows measure the window, no site is left behind, and no
# other program's site on this machine is taken for ours.
python3 -c '
import socket
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
while True:
    listener.accept()[0].close()
' >"$work/site-port" &
site_stand_in=$!
for _ in $(seq 100); do [[ -s $work/site-port ]] && break; sleep 0.1; done
[[ -s $work/site-port ]] || fail "the companion site's stand-in did not start"
export VORLANE_LOCAL_SITE_URL=http://127.0.0.1:$(<"$work/site-port")

# --- measuring -------------------------------------------------------------
# Each measure prints one line of positive whole numbers or fails (status 1,
# with a message).

# elapsed_us COMMAND...: wall time of one run, in microseconds; output dropped.
elapsed_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# descendants PID: PID and every process below it. A thread that ends while
# its children are read had none left to give; any other unreadable list
# fails, since a missed process would leave its memory out.
descendants() {
  local parent=$1 task children child
  echo "$parent"
  [[ -r /proc/$parent/task/$parent/children ]] || {
    echo "bench: cannot read the child processes of $parent (/proc/PID/task/TID/children)" >&2
    return 1
  }
  for task in /proc/"$parent"/task/*; do
    if ! children=$(cat "$task/children" 2>/dev/null); then
      [[ -e $task ]] || continue
      echo "bench: cannot read $task/children" >&2
      return 1
    fi
    for child in $children; do descendants "$child" || return 1; done
  done
}

# tree_memory_kib PID: "PSS USS" in KiB, summed over PID and every process
# below it; USS is the memory no other process shares (Private_Clean +
# Private_Dirty). Fails unless every process could be read and one of them
# is a WebKit web process, which holds the page.
tree_memory_kib() {
  local processes process values pss=0 uss=0 web_processes=0
  processes=$(descendants "$1") || return 1
  for process in $processes; do
    values=$(awk '/^Pss:/ { pss = $2 } /^Private_Clean:/ { clean = $2 } /^Private_Dirty:/ { dirty = $2 }
      END { if (pss == "" || clean == "" || dirty == "") exit 1; print pss, clean + dirty }' \
      /proc/"$process"/smaps_rollup 2>/dev/null) || {
      echo "bench: cannot read the memory of process $process ($(cat /proc/"$process"/comm 2>/dev/null || echo ended))" >&2
      return 1
    }
    pss=$((pss + ${values% *}))
    uss=$((uss + ${values#* }))
    [[ $(cat /proc/"$process"/comm 2>/dev/null) == WebKitWebProces* ]] && web_processes=$((web_processes + 1))
  done
  ((web_processes > 0)) || { echo "bench: no WebKit web process under $1" >&2; return 1; }
  echo "$pss $uss"
}

# shown_memory COMMAND...: starts COMMAND (a window carrying the probe), waits
# until it has shown its page, then 5 s more, and prints "PSS USS ELEMENTS":
# the memory of it and its child processes in KiB, and the number of elements
# its page held when shown.
shown_memory() {
  local shown=$work/shown pid waited=0 memory elements status=0
  rm -f "$shown"
  VORLANE_BENCH_SHOWN_FILE=$shown setsid "$@" >/dev/null 2>&1 &
  pid=$!
  until [[ -s $shown ]]; do
    if ! kill -0 "$pid" 2>/dev/null || ((++waited >= 1200)); then
      kill -- -"$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "bench: the window ended or showed nothing within 120 s: $*" >&2
      return 1
    fi
    sleep 0.1
  done
  sleep 5
  memory=$(tree_memory_kib "$pid") || status=1
  elements=$(<"$shown")
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ((status == 0)) || return 1
  echo "$memory $elements"
}

# The values of one field (1-based) of measure lines, and their median.
field() {
  local index=$1
  shift
  printf '%s\n' "$@" | awk -v index_="$index" '{ print $index_ }'
}
median() { sort -n | awk '{ value[NR] = $1 } END { print (NR % 2) ? value[(NR + 1) / 2] : int((value[NR / 2] + value[NR / 2 + 1]) / 2) }'; }

# measured MEASURE COMMAND...: one reading, checked.
measured() {
  local value
  value=$("$@") || return 1
  [[ $value =~ ^[1-9][0-9]*( [1-9][0-9]*)*$ ]] || { echo "bench: unreadable figure '$value' from: ${*:2}" >&2; return 1; }
  echo "$value"
}

# run_pair COUNT MEASURE STUDIO-COMMAND... -- REFERENCE-COMMAND...: one
# warm-up of each side, then COUNT alternate rounds, the readings kept in
# studio_values and reference_values.
studio_values=()
reference_values=()
run_pair() {
  local count=$1 measure=$2 studio=() reference=() value round
  shift 2
  while [[ $1 != -- ]]; do studio+=("$1"); shift; done
  shift
  reference=("$@")
  measured "$measure" "${studio[@]}" >/dev/null || fail "the studio's side could not be measured: ${studio[*]}"
  measured "$measure" "${reference[@]}" >/dev/null || fail "the reference could not be measured: ${reference[*]}"
  studio_values=()
  reference_values=()
  for ((round = 0; round < count; round++)); do
    value=$(measured "$measure" "${studio[@]}") || fail "the studio's side could not be measured: ${studio[*]}"
    studio_values+=("$value")
    value=$(measured "$measure" "${reference[@]}") || fail "the reference could not be measured: ${reference[*]}"
    reference_values+=("$value")
  done
}

rows=()
# table_row LABEL UNIT FIELD: a row from field FIELD of the last pair's readings.
table_row() {
  local label=$1 unit=$2 index=$3 studio_median reference_median
  studio_median=$(field "$index" "${studio_values[@]}" | median)
  reference_median=$(field "$index" "${reference_values[@]}" | median)
  rows+=("$(python3 - "$label" "$unit" "$studio_median" "$reference_median" <<'PY'
import sys
label, unit, studio, reference = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
show = (lambda value: f"{value / 1e6:.3f} s") if unit == "time" else (lambda value: f"{value / 1024:.0f} MiB")
print(f"| {label} | {show(studio)} | {show(reference)} | {studio / reference:.2f}× |")
PY
  )")
  echo "${rows[-1]}" >&2
}

# time_row LABEL COUNT STUDIO-COMMAND... -- REFERENCE-COMMAND...
time_row() {
  local label=$1 count=$2
  shift 2
  run_pair "$count" elapsed_us "$@"
  table_row "$label" time 1
}

# --- data ------------------------------------------------------------------

new_project() {
  local record
  record=$("$program" call create_project "{\"name\": \"$1\", \"gamemode\": \"DarkRP\"}") || fail "create_project failed"
  python3 -c 'import json, sys; record = json.loads(sys.argv[1]); print(record["id"], record["rootPath"])' "$record"
}

project=$(new_project "Banc instantané")
read -r snapshot_id snapshot_folder <<<"$project"
# Shaped like the DarkRP gamemode with darkrpmodification: 490 files, 7.6 MB.
python3 "$here/snapshot/make-tree.py" "$snapshot_folder/gamemodes/darkrp" 490 7600000 >/dev/null
save="{\"id\": \"$snapshot_id\", \"relativePath\": \"config/bench.txt\", \"content\": \"x\"}"
zip_snapshot() (cd "$snapshot_folder" && rm -f "$work/snapshot.zip" && zip -r -q -D -6 "$work/snapshot.zip" . -x 'backups/*' -x 'snapshots/*')
zip_snapshot_one_core() (cd "$snapshot_folder" && rm -f "$work/snapshot.zip" && taskset -c 0 zip -r -q -D -6 "$work/snapshot.zip" . -x 'backups/*' -x 'snapshots/*')
cores=$(nproc)

project=$(new_project "Banc liste")
read -r listing_id listing_folder <<<"$project"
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

# The bare window's page, as heavy as the studio's: its entry script and style
# sheet (with any chunk the entry page preloads), its Latin web font, and the
# number of elements one shown Dashboard holds.
weights=$(python3 - "$interface_dist" <<'PY'
import re, sys
from pathlib import Path
dist = Path(sys.argv[1])
page = (dist / "index.html").read_text()
def size(references):
    return sum((dist / reference).stat().st_size for reference in references)
scripts = re.findall(r'<script[^>]*\ssrc="([^"]+)"', page) + re.findall(r'<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"', page)
styles = re.findall(r'<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"', page)
fonts = sorted((dist / "assets").glob("inter-latin-wght-normal-*.woff2"))
if not scripts or not styles or not fonts:
    sys.exit("the built interface has no entry script, style sheet or Latin web font")
print(size(scripts), size(styles), fonts[0])
PY
) || fail "cannot read the weight of the studio's page in $interface_dist"
read -r studio_script_bytes studio_style_bytes studio_font <<<"$weights"
studio_shown=$(measured shown_memory "${studio_window[@]}") || fail "the studio's window could not be measured"
studio_elements=${studio_shown##* }
page=$work/bare-page
python3 "$here/window/make-page.py" "$page" --script-bytes "$studio_script_bytes" --style-bytes "$studio_style_bytes" \
  --elements "$studio_elements" --font "$studio_font" >/dev/null
bare_window_command=("$bare_window" "$page")

# --- the table ---------------------------------------------------------------

echo "measuring ($rounds rounds per command pair, $window_rounds per window pair)…" >&2
time_row "\`call list_projects\` against \`sqlite3 :memory: 'select 1'\`" "$rounds" \
  "$program" call list_projects -- sqlite3 :memory: 'select 1'
time_row "snapshot, 490 files, 7.6 MB, every core ($cores): desktop" "$rounds" \
  "$program" call save_project_text_file "$save" -- zip_snapshot
time_row 'snapshot, one core (`taskset -c 0`, both sides): desktop' "$rounds" \
  taskset -c 0 "$program" call save_project_text_file "$save" -- zip_snapshot_one_core
time_row 'snapshot, every core: host-call' "$rounds" "$host_call" save_project_text_file "$save" -- zip_snapshot
time_row '`list_project_files`, 100,000 files: desktop' "$rounds" "$program" call list_project_files "$listing" \
  -- find "$listing_folder" -type f -printf '%P\t%s\n'
time_row '`list_project_files`: host-call' "$rounds" "$host_call" list_project_files "$listing" \
  -- find "$listing_folder" -type f -printf '%P\t%s\n'
time_row '`inspect_svdb`, 1M rows: desktop' "$rounds" "$program" call inspect_svdb "$inspection" -- sqlite_shell
time_row '`inspect_svdb`: host-call' "$rounds" "$host_call" inspect_svdb "$inspection" -- sqlite_shell
time_row 'window start → Dashboard shown' "$window_rounds" "${studio_window[@]}" -- "${bare_window_command[@]}"
run_pair "$window_rounds" shown_memory "${studio_window[@]}" -- "${bare_window_command[@]}"
table_row 'memory 5 s after it shows: PSS' memory 1
table_row 'memory 5 s after it shows: USS (private)' memory 2
bare_elements=$(field 3 "${reference_values[@]}" | sort -u | paste -sd ' ')
studio_element_counts=$(field 3 "${studio_values[@]}" | sort -u | paste -sd ' ')
[[ $bare_elements == "$studio_elements" ]] || fail "the bare page held $bare_elements elements, not $studio_elements"

echo
echo "Pages: the studio's $studio_script_bytes bytes of entry script and $studio_style_bytes of style sheet," \
  "$studio_elements elements on the Dashboard (seen over the rounds: $studio_element_counts);" \
  "the bare window's page as heavy, in the same web font."
echo
echo "| work | studio | reference | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
