#!/bin/bash
# SPDX-License-Identifier: MIT
# The judgements that CI makes by hand (.ci/judgements.sh), each failing
# on its bad inputs beside the good one it passes, with no chroot: logs as
# sbuild, autopkgtest and reprotest write them, packages made here by
# dpkg-deb around this build's program; and the helpers they lean on:
# network's status, archive_release's reading of a snapshot, tar_end,
# cached_chroot's keeping, release_overlay's errors, and
# packaging/tarball.sh's versions in a repository made here.
# Usage: judgements_selftest.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/../tests/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }
source "$source_dir/.ci/judgements.sh"
source "$source_dir/.ci/archive.sh"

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
# The tree as the build lists it: paths with types, sizes, checksums.
tree="directory '.'
directory './debian'
regular file './debian/rules'
1361 ./debian/rules
$(printf '%064d' 7)  ./debian/rules"
# build_log CTEST_RUN NAME [TREE_AFTER_CLEAN [TREE_BEFORE]]
build_log() {
    printf '%s\n' "$1" 'debian: the tree before the build:' "${4-$tree}" \
        'debian: the tree after debian/rules clean:' "${3-$tree}" 'debian: end of the trees' \
        ' debian/rules binary' >"$work/$2.build"
}
build_log "$ctest_run" good
build_log 'dh: command-omitted: The call to "dh_auto_test" was omitted' no-tests
build_log '97% tests passed, 2 tests failed out of 73' tests-failed
build_log "$(printf '%s\n' '97% tests passed, 2 tests failed out of 73' "$ctest_run")" passed-at-last
build_log "$(printf '%s\n' "$ctest_run" '0% tests passed, 1 tests failed out of 1')" failed-at-last
build_log '100% tests passed, 0 tests failed out of 0' none-ran
grep -v '^debian: the tree\|^debian: end of the trees' "$work/good.build" >"$work/not-cleaned.build"
build_log "$ctest_run" changed-by-clean "${tree/%7  .\/debian\/rules/8  .\/debian\/rules}"
build_log "$ctest_run" names-only "$(grep -v '^[0-9a-f]\{64\} ' <<<"$tree")" "$(grep -v '^[0-9a-f]\{64\} ' <<<"$tree")"
build_log "$ctest_run" nothing-listed '' ''
sed 's/^ debian\/rules binary$/ fakeroot debian\/rules binary/' "$work/good.build" >"$work/fakeroot.build"
check "build: a good log and package pass" passes checks_of_build "$work/good.build" "$work/good.deb"
check "build: fails where no test ran" fails checks_of_build "$work/no-tests.build" "$work/good.deb"
check "build: fails failed tests" fails checks_of_build "$work/tests-failed.build" "$work/good.deb"
check "build: the last ctest run decides: passed last passes" passes tests_ran "$work/passed-at-last.build"
check "build: the last ctest run decides: failed last fails" fails tests_ran "$work/failed-at-last.build"
check "build: fails a ctest run of no test" fails tests_ran "$work/none-ran.build"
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
check "build: fails where the tree was not listed" \
    fails checks_of_build "$work/not-cleaned.build" "$work/good.deb"
check "build: fails a file that debian/rules clean changed, its size the same" \
    fails checks_of_build "$work/changed-by-clean.build" "$work/good.deb"
check "build: fails a tree listed without checksums" \
    fails checks_of_build "$work/names-only.build" "$work/good.deb"
check "build: fails empty lists" fails checks_of_build "$work/nothing-listed.build" "$work/good.deb"
check "build: fails a package without the upstream changelog" \
    fails checks_of_build "$work/good.build" "$work/no-changelog.deb"
check "build: fails a package with a file too many" \
    fails checks_of_build "$work/good.build" "$work/extra.deb"
check "build: fails a package with a symbolic link too many" \
    fails checks_of_build "$work/good.build" "$work/with-link.deb"
check "build: fails a package of as many files, the copyright named LICENSE" \
    fails checks_of_build "$work/good.build" "$work/renamed.deb"
check "build: fails a binary target run under fakeroot" \
    fails checks_of_build "$work/fakeroot.build" "$work/good.deb"

printf '%s\n' '[2/2] Linking CXX executable expsum' '0.000000 ' >"$work/run-good.log"
printf '%s\n' '[2/2] Linking CXX executable expsum' '0.000000' >"$work/run-no-blank.log"
printf '%s\n' '[2/2] Linking CXX executable expsum' '-0.000000 ' >"$work/run-negative.log"
printf '%s\n' '0.000000 ' 'ninja: build stopped' >"$work/run-stopped.log"
printf '%s\n' 'src/expsum.cpp:3:1: error: expected declaration' >"$work/compile-error.log"
printf '%s\n' '==1== ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1' >"$work/asan.log"
check "canary: a log of its failure passes" passes log_says "$work/asan.log" 'ERROR: AddressSanitizer: heap-buffer-overflow'
check "canary: fails a log of another failure" fails log_says "$work/compile-error.log" 'ERROR: AddressSanitizer: heap-buffer-overflow'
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

printf '%s\n' 'E: Failed to fetch http://deb.example.org/debian/pool/main/g/glibc/libc6_2.41-12%2bdeb13u6_s390x.deb  404  Not Found [IP: 1.2.3.4 80]' \
    'E: Failed to fetch http://deb.example.org/debian/pool/main/g/gcc/libgcc-s1_14.2.0-19_s390x.deb  404  Not Found [IP: 1.2.3.4 80]' \
    >"$work/unserved.log"
printf '%s\n' 'E: Failed to fetch http://deb.example.org/debian/pool/main/g/glibc/libc6_2.41-12_s390x.deb  Connection failed [IP: 1.2.3.4 80]' \
    'src/expsum.cpp:12:1: error: expected declaration' >"$work/build-failed.log"
sed 's/  404  Not Found/  503  Service Unavailable/' "$work/unserved.log" >"$work/server-error.log"
check "cross: a log of 404s names the packages not served" \
    test "$(unserved_packages 1 "$work/unserved.log" s390x | tr '\n' ' ')" = 'libc6_2.41-12%2bdeb13u6_s390x.deb libgcc-s1_14.2.0-19_s390x.deb '
check "cross: fails a log of another failure, which is no skip" fails unserved_packages 1 "$work/build-failed.log" s390x
check "cross: fails a server's error, which may pass" fails unserved_packages 1 "$work/server-error.log" s390x
check "cross: fails 404s of another architecture's packages" fails unserved_packages 1 "$work/unserved.log" armhf
check "cross: fails 404s of a build that ran out of time" fails unserved_packages 124 "$work/unserved.log" s390x
printf '%s\n' "$(printf '%064d' 1)" 'libc6_2.41-12_s390x.deb ' >"$work/unserved"
check "cross: 404s met under this Release file are a skip" \
    test "$(unserved_when "$work/unserved" "$(printf '%064d' 1)")" = 'libc6_2.41-12_s390x.deb '
check "cross: fails 404s met under another Release file" fails unserved_when "$work/unserved" "$(printf '%064d' 2)"
printf '%s\n' "$(printf '%064d' 1)" '' >"$work/unserved-none"
check "cross: fails a record that names no package" fails unserved_when "$work/unserved-none" "$(printf '%064d' 1)"

ctest --test-dir "$build" -N >"$work/native-tests"
# ctest -N of a cross build: one test disabled, one left out.
sed '0,/Test *#[0-9]*: /s/\(Test *#[0-9]*: .*\)$/\1 (Disabled)/' "$work/native-tests" >"$work/one-disabled"
sed '0,/Test *#[0-9]*: /{/Test *#[0-9]*: /d}' "$work/native-tests" >"$work/one-test-fewer"
check "cross: the native build's tests pass" passes tests_of_native_build "$build" "$work/native-tests"
check "cross: one disabled passes" passes tests_of_native_build "$build" "$work/one-disabled"
# A cross build's log and list, as this build's: the whole check.
enabled=$(grep -E '^ *Test +#[0-9]+: ' "$work/native-tests" | grep -vc ' (Disabled)$')
build_log "100% tests passed, 0 tests failed out of $enabled" cross-ran
build_log "100% tests passed, 0 tests failed out of $((enabled - 1))" cross-ran-fewer
check "cross: a build of the native tests, all run, and the package's files passes" \
    passes checks_of_cross_build "$work/cross-ran.build" "$work/native-tests" "$build" "$work/good.deb" "$native"
check "cross: fails one test fewer, registered and run" \
    fails checks_of_cross_build "$work/cross-ran-fewer.build" "$work/one-test-fewer" "$build" "$work/good.deb" "$native"
check "cross: fails one test left out of the run" \
    fails checks_of_cross_build "$work/cross-ran-fewer.build" "$work/native-tests" "$build" "$work/good.deb" "$native"
check "cross: fails a package for another machine" \
    fails checks_of_cross_build "$work/cross-ran.build" "$work/native-tests" "$build" "$work/mislabelled.deb" "$other"
check "cross: fails a package with a file too many" \
    fails checks_of_cross_build "$work/cross-ran.build" "$work/native-tests" "$build" "$work/extra.deb" "$native"
check "cross: fails one test fewer" fails tests_of_native_build "$build" "$work/one-test-fewer"
ctest --test-dir "$work" -N >"$work/no-tests"
check "cross: fails where neither the native build nor the other has a test" \
    fails tests_of_native_build "$work" "$work/no-tests"

# The suite's build is of the default type.
check "build type: the default build passes as RelWithDebInfo" passes built_as "$build" RelWithDebInfo
check "build type: fails another type" fails built_as "$build" Debug
check "build type: fails a directory without a build" fails built_as "$work" RelWithDebInfo

# A backport's package beside unstable's: another Version, no Commands.
mkdir -p "$work/other-depends"
dpkg-deb -R "$work/good.deb" "$work/backport"
cp -r "$work/backport/." "$work/other-depends"
sed -i 's/^Version: .*/Version: 1.0.0-1~bpo13+1/' "$work/backport/DEBIAN/control"
cat "$work/backport/DEBIAN/control" >"$work/other-depends/DEBIAN/control"
printf 'Depends: libc6 (>= 2.34)\n' >>"$work/other-depends/DEBIAN/control"
dpkg-deb -R "$work/good.deb" "$work/unstable"
printf 'Commands: expsum\n' >>"$work/unstable/DEBIAN/control"
for name in backport other-depends unstable; do
    dpkg-deb --root-owner-group -b "$work/$name" "$work/$name.deb" >/dev/null
done
check "backport: its fields but those it changes pass" \
    passes same_control_fields "$work/unstable.deb" "$work/backport.deb" "${backport_changes[@]}"
check "backport: fails other Depends, which it does not change" \
    fails same_control_fields "$work/unstable.deb" "$work/other-depends.deb" "${backport_changes[@]}"
check "backport: fails a field missing that it does not name" \
    fails same_control_fields "$work/unstable.deb" "$work/backport.deb" Version
check "backport: fails a field added" \
    fails same_control_fields "$work/unstable.deb" "$work/other-depends.deb" Version Commands
check "backport: a name is a whole field's: fails Depends apart from Depend" \
    fails same_control_fields "$work/unstable.deb" "$work/other-depends.deb" Version Commands Depend

mkdir -p "$work/one" "$work/two" "$work/three" "$work/none" "$work/more"
cp "$work/good.deb" "$work/one/expsum_1.deb"
cp "$work/good.deb" "$work/two/expsum_1.deb"
cp "$work/extra.deb" "$work/three/expsum_1.deb"
cp "$work/good.deb" "$work/more/expsum_1.deb"
cp "$work/good.deb" "$work/more/expsum-dbgsym_1.deb"
check "nocheck: the same packages pass" passes same_packages "$work/one" "$work/two"
check "nocheck: fails a package of the same name and other bytes" fails same_packages "$work/one" "$work/three"
check "nocheck: fails a comparison of a package with itself" fails same_packages "$work/one" "$work/one"
check "nocheck: fails where the first build made no package" fails same_packages "$work/none" "$work/two"
check "nocheck: fails where the second made one more" fails same_packages "$work/one" "$work/more"

changelog() {
    printf 'expsum (%s) unstable; urgency=medium\n\n  * x\n\n -- x <x@example.org>  Fri, 18 Dec 2026 12:00:00 +0000\n' \
        "$1" >"$work/changelog-$1"
}
for version in 1.0.0 1.0.0-1 1.0.0-1~bpo12+1 1.0.0-1.1 1:1.0.0-0ubuntu1 1.0.1-1; do changelog "$version"; done
for version in 1.0.0-1 1.0.0-1~bpo12+1 1.0.0-1.1 1:1.0.0-0ubuntu1; do
    check "version: $version packages upstream 1.0.0" \
        passes versions_agree "$work/changelog-$version" "$work/changelog-1.0.0"
done
# The check fails, naming both versions.
names_both() {
    local said
    said=$(versions_agree "$1" "$2" 2>&1) && return 1
    [[ $said == *1.0.1*1.0.0* ]] || { echo "$said"; false; }
}
check "version: 1.0.1-1 does not package 1.0.0, and it says both" \
    names_both "$work/changelog-1.0.1-1" "$work/changelog-1.0.0"
changelog 1.0.0-2-1
check "version: 1.0.0-2-1 packages 1.0.0-2, not 1.0.0" fails versions_agree "$work/changelog-1.0.0-2-1" "$work/changelog-1.0.0"

# As Debian 12's reprotest logs a run with the user and the host name held
# fixed, and one that held the time fixed too.
all='environment build_path kernel aslr num_cpus time user_group fileordering domain_host home locales exec_path timezone umask'
experiment() {
    local name variations=()
    for name in $all; do
        if [[ " $* " == *" $name "* ]]; then variations+=("FIX $name"); else variations+=("vary $name"); fi
    done
    printf 'INFO:reprotest:build "control": %s\n' "$(for name in $all; do printf 'FIX %s, ' "$name"; done | sed 's/, $//')"
    printf 'INFO:reprotest:build "experiment-1": %s\n' "$(IFS=,; echo "${variations[*]}" | sed 's/,/, /g')"
    printf 'Reproduction successful\n'
}
experiment user_group domain_host >"$work/reprotest-fixed.log"
experiment user_group domain_host time >"$work/reprotest-no-time.log"
# As reprotest logs a variation that it names and then cannot make.
{ experiment domain_host; echo 'WARNING:reprotest.build:IGNORING user_group variation; supply more usergroups with --variations=user_group.available+=USER1:GROUP1;USER2:GROUP2 or alternatively, suppress this warning with --variations=-user_group'; } \
    >"$work/reprotest-ignored.log"
check "reprotest: fails a variation it names and then ignores" \
    fails reprotest_varies_all_but "$work/reprotest-ignored.log" domain_host
check "reprotest: the variations it names varied pass" passes reprotest_varies "$work/reprotest-fixed.log" time umask
check "reprotest: fails a variation that its log names only as FIX" \
    fails reprotest_varies "$work/reprotest-fixed.log" time user_group
check "reprotest: fails one its log does not name" fails reprotest_varies "$work/reprotest-fixed.log" disorder
check "reprotest: fails where none is asked for" fails reprotest_varies "$work/reprotest-fixed.log"
check "reprotest: every variation it names, but those held fixed, passes" \
    passes reprotest_varies_all_but "$work/reprotest-fixed.log" user_group domain_host
check "reprotest: fails a variation held fixed and not among the exceptions" \
    fails reprotest_varies_all_but "$work/reprotest-fixed.log" user_group
check "reprotest: fails a run that held the time fixed too" \
    fails reprotest_varies_all_but "$work/reprotest-no-time.log" user_group domain_host
check "reprotest: a variation is named whole: fails time held fixed beside a varied timezone" \
    fails reprotest_varies_all_but "$work/reprotest-no-time.log" user_group domain_host timezone
echo 'INFO: PASS: All tests.' >"$work/no-variation.log"
check "reprotest: fails a log that names no variation" fails reprotest_varies_all_but "$work/no-variation.log"
# packaging/tarball.sh in a repository of its own: the release commit of
# 1.0.0 (the entry's), a commit after it, a tag elsewhere.  Each commit is
# of 2026-12-19 in UTC, the next day in its own zone, and its author's
# date another year's: a snapshot is dated by its commit in UTC.
repo=$work/repository
mkdir -p "$repo/packaging"
git init -q "$repo"
cp "$source_dir/packaging/tarball.sh" "$repo/packaging/"
changelog 1.0.0
cp "$work/changelog-1.0.0" "$repo/packaging/changelog"
commit_all() {
    git -C "$repo" add -A &&
        GIT_AUTHOR_DATE='2020-01-01T12:00:00Z' GIT_COMMITTER_DATE='2026-12-20T01:30:00+02:00' \
        git -C "$repo" -c user.name=x -c user.email=x@example.org \
            commit -q -m "$1" && git -C "$repo" rev-parse HEAD
}
released=$(commit_all "1.0.0")
echo later >"$repo/README"
later=$(commit_all "after 1.0.0")
# tarball_is COMMIT NAME [--version V]: the tarball of COMMIT is NAME.tar.gz.
tarball_is() {
    local made
    made=$(cd "$work" && bash "$repo/packaging/tarball.sh" "${@:3}" "$1" 2>"$work/tarball.err") &&
        [[ $made == "./$2.tar.gz" && -f $work/$2.tar.gz ]] &&
        tar -tzf "$work/$2.tar.gz" | grep -qx "$2/packaging/changelog" || { echo "$made"; cat "$work/tarball.err"; false; }
}
check "tarball: the release commit gives 1.0.0" tarball_is "$released" expsum-1.0.0
check "tarball: --version 1.0.0 of the release commit gives it" tarball_is "$released" expsum-1.0.0 --version 1.0.0
check "tarball: a commit after it gives a snapshot of its date and hash" \
    tarball_is "$later" "expsum-1.0.0+git20261219.$(git -C "$repo" rev-parse --short=7 "$later")"
snapshot=$work/expsum-1.0.0+git20261219.$(git -C "$repo" rev-parse --short=7 "$later").tar.gz
check "tarball: it holds exactly the tree's files" passes tarball_holds_the_tree "$snapshot" "$repo" "$later"
check "tarball: fails the tarball of another commit" fails tarball_holds_the_tree "$snapshot" "$repo" "$released"
check "tarball: its modes are 0644 and 0755" passes modes_are_public "$snapshot"
mkdir -p "$work/modes/x"
echo x >"$work/modes/x/file"
chmod 664 "$work/modes/x/file"
tar -C "$work/modes" -czf "$work/group-writable.tar.gz" x
check "tarball: fails a member of mode 0664" fails modes_are_public "$work/group-writable.tar.gz"
check "tarball: fails what is no tarball" fails modes_are_public "$work/modes"
# tarball_refused COMMIT V: --version V of COMMIT fails, saying why.
tarball_refused() {
    ! (cd "$work" && bash "$repo/packaging/tarball.sh" --version "$2" "$1" >/dev/null 2>"$work/tarball.err") &&
        grep "is not the release commit of $2" "$work/tarball.err"
}
check "tarball: --version 1.0.0 of a commit after it fails" tarball_refused "$later" 1.0.0
git -C "$repo" tag v1.0.0 "$later"
check "tarball: the tag v1.0.0 names the release commit" tarball_is "$later" expsum-1.0.0
check "tarball: the entry's commit is then a snapshot" \
    tarball_is "$released" "expsum-1.0.0+git20261219.$(git -C "$repo" rev-parse --short=7 "$released")"

# The packaging's version against packaging/changelog's, read from a commit.
mkdir -p "$repo/packaging/debian"
cp "$work/changelog-1.0.0-1" "$repo/packaging/debian/changelog"
agreeing=$(commit_all "packaging 1.0.0-1")
cp "$work/changelog-1.0.1-1" "$repo/packaging/debian/changelog"
disagreeing=$(commit_all "packaging 1.0.1-1")
check "version: a commit whose packaging is of its upstream version passes" \
    passes packaging_version_is_upstream "$repo" "$agreeing"
check "version: fails one whose packaging is of another" fails packaging_version_is_upstream "$repo" "$disagreeing"

# archive_release on a Release file as CI keeps it, valid a week from its
# date: read a day after it expired it is an archive late to refresh (apt
# then refuses it), read months after, a snapshot, whose chroots check no
# Valid-Until.
releases=$work/releases
mkdir -p "$releases"
printf '%s\n' 'Suite: unstable' 'Codename: sid' 'Date: Sun, 01 Nov 2026 08:00:00 UTC' \
    'Valid-Until: Sun, 08 Nov 2026 08:00:00 UTC' 'Architectures: amd64 arm64' >"$releases/unstable.InRelease"
# aptopts_when_read DATE: the options of archive_release's chroots, had CI
# read the Release file first at DATE.
aptopts_when_read() {
    date -d "$1" +%s >"$releases/unstable.read-at"
    (mirror=http://archive.example.org/debian/ CI_RELEASES=$releases
     archive_release unstable 2>/dev/null && echo "${release_aptopts[*]}")
}
check "release: read a day after it expired, its Valid-Until is checked" \
    test "$(aptopts_when_read '2026-11-09 08:00 UTC')" = ""
check "release: read months after, a snapshot's is not" \
    test "$(aptopts_when_read '2027-02-01 08:00 UTC')" = "--aptopt=Acquire::Check-Valid-Until \"false\""
check "release: read while it was valid, it is checked" test "$(aptopts_when_read '2026-11-03 08:00 UTC')" = ""

# network_gives STATUS SAYS LIMIT WHAT COMMAND...: network returns STATUS
# and what it says holds SAYS.
network_gives() {
    local want=$1 says=$2 said status=0
    shift 2
    said=$(network "$@" 2>&1) || status=$?
    [[ $status -eq $want && $said == *"$says"* ]] || { echo "status $status, want $want; said '$said'"; return 1; }
}
check "network: returns a failing command's status" network_gives 3 "" 10 "a failure" bash -c 'exit 3'
check "network: returns 0 for a command that passed" network_gives 0 "" 10 "a success" true
check "network: ends a command at its limit with 124, and says so" \
    network_gives 124 "a slow answer: no answer within 1 s, stopped" 1 "a slow answer" sleep 20
# A tarball as mmdebstrap pads it, zeros past the record of its end marker,
# which tar leaves unread in a pipe; cut at the marker, tar reads it all.
# tar_unread ARCHIVE: the bytes tar leaves unread of it, given through a
# pipe as sbuild gives it.
tar_unread() { cat "$1" | { tar -tf - >/dev/null; wc -c; }; }
mkdir -p "$work/tree"
echo member >"$work/tree/file"
tar -C "$work/tree" -cf "$work/plain.tar" file
{ cat "$work/plain.tar"; head -c 20480 /dev/zero; } >"$work/padded.tar"
cp "$work/padded.tar" "$work/cut.tar"
tar_end "$work/cut.tar"
check "tar_end: tar leaves the padding of a padded archive unread" test "$(tar_unread "$work/padded.tar")" -gt 0
check "tar_end: the cut archive is read to its last byte, two zero blocks after its member" \
    test "$(tar_unread "$work/cut.tar")" -eq 0 -a "$(stat -c %s "$work/cut.tar")" -eq 2048
check "tar_end: the cut archive holds the same member" test "$(tar -xOf "$work/cut.tar" file)" = member
printf 'not a tar archive' >"$work/not.tar"
check "tar_end: fails a file without an end-of-archive marker" fails tar_end "$work/not.tar"

# cached_chroot, with a stand-in for mmdebstrap that notes each tarball it
# makes: made where missing, kept under the same Release file, made again
# under another.
mkdir -p "$work/bin"
printf '%s\n' '#!/bin/bash' 'for a; do [[ $a != *.new.tar.zst ]] || { echo made >>"${a%/*}/made"; echo chroot >"$a"; }; done' \
    >"$work/bin/mmdebstrap"
chmod +x "$work/bin/mmdebstrap"
# chroot_made DIGEST COUNT: cached_chroot under the Release file of DIGEST,
# after which COUNT tarballs have been made.
chroot_made() (
    release_digest=$1 release_codename=test release_aptopts=() release_sources=() mirror_hooks=()
    SBUILD_CACHE=$work/cache PATH=$work/bin:$PATH cached_chroot test.tar.zst minbase >/dev/null 2>&1 &&
        [[ $(cat "$work/cache/test.tar.zst") == chroot && $(wc -l <"$work/cache/made") -eq $2 ]]
)
check "chroot: made where missing" chroot_made "$(printf '%064d' 1)" 1
check "chroot: kept under the same Release file" chroot_made "$(printf '%064d' 1)" 1
check "chroot: made again under another" chroot_made "$(printf '%064d' 2)" 2

# release_overlay, with a stand-in for archive_release whose security suite
# answers SAYS: the overlays' suites, but one that the archive answers 404.
overlay_with() (
    says=$1
    archive_release() {
        case $1 in
        *-backports) echo "E: Failed to fetch $2dists/$1/InRelease  404  Not Found" >&2; return 1 ;;
        *-security) [[ $says == served ]] || { echo "E: Failed to fetch $2dists/$1/InRelease  $says" >&2; return 1; } ;;
        esac
        release_sources=("$1") release_digest=$1
    }
    mirror=http://archive.example/debian/ release_codename=trixie release_digest=trixie release_sources=(trixie)
    release_aptopts=() release_number=13 release_suite=stable release_architectures=amd64
    release_overlay 2>/dev/null && echo "${release_sources[*]}"
)
check "overlay: the suites it serves, none it answers 404" \
    test "$(overlay_with served)" = "trixie trixie-updates trixie-security"
check "overlay: fails where it answers another error" fails overlay_with "503  Service Unavailable"
finish
