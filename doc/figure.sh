#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the README's figure: doc/partial_sums.dat from the build's
# partial_sums program, doc/partial_sums.svg from it by gnuplot (Debian
# package gnuplot-nox).  With --check, makes both afresh elsewhere and
# fails where the committed ones differ.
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
    status=0
    files=(partial_sums.dat)
    # Another gnuplot draws the same figure in other bytes: the SVG is
    # compared only where this gnuplot is the one that made it.
    made_by() { sed -n 's|^<desc>Produced by \(.*[^ ]\) *</desc>$|\1|p' "$1"; }
    if [[ $(made_by "$out/partial_sums.svg") == "$(made_by "$doc/partial_sums.svg")" ]]; then
        files+=(partial_sums.svg)
    else
        echo "figure: doc/partial_sums.svg is by $(made_by "$doc/partial_sums.svg"), and this machine has" \
            "$(made_by "$out/partial_sums.svg"): the SVG is not compared, only the data"
    fi
    for file in "${files[@]}"; do
        if cmp -s "$out/$file" "$doc/$file"; then
            echo "figure: doc/$file is up to date"
        else
            echo "figure: doc/$file is not what doc/figure.sh makes:"
            diff "$doc/$file" "$out/$file" | head -20 || true
            status=1
        fi
    done
    exit $status
fi
echo "figure: made doc/partial_sums.dat and doc/partial_sums.svg"
