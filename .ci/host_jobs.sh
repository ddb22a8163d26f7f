#!/bin/bash
# SPDX-License-Identifier: MIT
# The bodies of CI's smaller jobs (.ci/CMakeLists.txt lists them all), run
# in the source tree: JOB ARGUMENTS...
#   suite COMMIT DIR       the README's test command, word for word, with
#                          g++ in DIR, a tree of COMMIT of its own
#   clang_tidy DIR         clang++ with clang-tidy
#   sanitizers DIR         AddressSanitizer and UndefinedBehaviorSanitizer
#   valgrind DIR           valgrind on the program and tests of suite's DIR
#   figure BUILD DIR       doc/figure.sh --check on suite's BUILD, first shown
#                          failing, in DIR, on a committed figure of a line more
#   build_type DIR GENERATOR TYPE
#                          one build type
#   reprotest COMMIT DIR   reprotest of the Debian package, built from the
#                          release tarball with packaging/debian, varying
#                          the file order (disorderfs)
#   upstream_reproducible COMMIT DIR
#                          upstream's own build, varied by reprotest, gives
#                          the same program bytes
#   repack COMMIT DIR      the tree without packaging/debian builds, as
#                          the build type None, and passes its tests
#   bench DIR              bench/run.sh, run short on a build of its own: the
#                          program's instructions within their budget
set -euo pipefail
# A signal ends this script once the command it runs has ended, so that
# an interrupt waits for what the command cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
job=$1
shift
source .ci/judgements.sh

# debian_for_this_machine TREE: TREE's debian/, packaging/debian as this
# machine's own tools build it, for the host jobs that build the package
# here: unstable's debhelper compat level lowered to the highest stable one
# of this debhelper, and Rules-Requires-Root spelt out for a dpkg older than
# the default of no.
debian_for_this_machine() {
    local control=$1/debian/control packaged here
    cp -r "$1/packaging/debian" "$1/debian"
    packaged=$(sed -n 's/.*debhelper-compat (= \([0-9]*\)).*/\1/p' "$control")
    here=$(dh_assistant supported-compat-levels | sed -n 's/.*"HIGHEST_STABLE_COMPAT_LEVEL":\([0-9]*\).*/\1/p')
    [[ -n $packaged && -n $here ]] ||
        { echo "ci: no debhelper compat level in $control ('$packaged') or from dh_assistant ('$here')" >&2; return 1; }
    if [[ $packaged -gt $here ]]; then
        sed -i "s/debhelper-compat (= $packaged)/debhelper-compat (= $here)/" "$control"
        echo "ci: debhelper compat $here, this machine's highest stable level, for unstable's $packaged"
    fi
    grep -q '^Rules-Requires-Root:' "$control" || sed -i '/^Standards-Version:/a Rules-Requires-Root: no' "$control"
}

# configure_build_test COMPILER DIR CMAKE_ARGUMENTS...
same_way=(-G Ninja -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=ON -DEXPSUM_WERROR=ON)
configure_build_test() {
    local compiler=$1 dir=$2
    shift 2
    rm -rf "$dir"
    CXX=$compiler cmake -S . -B "$dir" "${same_way[@]}" "$@"
    cmake --build "$dir"
    ctest --test-dir "$dir" --no-tests=error --output-on-failure
}

# shown_failing CANARY SAYS COMPILER DIR CMAKE_ARGUMENTS...: the job shown
# able to fail: the program, built as configure_build_test builds it from
# the tree with src/expsum.cpp replaced by .ci/canaries/CANARY, fails in
# its build or its run, and what it wrote matches SAYS.
shown_failing() {
    local fault=$1 says=$2 compiler=$3 tree=$4.${1%.cpp}
    shift 4
    rm -rf "$tree"
    mkdir -p "$tree"
    git ls-files -z | xargs -0 cp --parents -t "$tree"
    cp ".ci/canaries/$fault" "$tree/src/expsum.cpp"
    (cd "$tree" && CXX=$compiler cmake -S . -B build "${same_way[@]}" "$@") >"$tree.log" 2>&1 ||
        { cat "$tree.log"; return 1; }
    if (cmake --build "$tree/build" --target expsum && "$tree/build/expsum") >>"$tree.log" 2>&1; then
        tail -20 "$tree.log"
        echo "ci: the program of .ci/canaries/$fault was built and ran"
        return 1
    fi
    log_says "$tree.log" "$says" || return 1
    echo "ci: the program of .ci/canaries/$fault fails, as it should"
}

case $job in
suite)
    commit=$1 dir=$2
    rm -rf "$dir"
    mkdir -p "$dir"
    git archive "$commit" | tar -xf - -C "$dir"
    readme_test=$(readme_command "Build and test:" <"$dir/README.md")
    echo "ci: with g++: $readme_test"
    (cd "$dir" && CXX=g++ bash -c "$readme_test")
    # Here, with every tool, natively, hardened and unsanitised, each test applies.
    ctest --test-dir "$dir/build" -N >"$dir.tests"
    none_disabled "$dir.tests"
    ;;
clang_tidy)
    tidy=(-DCMAKE_CXX_CLANG_TIDY=clang-tidy)
    shown_failing tidy_finding.cpp 'error: .*\[modernize-avoid-c-arrays' clang++ "$1" "${tidy[@]}"
    configure_build_test clang++ "$1" "${tidy[@]}"
    ;;
sanitizers)
    sanitize=(-DEXPSUM_SANITIZE=ON)
    shown_failing out_of_bounds.cpp 'ERROR: AddressSanitizer: heap-buffer-overflow' g++ "$1" "${sanitize[@]}"
    shown_failing signed_overflow.cpp 'runtime error: signed integer overflow' g++ "$1" "${sanitize[@]}"
    configure_build_test g++ "$1" "${sanitize[@]}"
    ;;
valgrind)
    memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite)
    # First shown able to fail, on a program that leaks.
    leak=$1.leak
    g++ -std=c++20 -O0 -g .ci/canaries/leak.cpp -o "$leak"
    if "${memcheck[@]}" "$leak" 2>"$leak.log"; then
        cat "$leak.log"
        echo "ci: valgrind passed .ci/canaries/leak.cpp"
        exit 1
    fi
    grep 'definitely lost' "$leak.log"
    echo "ci: valgrind fails .ci/canaries/leak.cpp"
    "${memcheck[@]}" "$1/build/expsum"
    # Each test that runs one of the build's programs, under valgrind.
    ctest --test-dir "$1/build" -T memcheck -L memcheck --no-tests=error --output-on-failure \
        --overwrite MemoryCheckCommand="$(command -v valgrind)" \
        --overwrite MemoryCheckCommandOptions="${memcheck[*]:1}"
    echo "ci: valgrind found nothing"
    ;;
figure)
    build=$1 bad=$2
    rm -rf "$bad"
    mkdir -p "$bad"
    cp doc/figure.sh doc/partial_sums.gp "$bad/"
    { cat doc/partial_sums.svg; echo '<!-- a line more -->'; } >"$bad/partial_sums.svg"
    if bash "$bad/figure.sh" --check "$build" >"$bad.log" 2>&1; then
        cat "$bad.log"
        echo "ci: doc/figure.sh --check passed a figure of a line more"
        exit 1
    fi
    log_says "$bad.log" '^figure: doc/partial_sums.svg is not what doc/figure.sh makes'
    bash doc/figure.sh --check "$build"
    ;;
build_type)
    dir=$1 generator=$2 type=$3
    rm -rf "$dir"
    cmake -S . -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE="$type" -DEXPSUM_TESTS=ON
    built_as "$dir" "$type"
    cmake --build "$dir"
    ctest --test-dir "$dir" --no-tests=error --output-on-failure
    ;;
reprotest)
    # The file order, varied by disorderfs through FUSE, which the chroots
    # of the jobs per release lack; they vary all else.
    commit=$1 dir=$2
    { : <>/dev/fuse; } 2>/dev/null ||
        { echo "ci: skipped: /dev/fuse is $(stat -c %A /dev/fuse 2>/dev/null || echo missing) to $(id -un), and disorderfs, which varies the file order, needs it"; exit 77; }
    rm -rf "$dir"
    mkdir -p "$dir"
    tarball=$(bash packaging/tarball.sh "$commit" "$dir")
    tar -xzf "$tarball" -C "$dir"
    tree=$dir/$(basename "$tarball" .tar.gz)
    debian_for_this_machine "$tree"
    (cd "$tree" && reprotest --vary=-all,+fileordering --verbosity=1 \
        'DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b && mv ../*.deb .' '*.deb') >"$dir.log" 2>&1 ||
        { tail -80 "$dir.log"; exit 1; }
    reprotest_varies "$dir.log" fileordering
    ;;
upstream_reproducible)
    # Upstream's own build, no packager's flags, for the default build type
    # and Release: reprotest finds the same program bytes, varying all it
    # can but the user and the file order (the host reprotest job's).
    commit=$1 dir=$2
    unset CXXFLAGS CPPFLAGS LDFLAGS DEB_BUILD_MAINT_OPTIONS
    rm -rf "$dir"
    for type in default Release; do
        tree=$dir/$type
        mkdir -p "$tree"
        git archive "$commit" | tar -xf - -C "$tree"
        argument=
        [[ $type == default ]] || argument=-DCMAKE_BUILD_TYPE=$type
        (cd "$tree" && reprotest --vary=-user_group,-fileordering --verbosity=1 \
            "cmake -S . -B build -G Ninja $argument && cmake --build build --target expsum" build/expsum) \
            >"$tree.log" 2>&1 || { tail -60 "$tree.log"; exit 1; }
        echo "ci: $type build type: the same program, whoever builds it apart (a build is the user's), and the" \
            "file order (the reprotest job's, where FUSE is)"
        reprotest_varies_all_but "$tree.log" user_group fileordering
    done
    ;;
repack)
    # A distribution's repack may drop the example packaging.
    commit=$1 dir=$2
    rm -rf "$dir"
    mkdir -p "$dir"
    git archive "$commit" | tar -xf - -C "$dir" --exclude=packaging/debian
    [[ ! -e $dir/packaging/debian ]]
    # Built as a distribution builds: the build type None.
    cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=None -DEXPSUM_TESTS=ON
    built_as "$dir/build" None
    cmake --build "$dir/build"
    ctest --test-dir "$dir/build" --no-tests=error --output-on-failure
    ;;
bench)
    # The benchmarks as bench/README.md runs them short, built as the README
    # builds the program: their judgement is the instruction budget's.
    rm -rf "$1"
    cmake -S . -B "$1" -G Ninja -DEXPSUM_BENCHMARKS=ON
    cmake --build "$1"
    bash bench/run.sh "$1" 20 1 0.001
    ;;
*) echo "ci: no job $job" >&2; exit 2 ;;
esac
