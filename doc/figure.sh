#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the README's figure: doc/partial_sums.dat from the build's
# partial_sums program, doc/partial_sums.svg from it by gnuplot (Debian
# package gnuplot-nox).  With --check, makes the SVG afresh elsewhere and
# fails where the committed one differs (the data is the ctest test
# figure_data's); another gnuplot draws it in other bytes.
# Usage: doc/figure.sh [--check] [BUILD_DIR]   (default: build)
set -euo pipefail
doc=$(cd "$(dirname "$0")" && pwd)
check=0
if [[ ${1:-} == --check ]]; then
    check=1
    shift
fi
build=${1:-build}
program=$build/tests/partial_sums
[[ -x $program ]] || { echo "figure: $program is missing; build with -DEXPSUM_TESTS=ON first" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "figure: gnuplot is missing (Debian package gnuplot-nox)" >&2; exit 1; }
out=$doc
if [[ $check -eq 1 ]]; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    # bash runs no EXIT trap on a signal it does not trap
    trap 'exit 130' INT
    trap 'exit 143' TERM
fi
"$program" >"$out/partial_sums.dat"
gnuplot -e "data='$out/partial_sums.dat'" "$doc/partial_sums.gp" >"$out/partial_sums.svg"
if [[ $check -eq 1 ]]; then
    if ! cmp -s "$doc/partial_sums.svg" "$out/partial_sums.svg"; then
        diff "$doc/partial_sums.svg" "$out/partial_sums.svg" | head -20 || true
        echo "figure: doc/partial_sums.svg is not what doc/figure.sh makes (above)"
        exit 1
    fi
    echo "figure: doc/partial_sums.svg is up to date"
    exit 0
fi
echo "figure: made doc/partial_sums.dat and doc/partial_sums.svg"
