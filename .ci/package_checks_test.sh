#!/bin/bash
# SPDX-License-Identifier: MIT
# The judgements of the packaging and release jobs (.ci/package_checks.sh),
# each shown able to fail on a recorded bad input, beside the good one it
# passes, with no chroot: logs as sbuild, lintian, piuparts and autopkgtest
# write them, packages made here by dpkg-deb around this build's program.
# Usage: package_checks_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/../tests/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }
source "$source_dir/.ci/package_checks.sh"
needs dpkg-parsechangelog dpkg-dev
needs readelf binutils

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
other=arm64
[[ $native == arm64 ]] && other=amd64
make_deb mislabelled "$other" "${files[@]}"

# The build log of a package build, as sbuild keeps it.
ctest_run='100% tests passed, 0 tests failed out of 73

The following tests did not run:
	 64 - hardening (Skipped)'
build_log() {
    printf '%s\n' "$1" 'debian_test: built by sbuild' \
        "debian_test: cleanup validated: each path, its type, each file's size and checksum as before the build, 212 lines" \
        'Status: successful' >"$work/$2.build"
}
build_log "$ctest_run" good
build_log 'dh: command-omitted: The call to "dh_auto_test" was omitted' no-tests
build_log "$(printf '%s\n' "$ctest_run" '	 60 - locale (Skipped)')" locale-skipped
build_log '97% tests passed, 2 tests failed out of 73' tests-failed
grep -v cleanup "$work/good.build" >"$work/not-cleaned.build"
# A log of the cleanup as validated before, by file names alone.
sed 's/^debian_test: cleanup validated.*/debian_test: cleanup validated: the same files as before the build/' \
    "$work/good.build" >"$work/names-only.build"
build_log "$(printf '%s\n' "$ctest_run" '	 12 - Values.DeepRecursionFitsInEightMebibytes (Skipped)' '	 70 - figure_data (Skipped)')" i386
build_log "$(printf '%s\n' "$ctest_run" '	 12 - Values.DeepRecursionFitsInEightMebibytes (Skipped)' '	 30 - Values.Zero (Skipped)')" i386-other
sed 's/built by sbuild/built by root/' "$work/good.build" >"$work/as-root.build"
printf 'Source: expsum\nRules-Requires-Root: no\n' >"$work/control"
printf 'Source: expsum\nRules-Requires-Root: binary-targets\n' >"$work/control-root"
check "build: a good log and package pass" passes checks_of_build "$work/good.build" "$work/good.deb" "$work/control"
check "build: fails where no test ran" fails checks_of_build "$work/no-tests.build" "$work/good.deb" "$work/control"
check "build: fails a skipped locale test" fails checks_of_build "$work/locale-skipped.build" "$work/good.deb" "$work/control"
check "build: fails failed tests" fails checks_of_build "$work/tests-failed.build" "$work/good.deb" "$work/control"
check "build: fails where the cleanup was not validated" \
    fails checks_of_build "$work/not-cleaned.build" "$work/good.deb" "$work/control"
check "build: fails a cleanup validated by file names alone" \
    fails checks_of_build "$work/names-only.build" "$work/good.deb" "$work/control"
check "build: i386's allowed skips pass there" passes tests_all_ran "$work/i386.build" i386
check "build: fails i386's skips on amd64" fails tests_all_ran "$work/i386.build" amd64
check "build: fails an i386 skip not on its list" fails tests_all_ran "$work/i386-other.build" i386
check "build: fails a build by root" fails checks_of_build "$work/as-root.build" "$work/good.deb" "$work/control"
check "build: fails a package without the upstream changelog" \
    fails checks_of_build "$work/good.build" "$work/no-changelog.deb" "$work/control"
check "build: fails a package with a file too many" \
    fails checks_of_build "$work/good.build" "$work/extra.deb" "$work/control"
check "build: fails Rules-Requires-Root: binary-targets" \
    fails checks_of_build "$work/good.build" "$work/good.deb" "$work/control-root"

printf 'VERSION_ID="12"\n' >"$work/os-release-12"
printf 'PRETTY_NAME="Debian GNU/Linux forky/sid"\n' >"$work/os-release-sid"
check "backport: ~bpo12+1 fits Debian 12" passes backport_fits 1.0.0-1~bpo12+1 "$work/os-release-12"
check "backport: fails ~bpo11+1 on Debian 12" fails backport_fits 1.0.0-1~bpo11+1 "$work/os-release-12"
check "backport: fails ~bpo13+1 on sid, which has no VERSION_ID" fails backport_fits 1.0.0-1~bpo13+1 "$work/os-release-sid"
check "backport: no backport fits sid" passes backport_fits 1.0.0-1 "$work/os-release-sid"

# blhc's output and status on a log, as the blhc job keeps them.
: >"$work/blhc-good.build.blhc"; echo 0 >"$work/blhc-good.build.status"
echo 'CXXFLAGS missing (-fstack-protector-strong): /usr/bin/c++ -g -O2 -c src/expsum.cpp' >"$work/blhc-bad.build.blhc"
echo 1 >"$work/blhc-bad.build.status"
echo 'NONVERBOSE BUILD: Compiling expsum.cpp' >"$work/blhc-said.build.blhc"; echo 0 >"$work/blhc-said.build.status"
check "blhc: nothing said, status 0 passes" passes blhc_passed "$work/blhc-good.build"
check "blhc: fails missing flags" fails blhc_passed "$work/blhc-bad.build"
check "blhc: fails a word from it whatever its status" fails blhc_passed "$work/blhc-said.build"
check "blhc: fails where it did not run" fails blhc_passed "$work/blhc-none.build"

printf 'Lintian v2.122.0\nlintian: no tag\n' >"$work/lintian-good.log"
printf 'Lintian v2.122.0\nlintian| W: expsum: no-manual-page [usr/bin/expsum]\nlintian: no tag\n' >"$work/lintian-tag.log"
printf 'Lintian v2.122.0\n' >"$work/lintian-silent.log"
check "lintian: no tag passes" passes lintian_passed "$work/lintian-good.log"
check "lintian: fails a tag" fails lintian_passed "$work/lintian-tag.log"
check "lintian: fails where it did not finish" fails lintian_passed "$work/lintian-silent.log"

printf '0m17.1s INFO: PASS: All tests.\n' >"$work/piuparts-good.log"
printf '0m17.1s ERROR: FAIL: Installation and purging test.\n' >"$work/piuparts-bad.log"
check "piuparts: PASS passes" passes piuparts_passed "$work/piuparts-good.log"
check "piuparts: fails without PASS" fails piuparts_passed "$work/piuparts-bad.log"

mkdir -p "$work/tests" "$work/tests-dropped"
printf 'Tests: installed-program, installed-man-page\nDepends: @\n' >"$work/tests/control"
printf 'Tests: installed-program\nDepends: @\n' >"$work/tests-dropped/control"
touch "$work/tests/installed-program" "$work/tests/installed-man-page" \
    "$work/tests-dropped/installed-program" "$work/tests-dropped/installed-man-page"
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
autopkgtest_log autopkgtest-one 'installed-program=6 passed, 0 failed'
autopkgtest_log autopkgtest-early-exit 'installed-program=' 'installed-man-page=7 passed, 0 failed'
check "autopkgtest: the declared tests, each with its checks, pass" \
    passes autopkgtest_passed "$work/autopkgtest-good.log" "$work/tests/control"
check "autopkgtest: fails where a declared test is missing" \
    fails autopkgtest_passed "$work/autopkgtest-one.log" "$work/tests/control"
check "autopkgtest: fails a test left out of the control file" \
    fails autopkgtest_passed "$work/autopkgtest-one.log" "$work/tests-dropped/control"
check "autopkgtest: fails a test whose checks did not run" \
    fails autopkgtest_passed "$work/autopkgtest-early-exit.log" "$work/tests/control"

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

mkdir -p "$work/one" "$work/two" "$work/three"
cp "$work/good.deb" "$work/one/expsum_1.deb"
cp "$work/good.deb" "$work/two/expsum_1.deb"
cp "$work/extra.deb" "$work/three/expsum_1.deb"
check "release: the same packages pass" passes same_packages "$work/one" "$work/two"
check "release: fails packages that differ" fails same_packages "$work/one" "$work/three"
check "release: fails a comparison of a package with itself" fails same_packages "$work/one" "$work/one"
printf 'umask of the build: 0027\n' >"$work/one.log"
check "release: fails a build under another umask than the one under test" fails built "$work/one" 077
check "release: passes the umask that ran" passes built "$work/one" 027

changelog() {
    printf 'expsum (%s) unstable; urgency=medium\n\n  * x\n\n -- x <x@example.org>  Fri, 18 Dec 2026 12:00:00 +0000\n' \
        "$1" >"$work/changelog-$1"
}
for version in 1.0.0 1.0.0-1 1.0.0-1~bpo12+1 1.0.0-1.1 1:1.0.0-0ubuntu1 1.0.1-1; do changelog "$version"; done
for version in 1.0.0-1 1.0.0-1~bpo12+1 1.0.0-1.1 1:1.0.0-0ubuntu1; do
    check "version: $version packages upstream 1.0.0" \
        passes packaging_version_is_upstream "$work/changelog-$version" "$work/changelog-1.0.0"
done
# The check fails, naming both versions.
names_both() {
    local said
    said=$(packaging_version_is_upstream "$1" "$2" 2>&1) && return 1
    [[ $said == *1.0.1*1.0.0* ]] || { echo "$said"; false; }
}
check "version: 1.0.1-1 does not package 1.0.0, and it says both" \
    names_both "$work/changelog-1.0.1-1" "$work/changelog-1.0.0"

printf '100%% tests passed, 0 tests failed out of 73\nReproduction successful\n' >"$work/reprotest-nocheck.log"
printf '100%% tests passed, 0 tests failed out of 73\n%s\nReproduction successful\n' \
    '100% tests passed, 0 tests failed out of 73' >"$work/reprotest-tests.log"
check "reprotest: both builds' tests passing pass" passes reprotest_ran_tests "$work/reprotest-tests.log"
check "reprotest: fails where one build ran no tests" fails reprotest_ran_tests "$work/reprotest-nocheck.log"
printf 'INFO:reprotest:build "experiment-1": vary environment, vary time, vary umask\nReproduction successful\n' \
    >"$work/reprotest.log"
check "reprotest: the variations it states pass" passes bash "$source_dir/.ci/reprotest_varied.sh" \
    "$work/reprotest.log" environment time umask
check "reprotest: fails where one it should vary is missing" fails bash "$source_dir/.ci/reprotest_varied.sh" \
    "$work/reprotest.log" environment time umask locales
finish
