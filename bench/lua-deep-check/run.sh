#!/usr/bin/env bash
# Deep check speed, in one run: 1,000 Garry's Mod Lua files (about 10 MB,
# bench/lua-deep-check/make-tree.py), warm cache, best of three.
#
#   deep_check_lua_directory through vorlane-host-call (the command table
#     without the window libraries)
#     against   luac5.1 -p over the same files mapped to plain Lua, all in one
#               process (Lua 5.1's parser and code generator)
#     and       scan_lua_directory (the three-rule scan) over the same tree
#
# Needs -DVORLANE_BUILD_BENCHMARKS=ON (vorlane-host-call, vorlane-glua-map)
# and Debian's lua5.1 (luac5.1). Environment: VORLANE_HOST_CALL,
# VORLANE_GLUA_MAP, VORLANE_BENCH_FILES (default 1000).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../timing.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
host_call=${VORLANE_HOST_CALL:-$root/build/bench/vorlane-host-call}
glua_map=${VORLANE_GLUA_MAP:-$root/build/bench/vorlane-glua-map}
files=${VORLANE_BENCH_FILES:-1000}
for program in "$host_call" "$glua_map"; do
  [[ -x $program ]] || { echo "build with -DVORLANE_BUILD_BENCHMARKS=ON first ($program is missing)" >&2; exit 1; }
done
command -v luac5.1 >/dev/null || { echo "luac5.1 is missing: scripts/install-dependencies.sh installs lua5.1" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlane-bench-deep-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/garrysmod"
plain="$work/plain"
python3 "$here/make-tree.py" "$tree" "$files" >/dev/null
mapfile -t glua_files < <(find "$tree" -name '*.lua' | sort)
"$glua_map" "$tree" "$plain" "${glua_files[@]}"
mapfile -t plain_files < <(find "$plain" -name '*.lua' | sort)
arguments="{\"path\": \"$tree\"}"

# Warm the cache and check that every file loads for both parsers.
luac5.1 -p "${plain_files[@]}"
summary=$("$host_call" deep_check_lua_directory "$arguments" \
  | python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["files"], "files,", r["errors"], "errors,", r["warnings"], "warnings,", len(r["skipped"]), "skipped")')
"$host_call" scan_lua_directory "$arguments" >/dev/null

luac_us=$(best_of 3 luac5.1 -p "${plain_files[@]}")
deep_us=$(best_of 3 "$host_call" deep_check_lua_directory "$arguments")
scan_us=$(best_of 3 "$host_call" scan_lua_directory "$arguments")

echo "tree: ${#glua_files[@]} files, $(cat "${glua_files[@]}" | wc -c) bytes of Lua; deep check: $summary"
echo "luac5.1 -p (mapped files, one process): $((luac_us / 1000)) ms"
echo "scan_lua_directory (three rules): $((scan_us / 1000)) ms"
echo "deep_check_lua_directory: $((deep_us / 1000)) ms; ratio to luac5.1 -p $(ratio "$deep_us" "$luac_us"), to the three-rule scan $(ratio "$deep_us" "$scan_us")"
