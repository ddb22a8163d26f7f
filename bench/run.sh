#!/bin/bash
# SPDX-License-Identifier: MIT
# Benchmarks, from a build tree made as the README says:
#   1. Google Benchmark of e(x, n) in process, with the growth from
#      n = 1000 to n = 20000 at x = -20;
#   2. the whole expsum process against the floor (a program that only
#      starts and writes the same line): valgrind's callgrind instruction
#      counts, and the wall-clock median of runs taken in turn, A B A B.
# Usage: bench/run.sh [BUILD_DIR] [RUNS]   (defaults: build, 2000)
set -euo pipefail
build=${1:-build}
runs=${2:-2000}
program=$build/expsum
floor=$build/bench/expsum_floor
for file in "$program" "$floor" "$build/bench/series_benchmark" "$build/bench/time_process"; do
    if [[ ! -x $file ]]; then
        echo "bench: $file is missing; build first (Google Benchmark: Debian package libbenchmark-dev)" >&2
        exit 1
    fi
done
command -v valgrind >/dev/null || { echo "bench: valgrind is missing (Debian package valgrind)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== e(x, n) in process (Google Benchmark)"
"$build/bench/series_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/series.csv" --benchmark_out_format=csv
median_us() { grep "^\"series/x:$1/n:$2_median\"" "$work/series.csv" | cut -d, -f3; }
awk -v a="$(median_us -20 20000)" -v b="$(median_us -20 1000)" \
    'BEGIN { printf "growth: e(-20, 20000) / e(-20, 1000) = %.1f (%.1f us / %.1f us)\n", a / b, a, b }'

echo
echo "== whole process: instructions (valgrind --tool=callgrind)"
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
program_a=$(instructions "$program")
floor_b=$(instructions "$floor")
program_a2=$(instructions "$program")
floor_b2=$(instructions "$floor")
echo "expsum: $program_a, $program_a2 instructions; floor: $floor_b, $floor_b2"
awk -v a="$program_a" -v b="$floor_b" 'BEGIN { printf "instruction ratio: %.2f\n", a / b }'

echo
echo "== whole process: wall clock"
"$build/bench/time_process" "$runs" "$program" "$floor"
