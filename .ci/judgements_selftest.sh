#!/bin/bash
# SPDX-License-Identifier: MIT
# The judgements of the packaging and release jobs (.ci/judgements.sh),
# each shown able to fail on a recorded bad input, beside the good one it
# passes, with no chroot: logs as sbuild, autopkgtest and reprotest write
# them, packages made here by dpkg-deb around this build's program; and
# the helpers they lean on: network's status, and packaging/tarball.sh's
# versions in a repository made here.
# Usage: judgements_selftest.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/../tests/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }
source "$source_dir/.ci/judgements.sh"
source "$source_dir/.ci/archive.sh"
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
make_deb renamed "$native" "${files[@]/copyright/LICENSE}"
make_deb with-link "$native" "${files[@]}"
ln -s expsum "$work/with-link/usr/bin/exp-sum"
dpkg-deb --root-owner-group -b "$work/with-link" "$work/with-link.deb" >/dev/null
other=arm64
[[ $native == arm64 ]] && other=amd64
make_deb mislabelled "$other" "${files[@]}"

# The build log of a package build, as sbuild keeps it.
ctest_run='100% tests passed, 0 tests failed out of 73

The following tests did not run:
	 64 - hardening (Skipped)'
# The tree as the build lists it: paths with types, sizes, checksums.
tree="directory '.'
directory './debian'
regular file './debian/rules'
1361 ./debian/rules
$(printf '%064d' 7)  ./debian/rules"
# build_log CTEST_RUN NAME [TREE_AFTER_CLEAN [TREE_BEFORE]]
build_log() {
    printf '%s\n' "$1" 'debian: built by sbuild' 'debian: the tree before the build:' "${4-$tree}" \
        'debian: the tree after debian/rules clean:' "${3-$tree}" 'debian: end of the trees' \
        ' debian/rules binary' >"$work/$2.build"
}
build_log "$ctest_run" good
build_log 'dh: command-omitted: The call to "dh_auto_test" was omitted' no-tests
build_log "$(printf '%s\n' "$ctest_run" '	 60 - locale (Skipped)')" locale-skipped
build_log '97% tests passed, 2 tests failed out of 73' tests-failed
# As ctest lists a GTEST_SKIP in a parameterised GoogleTest case.
param_skip='	 29 - Cases/Nearest.MatchesExactSum/xm2147483648_n41  # GetParam() = e(-2147483648, 41) (Skipped)'
build_log "$(printf '%s\n' "$ctest_run" "$param_skip")" param-skipped
grep -v '^debian: the tree\|^debian: end of the trees' "$work/good.build" >"$work/not-cleaned.build"
build_log "$ctest_run" changed-by-clean "${tree/%7  .\/debian\/rules/8  .\/debian\/rules}"
build_log "$ctest_run" names-only "$(grep -v '^[0-9a-f]\{64\} ' <<<"$tree")" "$(grep -v '^[0-9a-f]\{64\} ' <<<"$tree")"
build_log "$ctest_run" nothing-listed '' ''
build_log "$(printf '%s\n' "$ctest_run" '	 12 - Values.DeepRecursionFitsInEightMebibytes (Skipped)' '	 70 - figure_data (Skipped)')" i386
build_log "$(printf '%s\n' "$ctest_run" '	 12 - Values.DeepRecursionFitsInEightMebibytes (Skipped)' '	 30 - Values.Zero (Skipped)')" i386-other
build_log "$(printf '%s\n' "$ctest_run" '	 70 - figure (Skipped)')" i386-part
build_log "$(printf '%s\n' "$ctest_run" '	 56 - program_fails_an_ignored_printf (Skipped)')" printf-skipped
sed 's/built by sbuild/built by root/' "$work/good.build" >"$work/as-root.build"
# A cross build's log, its skips as ctest lists them.
cross_skips=$(printf '\t %s - Values.DeepRecursionFitsInEightMebibytes (Skipped)\n' 12
    printf '\t %s - program_fails_an_ignored_printf (Skipped)\n' 56
    printf '\t %s - install (Skipped)\n' 66
    for test in fortify_3 fedora_fortify default without_tools multi_config maint_options; do
        printf '\t 70 - build_%s (Skipped)\n' "$test"
    done)
build_log "$(printf '%s\n' "$ctest_run" "$cross_skips")" cross

sed 's/^ debian\/rules binary$/ fakeroot debian\/rules binary/' "$work/good.build" >"$work/fakeroot.build"
check "build: a good log and package pass" passes checks_of_build "$work/good.build" "$work/good.deb"
check "build: fails where no test ran" fails checks_of_build "$work/no-tests.build" "$work/good.deb"
check "build: fails a skipped locale test" fails checks_of_build "$work/locale-skipped.build" "$work/good.deb"
check "build: fails a skipped parameterised test" \
    fails checks_of_build "$work/param-skipped.build" "$work/good.deb"
check "skips: a parameterised test's name is read whole, blanks and all" \
    test "$(skipped_tests "$work/param-skipped.build")" = "$(printf '%s\n' \
        'Cases/Nearest.MatchesExactSum/xm2147483648_n41  # GetParam() = e(-2147483648, 41)' hardening)"
check "build: fails failed tests" fails checks_of_build "$work/tests-failed.build" "$work/good.deb"
printf '%s\n' '-- Configuring done' >"$work/configure-good.log"
printf '%s\n' 'CMake Warning:' '  Manually-specified variables were not used by the project:' '    EXPSUM_TEST' \
    >"$work/configure-misspelt.log"
check "configure: a log without cmake's warning passes" passes used_every_variable "$work/configure-good.log"
check "configure: fails a variable that the project does not use" fails used_every_variable "$work/configure-misspelt.log"
printf '%s\n' /usr/bin/c++ -g -O2 -fstack-protector-strong -Wformat -c src/expsum.cpp >"$work/words"
check "compile line: flags on it pass" passes on_the_compile_line "$work/words" -O2 -fstack-protector-strong
check "compile line: fails a flag not on it" fails on_the_compile_line "$work/words" -O2 -Werror=format-security
check "compile line: fails a flag that is only part of a word" fails on_the_compile_line "$work/words" -fstack-protector
check "compile line: fails where no flag was given to look for" fails on_the_compile_line "$work/words"
printf '%s\n' '[2/2] Linking CXX executable expsum' '0.000000 ' >"$work/run-good.log"
printf '%s\n' '[2/2] Linking CXX executable expsum' '0.000000' >"$work/run-no-blank.log"
printf '%s\n' '[2/2] Linking CXX executable expsum' '-0.000000 ' >"$work/run-negative.log"
printf '%s\n' '0.000000 ' 'ninja: build stopped' >"$work/run-stopped.log"
check "program line: the build and run's last line, the program's, passes" passes prints_the_line "$work/run-good.log"
check "program line: fails it without its blank" fails prints_the_line "$work/run-no-blank.log"
check "program line: fails a negative zero" fails prints_the_line "$work/run-negative.log"
check "program line: fails it anywhere but last" fails prints_the_line "$work/run-stopped.log"
# skips LOG NAME...: a ctest log whose list of tests not run names NAMEs skipped.
skips() {
    local log=$work/$1 i=3
    shift
    { echo '100% tests passed, 0 tests failed out of 40'; echo 'The following tests did not run:'
      for name; do printf '\t %2d - %s (Skipped)\n' $((i++)) "$name"; done; } >"$log"
}
skips readme-skips.log manpage_render locale
skips readme-more.log locale hardening manpage_render
skips readme-fewer.log locale
skips none.log
check "skips: exactly those wanted pass, in any order" passes skipped_exactly "$work/readme-skips.log" locale manpage_render
check "skips: fails one more" fails skipped_exactly "$work/readme-more.log" locale manpage_render
check "skips: fails one fewer" fails skipped_exactly "$work/readme-fewer.log" locale manpage_render
check "skips: none wanted, none skipped, passes" passes skipped_exactly "$work/none.log"
check "skips: fails any where none is wanted" fails skipped_exactly "$work/readme-fewer.log"
check "skips: fails a log that holds no ctest run" fails skipped_exactly "$work/configure-good.log"
check "build: fails where the tree was not listed" \
    fails checks_of_build "$work/not-cleaned.build" "$work/good.deb"
check "build: fails a file that debian/rules clean changed, its size the same" \
    fails checks_of_build "$work/changed-by-clean.build" "$work/good.deb"
check "build: fails a tree listed without checksums" \
    fails checks_of_build "$work/names-only.build" "$work/good.deb"
check "build: fails empty lists" fails checks_of_build "$work/nothing-listed.build" "$work/good.deb"
check "build: i386's allowed skips pass there" passes tests_all_ran "$work/i386.build" i386
check "build: fails i386's skips on amd64" fails tests_all_ran "$work/i386.build" amd64
check "build: fails an i386 skip not on its list" fails tests_all_ran "$work/i386-other.build" i386
check "build: fails a skip whose name is only part of an allowed one's" \
    fails tests_all_ran "$work/i386-part.build" i386
check "build: a cross build's skips pass there" passes tests_all_ran "$work/cross.build" armhf cross
check "build: fails a native build that skips one of them alone" fails tests_all_ran "$work/printf-skipped.build" amd64
check "build: fails a cross build's skips in a native build" fails tests_all_ran "$work/cross.build" armhf
# Each allowed skip of a cross build, taken off its list, fails the build,
# naming the test.
eval "all_$(declare -f allowed_skips)"
fails_naming() {
    local name=$1
    shift
    ! "$@" >"$work/last.out" 2>&1 && grep -qF "skipped $name, which may not skip there" "$work/last.out"
}
while IFS= read -r dropped; do
    allowed_skips() { all_allowed_skips "$@" | grep -vxF -- "$dropped"; }
    check "build: fails ${dropped%%:*} skipped in a cross build, off the list" \
        fails_naming "${dropped%%:*}" tests_all_ran "$work/cross.build" s390x cross
done < <(all_allowed_skips s390x cross)
eval "$(declare -f all_allowed_skips | sed '1s/^all_//')"
check "build: fails a build by root" fails checks_of_build "$work/as-root.build" "$work/good.deb"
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

printf 'VERSION_ID="12"\n' >"$work/os-release-12"
printf 'PRETTY_NAME="Debian GNU/Linux forky/sid"\n' >"$work/os-release-sid"
check "backport: ~bpo12+1 fits Debian 12" passes backport_fits 1.0.0-1~bpo12+1 "$work/os-release-12"
check "backport: fails ~bpo11+1 on Debian 12" fails backport_fits 1.0.0-1~bpo11+1 "$work/os-release-12"
check "backport: fails ~bpo13+1 on sid, which has no VERSION_ID" fails backport_fits 1.0.0-1~bpo13+1 "$work/os-release-sid"
check "backport: no backport fits sid" passes backport_fits 1.0.0-1 "$work/os-release-sid"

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
autopkgtest_log autopkgtest-one-failed 'installed-program=6 passed, 0 failed' 'installed-man-page=6 passed, 1 failed'
autopkgtest_log autopkgtest-early-exit 'installed-program=' 'installed-man-page=7 passed, 0 failed'
check "autopkgtest: the declared tests, each with its checks, pass" \
    passes autopkgtest_passed "$work/autopkgtest-good.log" "$work/tests/control"
check "autopkgtest: fails a test left out of the control file" \
    fails autopkgtest_passed "$work/autopkgtest-one.log" "$work/tests-dropped/control"
check "autopkgtest: fails a test whose checks did not run" \
    fails autopkgtest_passed "$work/autopkgtest-early-exit.log" "$work/tests/control"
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

printf '%s\n' 'Status: successful' '100% tests passed, 0 tests failed out of 3' >"$work/ran-three.build"
printf '%s\n' hardening program install >"$work/three-tests"
printf '%s\n' hardening program install build_default >"$work/four-tests"
check "cross: every registered test ran passes" passes every_registered_test_ran "$work/ran-three.build" "$work/three-tests"
check "cross: fails a test registered and left out of the run" \
    fails every_registered_test_ran "$work/ran-three.build" "$work/four-tests"
check "cross: fails a log with no ctest run" fails every_registered_test_ran "$work/nocheck-silent.build" "$work/three-tests"
printf '%s\n' 'E: Failed to fetch http://deb.example.org/debian/pool/main/g/glibc/libc6_2.41-12%2bdeb13u6_s390x.deb  404  Not Found [IP: 1.2.3.4 80]' \
    'E: Failed to fetch http://deb.example.org/debian/pool/main/g/gcc/libgcc-s1_14.2.0-19_s390x.deb  404  Not Found [IP: 1.2.3.4 80]' \
    >"$work/unserved.log"
printf '%s\n' 'E: Failed to fetch http://deb.example.org/debian/pool/main/g/glibc/libc6_2.41-12_s390x.deb  Connection failed [IP: 1.2.3.4 80]' \
    'src/expsum.cpp:12:1: error: expected declaration' >"$work/build-failed.log"
check "cross: a log of 404s names the packages not served" \
    test "$(unserved_packages "$work/unserved.log" s390x | tr '\n' ' ')" = 'libc6_2.41-12%2bdeb13u6_s390x.deb libgcc-s1_14.2.0-19_s390x.deb '
check "cross: fails a log of another failure, which is no skip" fails unserved_packages "$work/build-failed.log" s390x
check "cross: fails 404s of another architecture's packages" fails unserved_packages "$work/unserved.log" armhf

check "needs: a declared chroot passes" env EXPSUM_NEEDS=" sid_source sid_buildd" bash -c \
    'source "$1/.ci/judgements.sh" && declared_need sid_buildd sid-amd64.tar' - "$source_dir"
check "needs: fails one not declared" fails env EXPSUM_NEEDS=" sid_source" bash -c \
    'source "$1/.ci/judgements.sh" && declared_need sid_buildd sid-amd64.tar' - "$source_dir"
ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$work/native-tests"
sed 1d "$work/native-tests" >"$work/one-test-fewer"
check "cross: the native build's tests pass" passes tests_of_native_build "$build" "$work/native-tests"
check "cross: fails one test fewer" fails tests_of_native_build "$build" "$work/one-test-fewer"
check "cross: fails where the native build has no test" fails tests_of_native_build "$work" "$work/native-tests"

if [[ $(dpkg-query -W -f '${db:Status-Status}' hello 2>/dev/null) != installed ]] && apt-cache show hello >/dev/null 2>&1; then
    echo bash >"$work/installed-packages"
    printf '%s\n' '# a tool' bash hello >"$work/missing-packages"
    check "install: nothing left to install passes" passes nothing_to_install "$work/installed-packages"
    check "install: fails a package left to install" fails nothing_to_install "$work/missing-packages"
else
    echo "skipped: nothing_to_install: wants hello not installed and known to apt"
fi
mkdir -p "$work/bare/usr/bin" "$work/bare/var/lib/apt/lists" "$work/with-lists/var/lib/apt/lists" "$work/buildd/usr/bin"
ln -s bash "$work/bare/usr/bin/sh"
: >"$work/with-lists/var/lib/apt/lists/deb.debian.org_debian_dists_trixie_main_binary-amd64_Packages"
ln -s g++-14 "$work/buildd/usr/bin/g++"
check "bare: a minimal tree passes" passes is_bare "$work/bare"
check "bare: fails a tree with apt lists" fails is_bare "$work/with-lists"
check "bare: fails a tree with a compiler, as a buildd tree has" fails is_bare "$work/buildd"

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
grep -v '^Reproduction successful' "$work/reprotest.log" >"$work/reprotest-unreproduced.log"
check "reprotest: fails a log without 'Reproduction successful'" fails bash "$source_dir/.ci/reprotest_varied.sh" \
    "$work/reprotest-unreproduced.log" environment time umask
check "reprotest: fails an exception that it varied" fails bash "$source_dir/.ci/reprotest_varied.sh" \
    "$work/reprotest.log" --all-but "time=the clock is the job's own"
printf '%s\n' 'INFO:reprotest:build "experiment-1": vary time, vary user_group, FIX fileordering, vary umask' \
    "+ sudo -n -E -u nobody -g nogroup env -u SUDO_COMMAND sh -ec 'dpkg-buildpackage'" 'Reproduction successful' \
    >"$work/reprotest-user.log"
sed 's/-u nobody -g nogroup/-u root -g root/' "$work/reprotest-user.log" >"$work/reprotest-root.log"
grep -v sudo "$work/reprotest-user.log" >"$work/reprotest-nosudo.log"
sed 's/vary umask/FIX umask/' "$work/reprotest-user.log" >"$work/reprotest-umask.log"
check "reprotest: all but the file order varied, the second build by nobody, passes" \
    passes bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-user.log" --all-but fileordering=FUSE
check "reprotest: fails a variation held fixed that is not among the exceptions" \
    fails bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-umask.log" --all-but fileordering=FUSE
check "reprotest: fails a varied user whose second build ran as root" \
    fails bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-root.log" --all-but fileordering=FUSE
check "reprotest: fails a varied user with no second user to be seen" \
    fails bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-nosudo.log" --all-but fileordering=FUSE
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
reasons=("user_group=sudo -h refused" "domain_host=sudo -h refused")
check "reprotest: fails a variation that its log names only as FIX" fails bash "$source_dir/.ci/reprotest_varied.sh" \
    "$work/reprotest-fixed.log" environment time user_group
check "reprotest: every variation it names, but those held fixed for a reason, passes" \
    passes bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-fixed.log" --all-but "${reasons[@]}"
check "reprotest: fails a variation held fixed with no reason given" \
    fails bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-fixed.log" --all-but "${reasons[0]}"
check "reprotest: fails a run that held the time fixed too" \
    fails bash "$source_dir/.ci/reprotest_varied.sh" "$work/reprotest-no-time.log" --all-but "${reasons[@]}"
echo 'INFO: PASS: All tests.' >"$work/no-variation.log"
check "reprotest: fails a log that names no variation" \
    fails bash "$source_dir/.ci/reprotest_varied.sh" "$work/no-variation.log" --all-but
# packaging/tarball.sh in a repository of its own: the release commit of
# 1.0.0 (the entry's), a commit after it, a tag elsewhere.  Each commit is
# of 2026-12-19 in UTC, the next day in its own zone, and its author's
# date another year's: a snapshot is dated by its commit in UTC.
needs git git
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
finish
