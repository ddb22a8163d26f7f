#!/bin/bash
# SPDX-License-Identifier: MIT
# The build's own promises, each checked by a configure of the source tree
# in a scratch directory:
#   fortify_2:       a builder's -D_FORTIFY_SOURCE=2 is the program's
#                    fortification, without a warning that a macro is
#                    redefined; without it, in the default build type,
#                    the project's own level 3;
#   fedora_fortify:  so is Fedora's -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3,
#                    and one in CPPFLAGS, which CMake does not pass on, keeps
#                    the project's out too;
#   without_tools:   the README's build makes the program and its man page
#                    alone; EXPSUM_TESTS=ON without GoogleTest stops, naming
#                    it; EXPSUM_BENCHMARKS=ON without Google Benchmark builds
#                    the floors; without the tests' tools, configure
#                    disables their tests, naming each package, or with
#                    EXPSUM_REQUIRE_TOOLS=1 stops;
#   multi_config:    Ninja Multi-Config is refused, saying why;
#   repack:          the tree without packaging/debian, as a distribution may
#                    repack it, configures and builds;
#   builder_hardens: EXPSUM_HARDENING=OFF, a builder's who hardens, disables
#                    the hardening test and no other;
#   builder_wins:    a builder's CXXFLAGS and LDFLAGS that turn each hardening
#                    flag off win: each check of the hardening test fails on
#                    the program they build.
# Usage: build_test.sh MODE BUILD_DIR
set -u
mode=$1
build=$(cd "$2" && pwd) || exit 2
source "$(dirname "$0")/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }

# configure NAME [VAR=VALUE...] -- CMAKE_ARGUMENTS...: configures the source
# tree in $work/NAME, its output in $work/NAME.log.
configure() {
    local name=$1 environment=()
    shift
    while [[ $1 != -- ]]; do environment+=("$1"); shift; done
    shift
    env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u EXPSUM_REQUIRE_TOOLS "${environment[@]}" \
        "$cmake" -S "$source_dir" -B "$work/$name" -G Ninja "$@" \
        >"$work/$name.log" 2>&1 || { tail -20 "$work/$name.log"; false; }
}
# fortify_words NAME: the _FORTIFY_SOURCE words of the program's compile
# line in build NAME, one blank after each.
fortify_words() {
    grep -o -- '[^ "]*_FORTIFY_SOURCE[^ "]*' "$work/$1/compile_commands.json" | tr '\n' ' '
}
# builds_alone NAME WANT: build NAME builds, with -Werror on the program and
# no warning of a macro redefined, and its compile line's fortification is
# WANT, the builder's alone.
builds_alone() {
    local found
    "$cmake" --build "$work/$1" >"$work/$1.build.log" 2>&1 || { tail -20 "$work/$1.build.log"; return 1; }
    ! grep -i 'redefined' "$work/$1.build.log" || return 1
    found=$(fortify_words "$1")
    [[ $found == "$2" ]] || { echo "compile line has '$found', want '$2'"; false; }
}
refused() {
    local name=$1 message=$2
    shift 2
    if "$cmake" "$@" >"$work/$name.log" 2>&1; then
        echo "configure passed"
        return 1
    fi
    first_error_says "$work/$name.log" "$message" || { tail -5 "$work/$name.log"; false; }
}
# first_error_says LOG MESSAGE: the refusal is the configure's first error,
# not a warning beside another.
first_error_says() { grep -m1 -A2 '^CMake Error' "$1" | grep -qF -- "$2"; }


case $mode in
fortify_2)
    check "configure with CXXFLAGS=-D_FORTIFY_SOURCE=2" \
        configure fortify CXXFLAGS=-D_FORTIFY_SOURCE=2 -- -DCMAKE_BUILD_TYPE=Release -DEXPSUM_WERROR=ON
    check "the builder's fortification alone, and no warning" builds_alone fortify "-D_FORTIFY_SOURCE=2 "
    check "and without it, in the default build type, the project's own" \
        configure own -- -DEXPSUM_WERROR=ON
    check "which builds" builds_alone own "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 "
    ;;
fedora_fortify)
    check "configure with Fedora's fortification" \
        configure fedora CXXFLAGS=-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 \
        -- -DCMAKE_BUILD_TYPE=Release -DEXPSUM_WERROR=ON
    check "Fedora's fortification alone, and no warning" \
        builds_alone fedora "-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 "
    check "configure with the fortification in CPPFLAGS" \
        configure cppflags CPPFLAGS=-D_FORTIFY_SOURCE=2 -- -DCMAKE_BUILD_TYPE=Release
    check "the project adds none of its own" builds_alone cppflags ""
    # A builder's own second definition, which only warns here.
    check "configure with the fortification defined twice" \
        configure twice "CXXFLAGS=-D_FORTIFY_SOURCE=2 -D_FORTIFY_SOURCE=3" -- -DCMAKE_BUILD_TYPE=Release
    warns_of_it() {
        local out status=0
        out=$(builds_alone twice "-D_FORTIFY_SOURCE=2 -D_FORTIFY_SOURCE=3 ") || status=$?
        [[ $status -ne 0 && $out == *_FORTIFY_SOURCE*redefined* ]] || { echo "$out"; false; }
    }
    check "builds, but not alone: the macro is redefined" warns_of_it
    ;;
without_tools)
    # The program and its man page, and nothing else, even where GoogleTest
    # and Google Benchmark are installed.
    check "configure as the README says" configure plain --
    check "it builds" "$cmake" --build "$work/plain"
    # ninja's "all" is the program and the man page's target.
    all_of() { ninja -C "$work/$1" -t query all | sed -n '/^  input:/,/^  outputs:/{/^    /p}' | tr -d ' ' | tr '\n' ' '; }
    check "the program and its man page alone are built" \
        bash -c '[[ $1 == "$2" ]] || { echo "all is: $1"; false; }' - "$(all_of plain)" "expsum expsum_documents "
    without=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
    check "EXPSUM_TESTS=ON without GoogleTest stops, naming it" \
        refused without-on 'EXPSUM_TESTS=ON needs GoogleTest: install the Debian package libgtest-dev' \
        -S "$source_dir" -B "$work/without-on" -G Ninja "${without[@]}" -DEXPSUM_TESTS=ON
    check "EXPSUM_BENCHMARKS=ON without Google Benchmark configures, saying so" \
        configure bench -- "${without[@]}" -DEXPSUM_BENCHMARKS=ON
    check "and that it leaves series_benchmark out" grep -q 'Google Benchmark not found' "$work/bench.log"
    check "the floors build without it" "$cmake" --build "$work/bench" --target expsum expsum_floor expsum_gmp_floor
    # The programs' directories hidden from find_program, but for what the
    # build itself needs, as this build found it.
    cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
    hidden=(-DEXPSUM_TESTS=ON "-DCMAKE_IGNORE_PATH=/usr/local/bin;/usr/bin;/bin;/usr/sbin;/sbin"
            -DCMAKE_MAKE_PROGRAM="$(cached EXPSUM_NINJA)" -DEXPSUM_GZIP="$(cached EXPSUM_GZIP)"
            -DPKG_CONFIG_EXECUTABLE="$(cached PKG_CONFIG_EXECUTABLE)")
    check "without the tests' tools, configure passes" configure hidden CXX="$(cached CMAKE_CXX_COMPILER)" -- "${hidden[@]}"
    check "disabling their tests, naming each package" \
        grep -q 'manpage_render: disabled: no man: install the Debian package man-db' "$work/hidden.log"
    check "with EXPSUM_REQUIRE_TOOLS=1, it stops, naming it" \
        refused required EXPSUM_REQUIRE_TOOLS \
        -E env EXPSUM_REQUIRE_TOOLS=1 CXX="$(cached CMAKE_CXX_COMPILER)" "$cmake" -S "$source_dir" -B "$work/required" -G Ninja "${hidden[@]}"
    ;;
multi_config)
    printf '%s\n' 'CMake Error at CMakeLists.txt:3 (message):' '  another error' 'CMake Error at CMakeLists.txt:9 (message):' \
        '  the refusal' >"$work/second-error.log"
    printf '%s\n' 'CMake Warning at CMakeLists.txt:3 (message):' '  the refusal' >"$work/warning.log"
    not_first() { ! first_error_says "$@"; }
    check "a refusal that is the second error is not the refusal" not_first "$work/second-error.log" 'the refusal'
    check "nor one that is a warning" not_first "$work/warning.log" 'the refusal'
    check "Ninja Multi-Config is refused, saying why" \
        refused multi 'does not support the multi-config generator' \
        -S "$source_dir" -B "$work/multi" -G "Ninja Multi-Config"
    ;;
builder_hardens)
    # disabled NAME...: the tests that build NAME registers disabled, and the NAMEs after it.
    disabled() {
        { "$(dirname "$cmake")/ctest" --test-dir "$work/$1" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\) (Disabled)$/\1/p'
          [[ $# -lt 2 ]] || printf '%s\n' "${@:2}"; } | LC_ALL=C sort -u | tr '\n' ' '
    }
    check "configure with the tests, hardened" configure hardened -- -DEXPSUM_TESTS=ON -DEXPSUM_HARDENING=ON
    check "and as a builder who hardens" configure builder -- -DEXPSUM_TESTS=ON -DEXPSUM_HARDENING=OFF
    want=$(disabled hardened hardening hardening_fails_an_unhardened_program)
    check "the builder's build disables the hardening test alone: $want" \
        bash -c '[[ $1 == "$2" ]] || { echo "disabled: $1"; false; }' - "$(disabled builder)" "$want"
    check "saying why" grep -q '^-- hardening: disabled: EXPSUM_HARDENING is OFF' "$work/builder.log"
    ;;
repack)
    mkdir -p "$work/tree"
    (cd "$source_dir" && find . -path ./.git -prune -o -path ./packaging/debian -prune -o -path './build*' -prune \
        -o -type f -print0 | xargs -0 cp --parents -t "$work/tree")
    check "the tree without packaging/debian has none" test ! -e "$work/tree/packaging/debian"
    check "it configures" configure repack -- -S "$work/tree"
    check "and builds" "$cmake" --build "$work/repack"
    ;;
builder_wins)
    check "configure with a builder's flags that turn the hardening off" configure builder \
        "CXXFLAGS=-U_FORTIFY_SOURCE -fno-stack-protector -fno-stack-clash-protection -fcf-protection=none -fno-PIE" \
        "LDFLAGS=-Wl,-z,lazy -Wl,-z,norelro -no-pie" -- -DCMAKE_BUILD_TYPE=Release
    check "it builds" "$cmake" --build "$work/builder" --target expsum
    # The hardening test, as this build runs it, on the builder's program.
    hardening=$(bash "$(dirname "$0")/package_test.sh" hardening "$build" "$work/builder/expsum" \
        CMakeFiles/expsum.dir/src/expsum.cpp.o "$work/builder/compile_commands.json")
    echo "$hardening"
    check "the hardening test checks the program" grep -q '^FAIL: hardened: ' <<<"$hardening"
    check "the builder's flags win: no hardening check passes" bash -c '! grep "^ok: hardened: " <<<"$1"' - "$hardening"
    ;;
*)
    echo "usage: build_test.sh fortify_2|fedora_fortify|without_tools|multi_config|repack|builder_hardens|builder_wins BUILD_DIR" >&2
    exit 2
    ;;
esac
finish
