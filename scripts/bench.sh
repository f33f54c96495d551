#!/bin/bash
# Builds the release and prints the benchmark table: each measure's ratio (or
# value), its goal and whether it is met. First the library benchmarks
# (pictures against giflib and Wuffs, the ANSI interpreter against libvterm
# and a run-copying cell writer, opening an article against a plain read of its bytes,
# frames against a copy), their runs interleaved, then the whole viewer (CPU
# at the main menu with music, peak memory, start-up), then the viewer in a
# real window under Xvfb (CPU while an article scrolls, key to screen, the
# sound's queue and gaps, peak memory).
# usage: scripts/bench.sh [qb_bench options, e.g. --benchmark_filter=Gif]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh bench
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target quillbyte qbtool qb_bench keylatency cuelatency unbuffered_disk issue_files
"$build/bench/qb_bench" --benchmark_filter=-BM_SecondOfMusic --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
bench/viewer/viewer_bench.sh "$build"
bench/viewer/window_bench.sh "$build"
