#!/usr/bin/env bash
# Lua scan speed, measured in one run against grep doing the least a scan must
# do (reading every byte once) over the same tree: about 200 MB of DarkRP-style
# addons built from the corpus beside this script, warm cache, best of three.
#
#   scan_lua_directory through the desktop program's command line
#     against   grep -rc -F 'hook.Add(' TREE
#   the same call through vorlane-host-call (the command table without the
#   window libraries), when it has been built with -DVORLANE_BUILD_BENCHMARKS=ON
#
# Environment: VORLANE_PROGRAM, VORLANE_HOST_CALL (programs to time),
# VORLANE_BENCH_BYTES (tree size, default 200000000).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../timing.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${VORLANE_PROGRAM:-$root/build/vorlane-desktop}
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
bytes=${VORLANE_BENCH_BYTES:-200000000}
[[ -x $program ]] || { echo "build first: scripts/build.sh ($program is missing)" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlane-bench-lua-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/garrysmod"
python3 "$here/make-tree.py" "$tree" "$bytes" >/dev/null
arguments="{\"path\": \"$tree\"}"
# A program older than the command rejects it (status 2) instead of failing on
# the missing folder (status 1).
status=0
"$program" call scan_lua_directory '{"path": "/nonexistent/vorlane"}' >/dev/null 2>&1 || status=$?
[[ $status -eq 1 ]] || { echo "$program does not know scan_lua_directory: rebuild it" >&2; exit 1; }


# Warm the page cache and check that the scan finds what the corpus holds.
grep -rc -F 'hook.Add(' "$tree" >/dev/null || true
summary=$("$program" call scan_lua_directory "$arguments" \
  | python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["files"], "files,", r["errors"], "errors,", r["warnings"], "warnings,", len(r["issues"]), "findings")')

# grep answers 1 when a file has no match.
count_hooks() { grep -rc -F 'hook.Add(' "$tree" || [[ $? -eq 1 ]]; }
grep_us=$(best_of 3 count_hooks)
scan_us=$(best_of 3 "$program" call scan_lua_directory "$arguments")

echo "tree: $(find "$tree" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }') bytes of Lua; scan: $summary"
echo "grep -rc -F 'hook.Add(': $((grep_us / 1000)) ms"
echo "vorlane-desktop call scan_lua_directory: $((scan_us / 1000)) ms; ratio $(ratio "$scan_us" "$grep_us")"
if [[ -x $host_call ]]; then
  host_us=$(best_of 3 "$host_call" scan_lua_directory "$arguments")
  echo "vorlane-host-call scan_lua_directory: $((host_us / 1000)) ms; ratio $(ratio "$host_us" "$grep_us")"
fi
