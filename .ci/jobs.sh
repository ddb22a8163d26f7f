#!/bin/bash
# SPDX-License-Identifier: MIT
# The bodies of CI's smaller jobs (.ci/CMakeLists.txt lists them all), run
# in the source tree: JOB ARGUMENTS...
#   readme COMMIT DIR      the README's test command, word for word, with
#                          g++ and -Werror in DIR, a tree of COMMIT of its own;
#                          nothing skipped but by design on this machine
#   clang_tidy DIR         clang++ with clang-tidy
#   sanitizers DIR         AddressSanitizer and UndefinedBehaviorSanitizer
#   valgrind DIR           valgrind on the program and tests of readme's DIR
#   build_type DIR GENERATOR TYPE [dpkg-buildflags]
#                          one build type, with dpkg-buildflags' flags as a
#                          Debian package build passes them where asked
#   reprotest COMMIT DIR   reprotest of the Debian package with this
#                          machine's tools, built from the release tarball
#                          with packaging/debian
#   repack COMMIT DIR      the tree without packaging/debian builds and
#                          passes its tests
#   bench BUILD_DIR        bench/run.sh, short
set -euo pipefail
# A signal ends this script once the command it runs has ended, so that
# an interrupt waits for what the command cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
job=$1
shift
source .ci/package_checks.sh

# configure DIR CMAKE_ARGUMENTS...: cmake, which fails where the project
# uses a variable it was given nowhere (a misspelt one): cmake only warns.
configure() {
    local dir=$1
    shift
    mkdir -p "$(dirname "$dir")"
    cmake -S . -B "$dir" "$@" 2>&1 | tee "$dir.configure.log"
    ! grep -q 'Manually-specified variables were not used' "$dir.configure.log" ||
        { echo "ci: the project does not use the variables above: misspelt?"; return 1; }
}

# configure_build_test COMPILER DIR CMAKE_ARGUMENTS...
configure_build_test() {
    local compiler=$1 dir=$2
    shift 2
    rm -rf "$dir"
    CXX=$compiler configure "$dir" -G Ninja -DEXPSUM_TESTS=ON -DEXPSUM_WERROR=ON "$@"
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure -j 4
}

case $job in
readme)
    commit=$1 dir=$2
    readme_test='cmake -S . -B build -G Ninja -DEXPSUM_TESTS=ON && cmake --build build && ctest --test-dir build --output-on-failure'
    grep -qxF "    $readme_test" README.md || { echo "ci: README.md no longer has: $readme_test"; exit 1; }
    rm -rf "$dir"
    mkdir -p "$dir"
    git archive "$commit" | tar -xf - -C "$dir"
    (cd "$dir" && CXX=g++ CXXFLAGS=-Werror bash -c "$readme_test") | tee "$dir.log"
    grep -qx 'CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/g++' "$dir/build/CMakeCache.txt" &&
        grep -qx 'CMAKE_CXX_FLAGS:STRING=-Werror' "$dir/build/CMakeCache.txt" ||
        { echo "ci: the README's build is not g++ with -Werror"; exit 1; }
    # Every test is registered in every build, as a skip where it does not
    # apply; in this release build only these skip, by design.
    by_design=
    [[ $(dpkg --print-architecture) == amd64 ]] || by_design="Values.DeepRecursionFitsInEightMebibytes "
    skipped=$(skipped_tests "$dir.log" | tr '\n' ' ')
    [[ $skipped == "$by_design" ]] || { echo "ci: the README's build skipped '$skipped', want '$by_design'"; exit 1; }
    echo "ci: g++ with -Werror; skipped: ${skipped:-none}"
    ;;
clang_tidy) configure_build_test clang++ "$1" -DCMAKE_CXX_CLANG_TIDY=clang-tidy ;;
sanitizers) configure_build_test g++ "$1" -DEXPSUM_SANITIZE=ON ;;
valgrind)
    for program in "$1/build/expsum" "$1/build/tests/series_test"; do
        valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite "$program" --gtest_brief=1
    done
    echo "ci: valgrind found nothing"
    ;;
build_type)
    dir=$1 generator=$2 type=$3 flags=()
    if [[ ${4:-} == dpkg-buildflags ]]; then
        flags=(CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
               LDFLAGS="$(dpkg-buildflags --get LDFLAGS)")
    fi
    rm -rf "$dir"
    ( [[ ${#flags[@]} -eq 0 ]] || export "${flags[@]}"
      configure "$dir" -G "$generator" -DCMAKE_BUILD_TYPE="$type" -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF )
    cmake --build "$dir" --parallel 2
    ctest --test-dir "$dir" --output-on-failure --parallel 2
    ;;
reprotest)
    commit=$1 dir=$2
    rm -rf "$dir"
    mkdir -p "$dir"
    tarball=$(bash packaging/tarball.sh "$commit" "$dir")
    tar -xzf "$tarball" -C "$dir"
    tree=$dir/$(basename "$tarball" .tar.gz)
    cp -r "$tree/packaging/debian" "$tree/debian"
    # Every variation reprotest knows but these, each for its reason.
    why="Debian 12's reprotest varies it with \"sudo -h localhost\", which Debian 12's sudo refuses; debian13/reprotest varies it"
    fixed=("user_group=$why" "domain_host=$why")
    vary=+all
    for exception in "${fixed[@]}"; do vary+=",-${exception%%=*}"; done
    (cd "$tree" && reprotest --vary="$vary" --verbosity=1 \
        'DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b && mv ../*.deb .' '*.deb') >"$dir.log" 2>&1 ||
        { tail -80 "$dir.log"; exit 1; }
    bash .ci/reprotest_varied.sh "$dir.log" --all-but "${fixed[@]}"
    tail -4 "$dir.log"
    ;;
repack)
    # A distribution's repack may drop the example packaging.
    commit=$1 dir=$2
    rm -rf "$dir"
    mkdir -p "$dir"
    git archive "$commit" | tar -xf - -C "$dir" --exclude=packaging/debian
    [[ ! -e $dir/packaging/debian ]]
    cmake -S "$dir" -B "$dir/build" -G Ninja -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF
    cmake --build "$dir/build"
    ctest --test-dir "$dir/build" --output-on-failure -j 2
    ;;
bench) bash bench/run.sh "$1" 20 1 0.001 ;;
*) echo "ci: no job $job" >&2; exit 2 ;;
esac
