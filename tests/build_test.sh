#!/bin/bash
# SPDX-License-Identifier: MIT
# The build's own promises, each checked by a configure of the source tree
# in a scratch directory (the compile line is in compile_commands.json
# once configure has run):
#   fortify_3:       a packager's -D_FORTIFY_SOURCE=3 replaces the project's;
#   fedora_fortify:  so does Fedora's -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3,
#                    and a quoted define stays one word;
#   maint_options:   DEB_BUILD_MAINT_OPTIONS=hardening=-stackprotector,-format
#                    keeps those flags off (it needs dpkg-buildflags);
#   default:         a Release build has the stack protector and format checks;
#   without_tools:   without GoogleTest and Google Benchmark the program alone
#                    is built, and EXPSUM_TESTS=ON stops, naming GoogleTest;
#   multi_config:    Ninja Multi-Config is refused, saying why.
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
    env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u DEB_BUILD_MAINT_OPTIONS "${environment[@]}" \
        "$cmake" -S "$source_dir" -B "$work/$name" -G Ninja "$@" \
        >"$work/$name.log" 2>&1 || { tail -20 "$work/$name.log"; false; }
}
# words NAME REGEX: the words of the program's compile line in build NAME
# that match REGEX, one blank after each.
words() {
    "$cmake" -DDATABASE="$work/$1/compile_commands.json" -DSOURCE="$source_dir/src/expsum.cpp" \
        -DOUTPUT="$work/$1.words" -P "$source_dir/tests/compile_line.cmake" || return 1
    grep -E -- "$2" "$work/$1.words" | tr '\n' ' '
    return 0
}
# has_words NAME REGEX WANT: those words are WANT.
has_words() {
    local found
    found=$(words "$1" "$2") || return 1
    [[ $found == "$3" ]] || { echo "compile line has '$found', want '$3'"; false; }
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
fortify_3)
    check "configure with CXXFLAGS=-D_FORTIFY_SOURCE=3" \
        configure fortify CXXFLAGS=-D_FORTIFY_SOURCE=3 -- -DCMAKE_BUILD_TYPE=Release
    check "the packager's fortification alone is on the compile line" \
        has_words fortify _FORTIFY_SOURCE "-D_FORTIFY_SOURCE=3 "
    ;;
fedora_fortify)
    check "configure with Fedora's fortification and a quoted define" \
        configure fedora CXXFLAGS=-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 'CPPFLAGS=-DVENDOR_TAG="x"' \
        -- -DCMAKE_BUILD_TYPE=Release
    check "Fedora's fortification alone, and the define as one word" \
        has_words fedora '_FORTIFY_SOURCE|VENDOR_TAG' "-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -DVENDOR_TAG=x "
    ;;
maint_options)
    needs dpkg-buildflags dpkg-dev
    check "configure with DEB_BUILD_MAINT_OPTIONS=hardening=-stackprotector,-format" \
        configure maint DEB_BUILD_MAINT_OPTIONS=hardening=-stackprotector,-format -- -DCMAKE_BUILD_TYPE=None
    check "no stack protector and no format checks on the compile line" \
        has_words maint '^(-fstack-protector.*|-Wformat|-Werror=format-security)$' ""
    check "the rest of hardening=+all stays: bind now on the link line" grep -q -- '-Wl,-z,now' "$work/maint/build.ninja"
    ;;
default)
    check "configure a Release build" configure release -- -DCMAKE_BUILD_TYPE=Release
    check "the stack protector and format checks are on its compile line" \
        has_words release '^(-fstack-protector-strong|-Werror=format-security)$' \
        "-fstack-protector-strong -Werror=format-security "
    ;;
without_tools)
    without=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
    check "configure without GoogleTest and Google Benchmark" configure without -- "${without[@]}"
    check "it says that GoogleTest is not found" grep -q 'GoogleTest not found' "$work/without.log"
    check "and that Google Benchmark is not found" grep -q 'Google Benchmark not found' "$work/without.log"
    check "it builds" "$cmake" --build "$work/without"
    check "the program alone: no tests, no benchmarks" \
        test -x "$work/without/expsum" -a ! -e "$work/without/tests" -a ! -e "$work/without/bench/series_benchmark"
    check "EXPSUM_TESTS=ON without GoogleTest stops, naming it" \
        refused without-on 'EXPSUM_TESTS=ON needs GoogleTest' \
        -S "$source_dir" -B "$work/without-on" -G Ninja "${without[@]}" -DEXPSUM_TESTS=ON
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
*)
    echo "usage: build_test.sh fortify_3|fedora_fortify|maint_options|default|without_tools|multi_config BUILD_DIR" >&2
    exit 2
    ;;
esac
finish
