# Shared by the benchmark scripts (sourced, not run).

# best_of RUNS COMMAND...: the shortest of RUNS runs of COMMAND, in
# microseconds; warm-cache figures wander, the best run is the steadiest. A
# failed run fails it (status 1, with a message): called as
# `figure=$(best_of …)` under set -e, it stops the benchmark.
best_of() {
  local runs=$1 best="" start end elapsed
  shift
  for ((run = 0; run < runs; run++)); do
    start=$(date +%s%N)
    "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
    end=$(date +%s%N)
    elapsed=$(((end - start) / 1000))
    if [[ -z $best || $elapsed -lt $best ]]; then best=$elapsed; fi
  done
  echo "$best"
}

# ratio A B: A / B with two decimals.
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
