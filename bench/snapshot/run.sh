#!/usr/bin/env bash
# Snapshot and listing speed, measured in one run against the system tools
# doing the same work:
#   - one project snapshot (taken by a text save) against `zip -r -q`
#     over the same tree (about 1,000 Lua files, 15 MB);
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
[[ -x $program ]] || { echo "build first: scripts/build.sh" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is missing (apt-get install zip)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/data"


project_root() {
  "$program" call create_project "{\"name\": \"$1\", \"gamemode\": \"DarkRP\"}" \
    | python3 -c 'import json, sys; record = json.load(sys.stdin); print(record["id"], record["rootPath"])'
}

read -r id folder < <(project_root "Banc snapshot")
python3 "$root/bench/snapshot/make-tree.py" "$folder" 1000 15000000
files=$(find "$folder" -type f | wc -l)
bytes=$(du -sb "$folder" | cut -f1)

save="{\"id\": \"$id\", \"relativePath\": \"config/bench.txt\", \"content\": \"x\"}"
snapshot_us=$(best_of 3 "$program" call save_project_text_file "$save")
zip_us=$(best_of 3 bash -c "cd '$folder' && rm -f '$work/out.zip' && zip -r -q '$work/out.zip' . -x 'backups/*' -x 'snapshots/*'")

read -r big_id big_folder < <(project_root "Banc liste")
python3 - "$big_folder" <<'PY'
import os, sys
root = sys.argv[1]
for index in range(100_000):
    folder = os.path.join(root, "addons", "a%02d" % (index % 50), "lua", "b%02d" % (index % 40 // 2), "c%d" % (index % 3))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "f%06d.lua" % index), "w").close()
PY
list="{\"id\": \"$big_id\"}"
list_us=$(best_of 3 "$program" call list_project_files "$list")
find_us=$(best_of 3 find "$big_folder" -maxdepth 8 -type f)

echo "tree: $files files, $bytes bytes"
echo "zip -r -q: $((zip_us / 1000)) ms; find -maxdepth 8 -type f (100000 files): $((find_us / 1000)) ms"
echo "vorlane-desktop call save_project_text_file (save + snapshot): $((snapshot_us / 1000)) ms; ratio $(ratio "$snapshot_us" "$zip_us")"
echo "vorlane-desktop call list_project_files: $((list_us / 1000)) ms; ratio $(ratio "$list_us" "$find_us")"
if [[ -x $host_call ]]; then
  host_snapshot_us=$(best_of 3 "$host_call" save_project_text_file "$save")
  host_list_us=$(best_of 3 "$host_call" list_project_files "$list")
  echo "vorlane-host-call save_project_text_file: $((host_snapshot_us / 1000)) ms; ratio $(ratio "$host_snapshot_us" "$zip_us")"
  echo "vorlane-host-call list_project_files: $((host_list_us / 1000)) ms; ratio $(ratio "$host_list_us" "$find_us")"
fi
