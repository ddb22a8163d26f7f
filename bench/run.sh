#!/bin/bash
# SPDX-License-Identifier: MIT
# Benchmarks, from a build tree made as the README says:
#   1. Google Benchmark of e(x, n) in process, repetitions interleaved at
#      random: the growth from n = 1000 to n = 20000 at x = -20, and e at
#      two large points beside the bare updates of its accumulators there,
#      also counted in instructions;
#   2. the whole expsum process against two floors, a program that only
#      starts and writes the same line and one that also starts GMP and
#      prints with the same format: valgrind's callgrind instruction counts,
#      the program's against its budget (bench/instructions.sh), and the
#      wall clock of RUNS runs of each by hyperfine.
# Usage: bench/run.sh [BUILD_DIR] [RUNS] [REPETITIONS] [MIN_TIME]
#        (defaults: build, 2000, 10, Google Benchmark's; bench/README.md says more)
set -euo pipefail
build=${1:-build}
runs=${2:-2000}
repetitions=${3:-10}
min_time=()
[[ -z ${4:-} ]] || min_time=(--benchmark_min_time="$4")
program=$build/expsum
floor=$build/bench/expsum_floor
gmp_floor=$build/bench/expsum_gmp_floor
for file in "$program" "$floor" "$gmp_floor" "$build/bench/series_benchmark"; do
    if [[ ! -x $file ]]; then
        echo "bench: $file is missing; build first (Google Benchmark: Debian package libbenchmark-dev)" >&2
        exit 1
    fi
done
for tool in valgrind hyperfine; do
    command -v $tool >/dev/null || { echo "bench: $tool is missing (Debian package $tool)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# bash runs no EXIT trap on a signal it does not trap
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== e(x, n) in process (Google Benchmark, $repetitions repetitions interleaved)"
"$build/bench/series_benchmark" --benchmark_repetitions="$repetitions" "${min_time[@]}" \
    --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
    --benchmark_out="$work/series.csv" --benchmark_out_format=csv
# best NAME: the least real time of NAME's repetitions, in microseconds.
best() {
    awk -F, -v name="\"$1\"" '$1 == name { if (best == "" || $3 < best) best = $3 } END { print best }' \
        "$work/series.csv"
}
ratio() {
    local a b
    a=$(best "$2") b=$(best "$3")
    awk -v a="$a" -v b="$b" -v what="$1" 'BEGIN { printf "%s = %.2f (%.1f us / %.1f us, best of runs)\n", what, a / b, a, b }'
}
echo
ratio "growth: e(-20, 20000) / e(-20, 1000)" series/x:-20/n:20000 series/x:-20/n:1000
for point in -3000/n:9000 -10000/n:29000; do
    ratio "e / bare updates at x:$point" "series/x:$point" "bare_updates/x:$point"
done

instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

echo
echo "== the same in instructions (valgrind --tool=callgrind), one iteration each"
for point in -3000/n:9000 -10000/n:29000; do
    a=$(instructions "$build/bench/series_benchmark" --benchmark_filter="^series/x:$point\$" --benchmark_min_time=0)
    b=$(instructions "$build/bench/series_benchmark" --benchmark_filter="^bare_updates/x:$point\$" --benchmark_min_time=0)
    awk -v a="$a" -v b="$b" -v what="x:$point" \
        'BEGIN { printf "e / bare updates at %s = %.3f (%d / %d, with the benchmark'"'"'s own start-up)\n", what, a / b, a, b }'
done

echo
echo "== whole process: instructions (valgrind --tool=callgrind)"
bash "$(dirname "$0")/instructions.sh" "$build"
program_a=$(instructions "$program")
floor_b=$(instructions "$floor")
gmp_c=$(instructions "$gmp_floor")
echo "in this environment: expsum: $program_a; floor: $floor_b; GMP floor: $gmp_c"
awk -v a="$program_a" -v b="$floor_b" -v c="$gmp_c" 'BEGIN {
    printf "instruction ratio: GMP floor / floor %.2f, expsum / GMP floor %.2f\n", c / b, a / c
    printf "computation beyond the GMP floor: %d instructions\n", a - c }'
echo
echo "== whole process: wall clock (hyperfine, $runs runs each)"
# No shell between hyperfine and the programs, and their line to /dev/null.
hyperfine --style basic --shell=none --output=null --warmup 20 --runs "$runs" "$program" "$floor"
