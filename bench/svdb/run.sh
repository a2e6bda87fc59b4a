#!/usr/bin/env bash
# sv.db inspection speed, measured in one run against the sqlite3 shell running
# the same statements (table list, then per table the count, the column query
# and the 100-row preview) on a one-million-row, ten-table database; warm
# cache, best of seven. The whole inspection takes a few tens of milliseconds,
# so each program's start-up (loading its libraries; the desktop program loads
# WebKit) weighs on the single-call ratio. The work itself is compared by
# running it twenty times in one process on each side: vorlane-host-call
# --repeat 20 against the shell reading the statements twenty times over.
#
# Environment: VORLANE_PROGRAM, VORLANE_HOST_CALL (programs to time, as in
# bench/lua-scan/run.sh), VORLANE_BENCH_ROWS (rows per table, default 100000).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../timing.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${VORLANE_PROGRAM:-$root/build/vorlane-desktop}
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
rows=${VORLANE_BENCH_ROWS:-100000}
[[ -x $program ]] || { echo "build first: scripts/build.sh ($program is missing)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/install-dependencies.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlane-bench-svdb-XXXXXX)
trap 'rm -rf "$work"' EXIT
database="$work/sv.db"
python3 "$here/make-database.py" "$database" "$rows"
arguments="{\"path\": \"$database\"}"
status=0
"$program" call inspect_svdb '{"path": "/nonexistent/vorlane.db"}' >/dev/null 2>&1 || status=$?
[[ $status -eq 1 ]] || { echo "$program does not know inspect_svdb: rebuild it" >&2; exit 1; }

# The shell runs what the inspection runs, table by table.
list="SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name;"
{
  echo "$list"
  sqlite3 -readonly "$database" "$list" | while IFS= read -r table; do
    quoted="\"${table//\"/\"\"}\""
    echo "SELECT COUNT(*) FROM $quoted;"
    echo "SELECT * FROM $quoted LIMIT 0;"
    echo "SELECT rowid, * FROM $quoted LIMIT 100;"
  done
} >"$work/statements.sql"

shell() { sqlite3 -readonly "$database" <"$work/statements.sql"; }

# Warm the page cache and check what the inspection sees.
shell >/dev/null
summary=$("$program" call inspect_svdb "$arguments" \
  | python3 -c 'import json, sys; r = json.load(sys.stdin); print(len(r["tables"]), "tables,", sum(t["rows"] for t in r["tables"]), "rows,", sum(len(t["preview"]) for t in r["tables"]), "preview rows")')

# Seven runs rather than three: start-up times wander by tens of milliseconds.
shell_us=$(best_of 7 shell)
inspect_us=$(best_of 7 "$program" call inspect_svdb "$arguments")

echo "database: $(stat -c %s "$database") bytes; inspection: $summary"
echo "single call, start-up included: sqlite3 shell $((shell_us / 1000)) ms;" \
  "vorlane-desktop call inspect_svdb $((inspect_us / 1000)) ms, ratio $(ratio "$inspect_us" "$shell_us")"
if [[ -x $host_call ]]; then
  for _ in $(seq 20); do cat "$work/statements.sql"; done >"$work/statements-20.sql"
  shell_20_us=$(best_of 7 bash -c "sqlite3 -readonly '$database' <'$work/statements-20.sql'")
  host_20_us=$(best_of 7 "$host_call" --repeat 20 inspect_svdb "$arguments")
  echo "twenty inspections in one process: sqlite3 shell $((shell_20_us / 1000)) ms;" \
    "vorlane-host-call $((host_20_us / 1000)) ms, ratio $(ratio "$host_20_us" "$shell_20_us")"
fi
