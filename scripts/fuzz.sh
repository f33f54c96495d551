#!/bin/bash
# Builds the libFuzzer targets (fuzz/) with clang into build/fuzz and runs
# each for SECONDS (default 60) on a copy of its seed corpus together with
# seeds made of the shipped issue's files (fuzz/shipped_seeds.sh), so the
# committed corpus never grows. Fails when a target finds a crash, a hang or
# a leak; the input that did it is kept in build/fuzz/runs/<target>/.
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: fuzz/corpus/*)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for t in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ]; then
    echo "unknown fuzz target '$t' (known: $(ls fuzz/corpus | tr '\n' ' '))" >&2
    exit 2
  fi
done

scripts/packages.sh fuzz
# At most 6 jobs (a shared machine), fewer on a small one, or QB_FUZZ_JOBS;
# the same number of targets run side by side.
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
[[ "${QB_FUZZ_JOBS:-}" =~ ^[1-9][0-9]*$ ]] && jobs=$QB_FUZZ_JOBS
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON \
  -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target issue_files "${targets[@]/#/fuzz_}" |
  { grep -v -E '^\[ *[0-9]+%\] Built target' || true; }

run_one() {
  local t=$1 run="$build/runs/$1"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp fuzz/corpus/"$t"/* "$run/corpus/"
  fuzz/shipped_seeds.sh "$t" "$build/issue4" "$run/corpus"
  # -timeout: an input that runs 10 s counts as a hang.
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1; then
    echo "$t: ok, $(grep -E '^#[0-9]+' "$run/log" | tail -1 | sed 's/^#\([0-9]*\)[^c]*\(cov: [0-9]* ft: [0-9]*\).*\(exec\/s: [0-9]*\).*/\1 runs, \2, \3/')"
  else
    echo "$t: FAILED, see $run/log"
    grep -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$run/log" | head -5 | sed 's/^/  /'
    return 1
  fi
}

echo "Fuzzing ${#targets[@]} target(s) for ${seconds} s each, $jobs at a time"
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || { echo "Fuzzing found problems." >&2; exit 1; }
echo "Fuzzing found nothing."
