#!/bin/bash
# SPDX-License-Identifier: MIT
# The program's instructions against the print-only floor's, counted by
# valgrind's callgrind, which for the same binaries gives the same counts;
# fails when the ratio is above the budget.  Both run with an empty
# environment, which the dynamic loader would otherwise read into the
# counts.  Usage: bench/instructions.sh BUILD_DIR
set -euo pipefail
# 10 % above the higher of today's ratios, Debian 12's 2.30 and Debian
# 13's 2.21 (bench/README.md says how to move it); a routine that never
# stops early is at 16.
budget=2.53
build=${1:?usage: bench/instructions.sh BUILD_DIR}
for file in "$build/expsum" "$build/bench/expsum_floor"; do
    [[ -x $file ]] || { echo "instructions: no $file; build with -DEXPSUM_BENCHMARKS=ON" >&2; exit 1; }
done
valgrind=$(command -v valgrind) || { echo "instructions: no valgrind (Debian package valgrind)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count PROGRAM: the instructions of its whole run, callgrind's summary line.
count() {
    env -i "$valgrind" --tool=callgrind --callgrind-out-file="$work/out" "$1" >/dev/null 2>"$work/log" ||
        { cat "$work/log" >&2; return 1; }
    sed -n 's/^summary: \([0-9][0-9]*\)$/\1/p' "$work/out"
}
program=$(count "$build/expsum")
floor=$(count "$build/bench/expsum_floor")
[[ -n $program && -n $floor ]] || { echo "instructions: no summary line from callgrind" >&2; exit 1; }
awk -v program="$program" -v floor="$floor" -v budget="$budget" 'BEGIN {
    ratio = program / floor
    printf "expsum: %d instructions; floor: %d; ratio %.2f, budget %.2f\n", program, floor, ratio, budget
    if (ratio > budget) { print "instructions: over the budget"; exit 1 }
    if (ratio <= 1) { print "instructions: the program does no more than the floor: the same program counted twice?"; exit 1 }
}'
