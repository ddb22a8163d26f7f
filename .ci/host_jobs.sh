#!/bin/bash
# SPDX-License-Identifier: MIT
# The jobs of upstream's build on this machine, run in the source tree
# (HACKING.md lists them): suite COMMIT DIR, valgrind BUILD, build DIR
# COMPILER GENERATOR TYPE [CMAKE_ARGUMENTS...], bench DIR, figure BUILD
# DIR, upstream_reproducible COMMIT DIR.  A ctest run passes every test
# and skips none.
set -euo pipefail
job=$1
shift
source .ci/judgements.sh

run_tests() {
    ctest --test-dir "$1" --no-tests=error --output-on-failure 2>&1 | tee "$1.ctest.log"
    tests_ran "$1.ctest.log"
}

case $job in
suite)
    commit=$1 dir=$2
    rm -rf "$dir"
    git clone -q --shared --no-checkout . "$dir"
    git -C "$dir" checkout -q "$commit"
    readme_test=$(readme_command "Build and test:" <"$dir/README.md")
    (cd "$dir" && CXX=g++ bash -c "$readme_test") 2>&1 | tee "$dir.log"
    # Natively, with every tool, hardened and unsanitised, each test applies.
    ctest --test-dir "$dir/build" -N >"$dir.tests"
    none_disabled "$dir.tests"
    tests_ran "$dir.log" "$dir.tests"
    ;;
valgrind)
    memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite)
    "${memcheck[@]}" "$1/expsum"
    ctest --test-dir "$1" -T memcheck -L memcheck --no-tests=error --output-on-failure \
        --overwrite MemoryCheckCommand="$(command -v valgrind)" \
        --overwrite MemoryCheckCommandOptions="${memcheck[*]:1}"
    ;;
build)
    dir=$1 compiler=$2 generator=$3 type=$4
    shift 4
    rm -rf "$dir"
    CXX=$compiler cmake -S . -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE="$type" \
        -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=ON "$@"
    cmake --build "$dir"
    run_tests "$dir"
    ;;
bench)
    rm -rf "$1"
    cmake -S . -B "$1" -G Ninja -DEXPSUM_BENCHMARKS=ON
    cmake --build "$1"
    bash bench/run.sh "$1" 20 1 0.001
    ;;
figure)
    build=$1 bad=$2
    rm -rf "$bad"
    mkdir -p "$bad"
    cp doc/figure.sh doc/partial_sums.gp "$bad/"
    { cat doc/partial_sums.svg; echo '<!-- a line more -->'; } >"$bad/partial_sums.svg"
    ! bash "$bad/figure.sh" --check "$build" >"$bad.log" 2>&1 || { cat "$bad.log"; exit 1; }
    log_says "$bad.log" '^figure: doc/partial_sums.svg is not what doc/figure.sh makes'
    bash doc/figure.sh --check "$build"
    ;;
upstream_reproducible)
    # All varied but the user, which needs a second one, and the file order, FUSE.
    commit=$1 dir=$2
    unset CXXFLAGS CPPFLAGS LDFLAGS
    rm -rf "$dir"
    mkdir -p "$dir"
    git archive "$commit" | tar -xf - -C "$dir"
    cd "$dir"
    reprotest --vary=-user_group,-fileordering --verbosity=1 \
        "cmake -S . -B build -G Ninja && cmake --build build --target expsum" build/expsum
    ;;
*) echo "ci: no job $job" >&2; exit 2 ;;
esac
