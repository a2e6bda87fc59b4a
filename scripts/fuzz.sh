#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang into build-fuzz/,
# then runs each for a bounded time on a copy of its committed seed corpus.
# A target that crashes (or leaks, or hits undefined behaviour) fails the run;
# its crashing input is kept under build-fuzz/crashes/<target>/ and named in
# the output.
#
#   scripts/fuzz.sh                          every target, VORLANE_FUZZ_SECONDS each (10)
#   VORLANE_FUZZ_SECONDS=600 scripts/fuzz.sh  the same, ten minutes each
#   scripts/fuzz.sh console zip_comment      only these targets (folder names)
#
# A kept input is replayed with: build-fuzz/fuzz/<target>_fuzz <input>
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${VORLANE_FUZZ_SECONDS:-10}
build=${VORLANE_FUZZ_BUILD:-build-fuzz}

# The newest clang Debian 12 has that suits the host (16: std::expected).
compiler=${VORLANE_FUZZ_CXX:-}
if [[ -z $compiler ]]; then
  for candidate in clang++-19 clang++-18 clang++-17 clang++-16; do
    if command -v "$candidate" >/dev/null 2>&1; then compiler=$candidate; break; fi
  done
fi
if [[ -z $compiler ]]; then
  echo "fuzz: no clang++ 16 or newer (scripts/install-dependencies.sh installs clang-16)" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# Stack traces with function names and lines.
symbolizer=$(dirname "$(readlink -f "$(command -v "$compiler")")")/llvm-symbolizer
[[ -x $symbolizer ]] || symbolizer=$(command -v llvm-symbolizer || true)
if [[ -n $symbolizer ]]; then export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [[ ! -f $build/build.ninja ]]; then
  if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
      -DVORLANE_BUILD_FUZZERS=ON "${launcher[@]}"; then
    echo "fuzz: configuring $build failed" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
fi

if (($# > 0)); then
  names=("$@")
else
  names=()
  for folder in tests/fuzz/*/; do
    folder=${folder%/}
    compgen -G "$folder/*.cpp" >/dev/null && names+=("${folder##*/}")
  done
fi
for name in "${names[@]}"; do
  if [[ ! -d tests/fuzz/$name ]]; then
    echo "fuzz: no target tests/fuzz/$name" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

targets=("${names[@]/%/_fuzz}")
if ! cmake --build "$build" --target "${targets[@]}"; then
  echo "fuzz: building the targets failed" >&2
  echo "0 passed, ${#names[@]} failed"
  exit 1
fi

passed=0
failed=0
work="$build/fuzz-runs"
for name in "${names[@]}"; do
  target="$build/fuzz/${name}_fuzz"
  # A copy: the run adds what it finds to its corpus, and the committed seeds
  # stay as they are.
  corpus="$work/$name/corpus"
  crashes="$build/crashes/$name"
  rm -rf "$work/$name" "$crashes"
  mkdir -p "$corpus" "$crashes"
  if [[ -d tests/fuzz/$name/corpus ]]; then
    cp -R "tests/fuzz/$name/corpus/." "$corpus/"
  fi
  log="$work/$name/fuzz.log"
  echo "fuzz: $name (${seconds} s)"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" >"$log" 2>&1
  status=$?
  if ((status == 0)); then
    passed=$((passed + 1))
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/fuzz: $name /"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED (exit status $status), its log is $log" >&2
    grep -E 'ERROR: |SUMMARY: |^==[0-9]+== ?ERROR|runtime error|Test unit written to' "$log" | head -n 20 >&2
    ls "$crashes" | sed "s|^|fuzz: kept input $crashes/|" >&2
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))
