#!/usr/bin/env bash
# Fails when a C or C++ file of the host, its tests or the benchmarks is not
# in the shape .clang-format gives it. `scripts/check-format.sh --fix`
# reformats them instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- 'host/*.cpp' 'host/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.c' 'bench/*.h' 'bench/*.cpp')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
failed=0
for file in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (scripts/check-format.sh --fix)"
    failed=$((failed + 1))
  fi
done
echo "format: $(( ${#files[@]} - failed )) passed, $failed failed"
((failed == 0))
