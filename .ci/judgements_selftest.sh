#!/bin/bash
# SPDX-License-Identifier: MIT
# The judgements that CI makes by hand (.ci/judgements.sh), each failing
# on its bad inputs beside the good one it passes: logs as sbuild,
# ctest and autopkgtest write them, packages made here by dpkg-deb around
# this build's program.
# Usage: judgements_selftest.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/../tests/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }
source "$source_dir/.ci/judgements.sh"

fails() { ! "$@" >"$work/last.out" 2>&1; }
passes() { "$@" >"$work/last.out" 2>&1 || { cat "$work/last.out"; false; }; }

# A .deb of FILES (paths under usr/) for ARCH, its program this build's.
make_deb() {
    local name=$1 arch=$2 root=$work/$1
    shift 2
    mkdir -p "$root/DEBIAN"
    printf 'Package: expsum\nVersion: 1.0.0-1\nArchitecture: %s\nMaintainer: x <x@example.org>\nDescription: x\n' \
        "$arch" >"$root/DEBIAN/control"
    for file; do
        [[ -n $file ]] || continue
        mkdir -p "$root/$(dirname "$file")"
        if [[ $file == usr/bin/expsum ]]; then cp "$program" "$root/$file"; else echo "$name" >"$root/$file"; fi
    done
    dpkg-deb --root-owner-group -b "$root" "$work/$name.deb" >/dev/null
}
files=(usr/bin/expsum usr/share/doc/expsum/changelog.Debian.gz usr/share/doc/expsum/changelog.gz
       usr/share/doc/expsum/copyright usr/share/lintian/overrides/expsum usr/share/man/man1/expsum.1.gz)
native=$(dpkg --print-architecture)
make_deb good "$native" "${files[@]}"
make_deb no-changelog "$native" "${files[@]/usr\/share\/doc\/expsum\/changelog.gz/}"
make_deb extra "$native" "${files[@]}" usr/share/doc/expsum/LICENSE
make_deb renamed "$native" "${files[@]/copyright/LICENSE}"
make_deb with-link "$native" "${files[@]}"
ln -s expsum "$work/with-link/usr/bin/exp-sum"
dpkg-deb --root-owner-group -b "$work/with-link" "$work/with-link.deb" >/dev/null
other=arm64
[[ $native == arm64 ]] && other=amd64
make_deb mislabelled "$other" "${files[@]}"
make_deb unknown-machine alpha "${files[@]}"

# The build log of a package build, as sbuild keeps it.
ctest_run='100% tests passed, 0 tests failed out of 73'
build_log() { printf '%s\n' "$1" >"$work/$2.build"; }
build_log "$ctest_run" good
build_log 'dh: command-omitted: The call to "dh_auto_test" was omitted' no-tests
build_log '97% tests passed, 2 tests failed out of 73' tests-failed
build_log "$(printf '%s\n' '97% tests passed, 2 tests failed out of 73' "$ctest_run")" passed-at-last
build_log "$(printf '%s\n' "$ctest_run" '0% tests passed, 1 tests failed out of 1')" failed-at-last
build_log '100% tests passed, 0 tests failed out of 0' none-ran
check "build: a log of every test passed passes" passes tests_ran "$work/good.build"
check "build: fails where no test ran" fails tests_ran "$work/no-tests.build"
check "build: fails failed tests" fails tests_ran "$work/tests-failed.build"
check "build: the last ctest run decides: passed last passes" passes tests_ran "$work/passed-at-last.build"
check "build: the last ctest run decides: failed last fails" fails tests_ran "$work/failed-at-last.build"
check "build: fails a ctest run of no test" fails tests_ran "$work/none-ran.build"
# ctest counts a skipped test as passed, and lists it below its summary.
build_log "$(printf '%s\n' '72/73 Test #72: figure_data ......***Skipped   0.01 sec' "$ctest_run")" skipped
build_log "$(printf '%s\n' "$ctest_run" '' 'The following tests did not run:' $'\t 72 - figure_data (Skipped)')" skipped-listed
build_log "$(printf '%s\n' '65/73 Test #65: hardening ......***Not Run (Disabled)   0.00 sec' "$ctest_run" \
    'The following tests did not run:' $'\t 65 - hardening (Disabled)')" disabled
for log in skipped skipped-listed; do
    check "build: fails a test that skipped ($log)" fails tests_ran "$work/$log.build"
done
check "build: a disabled test passes" passes tests_ran "$work/disabled.build"
printf '%s\n' 'Test project /build' '  Test #1: a' '  Test #2: b (Disabled)' '  Test #3: c' '' 'Total Tests: 3' \
    >"$work/three-registered"
build_log '100% tests passed, 0 tests failed out of 2' ran-two
build_log '100% tests passed, 0 tests failed out of 1' ran-one
build_log '100% tests passed, 0 tests failed out of 3' ran-three
check "build: each enabled test registered ran passes" passes tests_ran "$work/ran-two.build" "$work/three-registered"
check "build: fails an enabled test left out of the run" fails tests_ran "$work/ran-one.build" "$work/three-registered"
check "build: fails a disabled one counted as run" fails tests_ran "$work/ran-three.build" "$work/three-registered"
sed 's/ (Disabled)$//' "$work/three-registered" >"$work/none-disabled"
check "suite: none disabled passes" passes none_disabled "$work/none-disabled"
check "suite: fails one disabled" fails none_disabled "$work/three-registered"
check "suite: fails a list of no test" fails none_disabled "$work/ran-one.build"
check "package: its files pass" passes package_files_are "$work/good.deb"
check "package: fails one without the upstream changelog" fails package_files_are "$work/no-changelog.deb"
check "package: fails one with a file too many" fails package_files_are "$work/extra.deb"
check "package: fails one with a symbolic link too many" fails package_files_are "$work/with-link.deb"
check "package: fails one of as many files, the copyright named LICENSE" fails package_files_are "$work/renamed.deb"

printf '%s\n' '[2/2] Linking CXX executable expsum' '0.000000 ' >"$work/run-good.log"
printf '%s\n' '[2/2] Linking CXX executable expsum' '0.000000' >"$work/run-no-blank.log"
printf '%s\n' '[2/2] Linking CXX executable expsum' '-0.000000 ' >"$work/run-negative.log"
printf '%s\n' '0.000000 ' 'ninja: build stopped' >"$work/run-stopped.log"
printf '%s\n' 'src/expsum.cpp:3:1: error: expected declaration' >"$work/compile-error.log"
check "log: a line it should say passes" passes log_says "$work/run-good.log" '^0\.000000 $'
check "log: fails a log without it" fails log_says "$work/compile-error.log" '^0\.000000 $'
check "program line: the build and run's last line, the program's, passes" passes prints_the_line "$work/run-good.log"
check "program line: fails it without its blank" fails prints_the_line "$work/run-no-blank.log"
check "program line: fails a negative zero" fails prints_the_line "$work/run-negative.log"
check "program line: fails it anywhere but last" fails prints_the_line "$work/run-stopped.log"
printf '%s\n' '## Build and run' 'Build and run:' '' '    make run' '' 'Build and test:' '' '    make test' \
    '    make more' >"$work/README.md"
check "readme: the first indented line under a heading is its command" \
    test "$(readme_command "Build and run:" <"$work/README.md")|$(readme_command "Build and test:" <"$work/README.md")" \
    = "make run|make test"
check "readme: no heading, no command" test -z "$(readme_command "Install:" <"$work/README.md")"
check "readme: the README's apt-get lines, update first" \
    test "$(readme_apt_lines <"$source_dir/README.md" | sed -n '1p;$p' | tr '\n' '|')" = \
    "apt-get update|$(grep '^    apt-get install' "$source_dir/README.md" | tail -1 | sed 's/^    //')|"
sed '0,/^    apt-get install/s//    apt-get install more\n&/' "$source_dir/README.md" >"$work/README-a-line-more.md"
sed '0,/^    apt-get install .*/{//d}' "$source_dir/README.md" >"$work/README-a-line-fewer.md"
sed 's/^    apt-get update$/    apt-get upgrade/' "$source_dir/README.md" >"$work/README-no-update.md"
for readme in a-line-more a-line-fewer no-update; do
    check "readme: fails a README with $readme" fails readme_apt_lines <"$work/README-$readme.md"
done
printf '%s\n' '## Install' 'Into `/opt/x`:' '    make install' 'installs `bin/a` and `share/b/c`.' '## More' '`not/this`' >"$work/README-install.md"
check "readme: the Install section's files, under its prefix" \
    test "$(readme_installs <"$work/README-install.md" | tr '\n' ' ')" = "/opt/x/bin/a /opt/x/share/b/c "
sed 's/`\/opt\/x`/the prefix/' "$work/README-install.md" >"$work/README-no-prefix.md"
check "readme: fails an Install section that names no prefix" fails readme_installs <"$work/README-no-prefix.md"

mkdir -p "$work/tests" "$work/tests-dropped" "$work/tests-command"
printf 'Tests: installed-program, installed-man-page\nDepends: @\n' >"$work/tests/control"
printf 'Tests: installed-program\nDepends: @\n' >"$work/tests-dropped/control"
printf '%s\n' 'Tests: installed-program, installed-man-page' 'Depends: @' '' 'Test-Command: true' \
    'Restrictions: skippable' >"$work/tests-command/control"
touch "$work/tests/installed-program" "$work/tests/installed-man-page" \
    "$work/tests-dropped/installed-program" "$work/tests-dropped/installed-man-page" \
    "$work/tests-command/installed-program" "$work/tests-command/installed-man-page"
# autopkgtest_log NAME 'TEST OUTPUT'...: a log of those tests, each PASS.
autopkgtest_log() {
    local name=$1 test output
    shift
    : >"$work/$name.log"
    for test; do
        output=${test#*=} test=${test%%=*}
        printf 'autopkgtest [06:59:52]: test %s: [-----------------------\n%s\nautopkgtest [06:59:52]: test %s: -----------------------]\n%s    PASS\n' \
            "$test" "$output" "$test" "$test" >>"$work/$name.log"
    done
    printf 'autopkgtest [06:59:53]: @@@@@@@@@@@@@@@@@@@@ summary\n' >>"$work/$name.log"
    for test; do printf '%s    PASS\n' "${test%%=*}" >>"$work/$name.log"; done
}
autopkgtest_log autopkgtest-good 'installed-program=6 passed, 0 failed' 'installed-man-page=7 passed, 0 failed'
autopkgtest_log autopkgtest-one-failed 'installed-program=6 passed, 0 failed' 'installed-man-page=6 passed, 1 failed'
autopkgtest_log autopkgtest-early-exit 'installed-program=' 'installed-man-page=7 passed, 0 failed'
autopkgtest_log autopkgtest-no-check 'installed-program=0 passed, 0 failed' 'installed-man-page=7 passed, 0 failed'
check "autopkgtest: the declared tests, each with its checks, pass" \
    passes autopkgtest_passed "$work/autopkgtest-good.log" "$work/tests/control"
check "autopkgtest: fails a test left out of the control file" \
    fails autopkgtest_passed "$work/autopkgtest-good.log" "$work/tests-dropped/control"
for log in early-exit no-check; do
    check "autopkgtest: fails a test whose checks did not run ($log)" \
        fails autopkgtest_passed "$work/autopkgtest-$log.log" "$work/tests/control"
done
check "autopkgtest: fails a control file with a Test-Command" \
    fails autopkgtest_passed "$work/autopkgtest-good.log" "$work/tests-command/control"
check "autopkgtest: fails a test whose output shows a check failed" \
    fails autopkgtest_passed "$work/autopkgtest-one-failed.log" "$work/tests/control"

printf 'Package versions: cmake_3.31.6-2 libgmp-dev_2:6.3.0 ninja-build_1.12.1\n' >"$work/nocheck-good.build"
printf 'Package versions: cmake_3.31.6-2 libgtest-dev_1.16.0 ninja-build_1.12.1\n' >"$work/nocheck-gtest.build"
printf 'Status: successful\n' >"$work/nocheck-silent.build"
check "nocheck: a build without GoogleTest passes" passes built_without_googletest "$work/nocheck-good.build"
check "nocheck: fails one with libgtest-dev" fails built_without_googletest "$work/nocheck-gtest.build"
check "nocheck: fails a log without Package versions" fails built_without_googletest "$work/nocheck-silent.build"

if [[ $native == amd64 || $native == arm64 ]]; then
    check "cross: a program of the machine it says passes" passes built_for "$work/good.deb" "$native"
fi
check "cross: fails a $native program in a package for $other" fails built_for "$work/mislabelled.deb" "$other"
check "cross: fails a $native program in a package labelled $other" fails built_for "$work/mislabelled.deb" "$native"
check "cross: fails a package for an architecture whose machine it does not know" \
    fails built_for "$work/unknown-machine.deb" alpha

ctest --test-dir "$build" -N >"$work/native-tests"
# ctest -N of a cross build: one test disabled, one left out.
sed '0,/Test *#[0-9]*: /s/\(Test *#[0-9]*: .*\)$/\1 (Disabled)/' "$work/native-tests" >"$work/one-disabled"
sed '0,/Test *#[0-9]*: /{/Test *#[0-9]*: /d}' "$work/native-tests" >"$work/one-test-fewer"
check "cross: the native build's tests pass" passes tests_of_native_build "$build" "$work/native-tests"
check "cross: one disabled passes" passes tests_of_native_build "$build" "$work/one-disabled"
check "cross: fails one test fewer" fails tests_of_native_build "$build" "$work/one-test-fewer"
ctest --test-dir "$work" -N >"$work/no-tests"
check "cross: fails where neither the native build nor the other has a test" \
    fails tests_of_native_build "$work" "$work/no-tests"

finish
