# SPDX-License-Identifier: MIT
# The judgements of Debian's packaging jobs (.ci/debian_jobs.sh), to
# source: each reads what a tool left (a log, a package) and fails, saying
# why, where it does not show the job passed; a missing log line fails too.
# .ci/judgements_selftest.sh shows each able to fail on a recorded bad input.

# says FILE REGEX WHAT: FILE has a line matching REGEX, or the check fails,
# naming WHAT.
says() {
    grep -Eq -- "$2" "$1" || { echo "debian: $(basename "$1") does not say $3" >&2; return 1; }
}

# skipped_tests LOG: the tests that ctest's list of those that did not run
# names as skipped, one a line, sorted; a parameterised GoogleTest's name
# has blanks ("NAME  # GetParam() = ...").
skipped_tests() {
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1" | LC_ALL=C sort -u
}

# used_every_variable LOG: cmake's configure, whose LOG has no warning of
# a variable it was given that the project does not use (a misspelt one:
# cmake only warns).
used_every_variable() {
    ! grep -q 'Manually-specified variables were not used' "$1" ||
        { echo "ci: the project does not use the variables above: misspelt?" >&2; return 1; }
}

# on_the_compile_line WORDS FLAG...: each FLAG is a word of the compile
# line in WORDS, one word a line (tests/compile_line.cmake).
on_the_compile_line() {
    local words=$1 flag
    shift
    [[ $# -gt 0 ]] || { echo "ci: no flag to look for" >&2; return 1; }
    for flag; do
        grep -qxF -- "$flag" "$words" || { echo "ci: $flag is not on the compile line" >&2; return 1; }
    done
    echo "ci: on the compile line: $*"
}

# prints_the_line LOG: the last line of LOG, a build and run, is the
# program's line.
prints_the_line() {
    local line
    line=$(tail -n 1 "$1")
    [[ $line == "0.000000 " ]] || { echo "readme: the program printed '$line'" >&2; return 1; }
    echo "readme: it printed '$line'"
}

# skipped_exactly LOG [NAME...]: the tests that LOG's ctest run skipped
# are the NAMEs, no more and no fewer.
skipped_exactly() {
    local log=$1 skipped want
    shift
    grep -Eq '^[0-9]+% tests passed, [0-9]+ tests? failed out of [1-9][0-9]*$' "$log" ||
        { echo "ci: $(basename "$log") holds no ctest run" >&2; return 1; }
    skipped=$(skipped_tests "$log")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort -u)
    [[ $skipped == "$want" ]] ||
        { echo "ci: $(basename "$log"): skipped '$(echo $skipped)', want '$(echo $want)'" >&2; return 1; }
    echo "ci: the tests that skipped, as wanted: $(echo ${skipped:-none})"
}

# allowed_skips ARCH [BUILD]: the tests that a package build for ARCH
# skips by design, one a line, each with why; BUILD is native (the
# default) or cross, a build on another machine whose tests run under
# qemu-user.  Nothing else may skip.
allowed_skips() {
    local test
    echo "hardening: debhelper brings Debian's hardening, so the project's own is off"
    case $1 in
    i386)
        echo "figure_data: x87 evaluation (FLT_EVAL_METHOD 2) gives no binary64 sums to compare with the committed data"
        ;;
    esac
    [[ $1 == amd64 ]] ||
        echo "Values.DeepRecursionFitsInEightMebibytes: its 32-byte levels are a property of optimised amd64 code"
    [[ ${2:-native} == cross ]] || return 0
    echo "program_fails_an_ignored_printf: stdbuf does not reach an emulated program"
    echo "install: a cross build is installed on its target"
    for test in fortify_3 fedora_fortify default without_tools multi_config maint_options; do
        echo "build_$test: a configure of this machine's own build"
    done
}

# tests_all_ran LOG [ARCH [BUILD]]: the tests of a package build's ctest
# run all passed, and none was skipped but ARCH's allowed skips.
tests_all_ran() {
    local log=$1 arch=${2:-$(dpkg --print-architecture)} build=${3:-native} summary skipped allowed name failed=0
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$log" | tail -1)
    [[ $summary =~ ^100%\ tests\ passed,\ 0\ tests\ failed\ out\ of\ ([0-9]+)$ && ${BASH_REMATCH[1]} -gt 0 ]] ||
        { echo "debian: no ctest run with every test passed in $(basename "$log"): '${summary}'" >&2; return 1; }
    skipped=$(skipped_tests "$log")
    allowed=$(allowed_skips "$arch" "$build" | sed 's/:.*//')
    while IFS= read -r name; do
        [[ -z $name ]] || grep -qxF -- "$name" <<<"$allowed" ||
            { echo "debian: the $arch $build package build skipped $name, which may not skip there" >&2; failed=1; }
    done <<<"$skipped"
    [[ $failed -eq 0 ]] || return 1
    echo "debian: $summary; skipped: $(echo ${skipped:-none}), each allowed on $arch ($build):"
    allowed_skips "$arch" "$build" | sed 's/^/  /'
}
# nothing_to_install PACKAGES: apt, asked to satisfy the list PACKAGES
# (.ci/packages' form), would install nothing more: the install step left
# nothing out.
nothing_to_install() {
    local wanted said
    wanted=$(sed 's/#.*//; /^[[:space:]]*$/d' "$1" | paste -sd, | sed 's/,/, /g')
    said=$(apt-get -s -o Debug::NoLocking=1 satisfy "$wanted" 2>&1) &&
        grep -Eq '^[0-9]+ upgraded, 0 newly installed' <<<"$said" ||
        { echo "$said" | tail -5 >&2; echo "ci: apt would still install some of $1" >&2; return 1; }
    echo "ci: nothing of $1 is left to install"
}

# is_bare TREE: TREE is a machine as a fresh minimal image has it: no apt
# lists, no compiler, no cmake; the install step must bring them.
is_bare() {
    local tool
    ! compgen -G "$1/var/lib/apt/lists/*_Packages*" >/dev/null ||
        { echo "bare_machine: the tree has apt lists, which a fresh image has not" >&2; return 1; }
    for tool in cc c++ g++ cmake; do
        [[ ! -e $1/usr/bin/$tool && ! -L $1/usr/bin/$tool ]] || { echo "bare_machine: the tree has /usr/bin/$tool, which a minimal image has not" >&2; return 1; }
    done
    echo "bare_machine: a bare tree: no apt lists, no compiler, no cmake"
}

# declared_need FIXTURE FILE: the job declares FIXTURE (EXPSUM_NEEDS, what
# it needs or makes), whose FILE it takes: a tarball that another run left
# in the cache cannot stand in for one it does not wait for.
declared_need() {
    [[ -v EXPSUM_NEEDS && " $EXPSUM_NEEDS " != *" $1 "* ]] || return 0
    echo "debian: this job uses $2 but does not declare $1 (it declares: ${EXPSUM_NEEDS:-nothing})" >&2
    return 1
}

# tests_of_native_build BUILD TESTS: TESTS (ctest -N of another build, a
# name a line) are the tests of the native build in BUILD, so that none
# vanishes in a cross build: one that does not apply is still registered,
# as a skip.  (A newer CMake leaves "  # GetParam() = ..." out of a name.)
tests_of_native_build() {
    local native
    native=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/  # GetParam() = .*//' | LC_ALL=C sort)
    [[ -n $native ]] || { echo "debian: no test registered in the native build $1" >&2; return 1; }
    diff <(echo "$native") <(sed 's/  # GetParam() = .*//' "$2" | LC_ALL=C sort) >&2 ||
        { echo "debian: $2 is not the native build's tests (< native, > this build)" >&2; return 1; }
}

# every_registered_test_ran LOG TESTS: the last ctest run of LOG ran as
# many tests as TESTS (ctest -N, a name a line) registers: none was left
# out of the run (ctest -E), skipped ones counted.
every_registered_test_ran() {
    local ran registered
    ran=$(sed -n 's/^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$1" | tail -1)
    registered=$(grep -c . "$2")
    [[ -n $ran && $ran -eq $registered && $registered -gt 0 ]] ||
        { echo "debian: $(basename "$1"): ctest ran '${ran}' tests of the $registered registered" >&2; return 1; }
    echo "debian: ctest ran each of the $registered tests registered"
}

# unserved_packages LOG ARCH: the packages of ARCH that LOG shows the archive did
# not serve (404), one a line; fails where it shows none, so that only
# those make a failed build a skip.
unserved_packages() {
    local files
    files=$(sed -n "s|^E: Failed to fetch .*/pool/.*/\\([^/ ]*_$2\\.deb\\)  *404 .*|\\1|p" "$1" | sort -u)
    [[ -n $files ]] && echo "$files"
}

# The files a package holds: the program, its man page, the copyright, the
# two changelogs, lintian's overrides, and nothing else.
package_files_are() {
    local want
    want=$(printf '%s\n' ./usr/bin/expsum ./usr/share/doc/expsum/changelog.Debian.gz \
        ./usr/share/doc/expsum/changelog.gz ./usr/share/doc/expsum/copyright \
        ./usr/share/lintian/overrides/expsum ./usr/share/man/man1/expsum.1.gz)
    diff <(echo "$want") <(dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort) >&2 ||
        { echo "debian: $(basename "$1") does not hold exactly the files above" >&2; return 1; }
}

# cleanup_restored LOG: debian/rules clean left the tree as it was before
# the build, as the build listed it in LOG: each path with its type, each
# file's size, each file's checksum.
cleanup_restored() {
    local before after
    before=$(sed -n '/^debian: the tree before the build:$/,/^debian: the tree after debian\/rules clean:$/p' "$1" | sed '1d;$d')
    after=$(sed -n '/^debian: the tree after debian\/rules clean:$/,/^debian: end of the trees$/p' "$1" | sed '1d;$d')
    grep -q "^regular file '\./debian/rules'$" <<<"$before" && grep -q '^[0-9][0-9]* \./debian/rules$' <<<"$before" &&
        grep -Eq '^[0-9a-f]{64}  \./debian/rules$' <<<"$before" ||
        { echo "debian: $(basename "$1") lists no tree before the build with types, sizes and checksums" >&2; return 1; }
    diff <(echo "$before") <(echo "$after") >&2 ||
        { echo "debian: debian/rules clean left the tree otherwise than it found it (above)" >&2; return 1; }
    echo "debian: cleanup validated: each path, its type, each file's size and checksum as before the build, $(grep -c . <<<"$before") lines"
}

# checks_of_build LOG DEB [ARCH]: sbuild's build.
checks_of_build() {
    local log=$1 deb=$2 arch=${3:-} failed=0
    # sbuild's own status, its verdict, the job has; these it cannot give.
    # The owner of what the build made, as the build job prints it: not root.
    says "$log" '^debian: built by sbuild$' "that the build ran as sbuild" || failed=1
    cleanup_restored "$log" || failed=1
    tests_all_ran "$log" $arch || failed=1
    package_files_are "$deb" || failed=1
    # dpkg-buildpackage runs the binary target under fakeroot unless
    # Rules-Requires-Root is no, now dpkg's default.
    says "$log" '^ debian/rules binary$' "that debian/rules binary ran without fakeroot" || failed=1
    [[ $failed -eq 0 ]] && echo "debian: built as sbuild, the tree cleaned, every test passed, the package's files as they should be"
}

# backport_fits VERSION OS_RELEASE: a backport's ~bpoN+ is for the
# release whose VERSION_ID is N, the one OS_RELEASE (a chroot's) names;
# a version of no backport fits any.
backport_fits() {
    local id
    [[ $1 =~ ~bpo([0-9]+)\+ ]] || { echo "debian: $1 is no backport"; return 0; }
    id=$(. "$2" && echo "${VERSION_ID:-}")
    [[ ${BASH_REMATCH[1]} == "$id" ]] ||
        { echo "debian: $1 is a backport to Debian ${BASH_REMATCH[1]}, built in a chroot of VERSION_ID '${id}'" >&2; return 1; }
    echo "debian: $1 is a backport to Debian $id, the chroot's VERSION_ID"
}

# reprotest_ran_tests LOG: both of reprotest's builds ran the tests, each
# passed.
reprotest_ran_tests() {
    local runs
    runs=$(grep -cE '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$1" || true)
    [[ $runs -ge 2 ]] || { echo "debian: reprotest's builds ran the tests, every one passed, $runs times, not twice" >&2; return 1; }
    echo "debian: both of reprotest's builds ran the tests, every one passed"
}


# autopkgtest_passed LOG CONTROL: what autopkgtest's status (0: every
# declared test ran and passed) cannot say: CONTROL declares every test
# beside it, and the output of each shows its checks run and passed.
autopkgtest_passed() {
    local log=$1 declared name failed=0
    declared=$(sed -n 's/^Tests: *//p' "$2" | tr ', ' '\n\n' | sed '/^$/d' | sort)
    [[ -n $declared ]] || { echo "debian: $2 declares no test" >&2; return 1; }
    diff <(echo "$declared") <(find "$(dirname "$2")" -maxdepth 1 -type f ! -name control -printf '%f\n' | sort) >&2 ||
        { echo "debian: $2 does not declare exactly the tests beside it" >&2; failed=1; }
    for name in $declared; do
        # The test's output runs from autopkgtest's line that starts it to
        # the one that ends it.
        sed -n "/: test $name: \[-*\$/,/: test $name: -*\]\$/p" "$log" >"$log.$name"
        if ! grep -aEq '^[1-9][0-9]* passed, 0 failed$' "$log.$name"; then
            echo "debian: the output of $name does not show its checks run and passed" >&2
            failed=1
        fi
    done
    [[ $failed -eq 0 ]] && echo "debian: autopkgtest: $(echo $declared) passed, each with its checks run"
}

built_without_googletest() {
    local versions
    versions=$(grep -E '^Package versions:' "$1") ||
        { echo "debian: $(basename "$1") has no 'Package versions:' line" >&2; return 1; }
    if grep -q 'libgtest-dev_' <<<"$versions"; then
        echo "debian: the nocheck build installed libgtest-dev" >&2
        return 1
    fi
    echo "debian: built without GoogleTest"
}

# built_for DEB ARCH: the package says ARCH, and its program is an ELF
# file for ARCH's machine.
built_for() {
    local deb=$1 arch=$2 dir machine want
    dir=$(mktemp -d)
    dpkg-deb -x "$deb" "$dir"
    machine=$(readelf -h "$dir/usr/bin/expsum" | sed -n 's/^ *Machine: *//p')
    rm -rf "$dir"
    case $arch in
    amd64) want='Advanced Micro Devices X86-64' ;;
    i386) want='Intel 80386' ;;
    arm64) want=AArch64 ;;
    armhf|armel) want=ARM ;;
    ppc64el) want=PowerPC64 ;;
    s390x) want='IBM S/390' ;;
    riscv64) want=RISC-V ;;
    loong64) want=LoongArch ;;
    mips64el) want='MIPS R3000' ;;
    *) want="no machine known for $arch" ;;
    esac
    [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" && $machine == "$want" ]] ||
        { echo "debian: $(basename "$deb") says $(dpkg-deb -f "$deb" Architecture), its program is for '$machine', want $arch ($want)" >&2; return 1; }
    echo "debian: $(basename "$deb") holds a program for $machine"
}

# packaging_version_is_upstream REPOSITORY COMMIT: the upstream version of
# COMMIT's packaging/debian/changelog is packaging/changelog's.
packaging_version_is_upstream() {
    local dir status=0
    dir=$(mktemp -d)
    git -C "$1" show "$2:packaging/debian/changelog" >"$dir/debian-changelog" &&
        git -C "$1" show "$2:packaging/changelog" >"$dir/changelog" &&
        versions_agree "$dir/debian-changelog" "$dir/changelog" || status=$?
    rm -rf "$dir"
    return $status
}

# versions_agree DEBIAN_CHANGELOG UPSTREAM_CHANGELOG
versions_agree() {
    local packaged upstream
    packaged=$(dpkg-parsechangelog -l "$1" -S Version) && upstream=$(dpkg-parsechangelog -l "$2" -S Version) || return 1
    packaged=${packaged#*:}
    packaged=${packaged%-*}
    [[ $packaged == "$upstream" ]] ||
        { echo "debian: the packaging's upstream version $packaged is not packaging/changelog's $upstream" >&2; return 1; }
    echo "debian: the packaging's upstream version is $upstream, as packaging/changelog says"
}

# tarball_holds_the_tree TARBALL REPOSITORY COMMIT: TARBALL (NAME.tar.gz)
# holds exactly the files of COMMIT's tree, under NAME/.
tarball_holds_the_tree() {
    local name
    name=$(basename "$1" .tar.gz)
    diff <(tar -tzf "$1" | grep -v '/$' | sort) \
        <(git -C "$2" ls-tree -r --name-only "$3" | sed "s|^|$name/|" | sort) >&2
}

# modes_are_public TARBALL: its members' modes are 0644 and 0755.
modes_are_public() {
    local odd
    odd=$(tar -tvzf "$1" | awk '$1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x)$/')
    [[ -z $odd ]] || { echo "$odd" >&2; return 1; }
}

# same_packages DIR1 DIR2: the two builds made packages of the same names,
# each of the same bytes.
same_packages() {
    local deb other status=0
    [[ ! $1 -ef $2 ]] || { echo "$1 is compared with itself"; return 1; }
    compgen -G "$1/*.deb" >/dev/null || { echo "no package in $1"; return 1; }
    diff <(cd "$1" && ls -- *.deb) <(cd "$2" && ls -- *.deb 2>/dev/null) ||
        { echo "the packages of $1 and $2 have other names"; return 1; }
    for deb in "$1"/*.deb; do
        other=$2/$(basename "$deb")
        if ! cmp "$deb" "$other"; then
            ! command -v diffoscope >/dev/null || diffoscope --text - "$deb" "$other" | head -100
            status=1
        fi
    done
    return $status
}
