# SPDX-License-Identifier: MIT
# The judgements that CI makes by hand, where no tool's status says it, to
# source: each reads what a tool left (a log, a package) and fails, saying
# why.  .ci/judgements_selftest.sh shows each failing on its bad inputs.

# readme_command HEADING: the README on standard input's command under
# HEADING, the first indented line after it.
readme_command() {
    awk -v heading="$1" 'index($0, heading) { found = 1; next }
        found && /^    [^ ]/ { sub(/^    /, ""); print; exit }'
}

# readme_apt_lines: the README on standard input's apt-get lines, as the
# README run takes them in turn: apt-get update, then three install lines.
readme_apt_lines() {
    local lines
    mapfile -t lines < <(sed -n 's/^    \(apt-get .*\)$/\1/p')
    [[ ${#lines[@]} -eq 4 && ${lines[0]} == "apt-get update" ]] ||
        { echo "readme: README.md has not apt-get update and three install lines: ${lines[*]}" >&2; return 1; }
    printf '%s\n' "${lines[@]}"
}

# readme_installs: the README on standard input's Install section's
# files, one a line, each under the section's first `/PREFIX`.
readme_installs() {
    local section prefix
    section=$(sed -n '/^## Install$/,/^## /p')
    prefix=$(grep -o '`/[^`]*`' <<<"$section" | head -1 | tr -d '`' || true)
    [[ -n $prefix ]] || { echo "readme: its Install section names no \`/PREFIX\`" >&2; return 1; }
    grep -o '`[^`/][^`]*/[^`]*`' <<<"$section" | tr -d '`' | sed "s|^|$prefix/|"
}

# log_says LOG REGEX: LOG has a line that REGEX matches.
log_says() {
    grep -E -- "$2" "$1" || { tail -20 "$1" >&2; echo "ci: $(basename "$1") does not say '$2'" >&2; return 1; }
}

# prints_the_line LOG: the last line of LOG is the program's line.
prints_the_line() {
    local line
    line=$(tail -n 1 "$1")
    [[ $line == "0.000000 " ]] || { echo "readme: the program printed '$line'" >&2; return 1; }
}

# test_names: ctest -N's list on standard input, the names alone, sorted
# (a newer CMake leaves "  # GetParam() = ..." out of a name).
test_names() {
    sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/ (Disabled)$//; s/  # GetParam() = .*//' | LC_ALL=C sort
}

# tests_of_native_build BUILD TESTS: TESTS (ctest -N of a cross build) are
# the native build's in BUILD: one that does not apply is still registered.
tests_of_native_build() {
    local native
    native=$(ctest --test-dir "$1" -N | test_names)
    diff <(echo "$native") <(test_names <"$2") >&2 ||
        { echo "debian: $2 is not the native build's tests (< native, > this build)" >&2; return 1; }
}

# package_files_are DEB: it holds the program, its man page, the
# copyright, the two changelogs, lintian's overrides, and nothing else.
package_files_are() {
    local want
    want=$(printf '%s\n' ./usr/bin/expsum ./usr/share/doc/expsum/changelog.Debian.gz \
        ./usr/share/doc/expsum/changelog.gz ./usr/share/doc/expsum/copyright \
        ./usr/share/lintian/overrides/expsum ./usr/share/man/man1/expsum.1.gz)
    diff <(echo "$want") <(dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort) >&2 ||
        { echo "debian: $(basename "$1") does not hold exactly the files above" >&2; return 1; }
}

# none_disabled TESTS: TESTS, a build's ctest -N, lists tests, none disabled.
none_disabled() {
    grep -Eq '^ *Test +#[0-9]+: ' "$1" || { echo "ci: $(basename "$1") lists no test" >&2; return 1; }
    ! grep -E '^ *Test +#[0-9]+: .* \(Disabled\)$' "$1" >&2 || { echo "ci: the tests above are disabled" >&2; return 1; }
}

# tests_ran LOG [TESTS]: the last ctest run of LOG ran tests, every one
# passed and none skipped, which ctest counts as passed; each enabled one
# of TESTS (the build's ctest -N), where given.
tests_ran() {
    local summary enabled
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$1" | tail -1 || true)
    [[ $summary =~ ^100%\ tests\ passed,\ 0\ tests\ failed\ out\ of\ ([1-9][0-9]*)$ ]] ||
        { echo "ci: no ctest run with every test passed in $(basename "$1"): '${summary}'" >&2; return 1; }
    ! grep -E '\*\*\*Skipped|\(Skipped\)$' "$1" >&2 ||
        { echo "ci: $(basename "$1"): the tests above skipped when they ran" >&2; return 1; }
    if [[ -n ${2:-} ]]; then
        enabled=$(grep -E '^ *Test +#[0-9]+: ' "$2" | grep -vc ' (Disabled)$' || true)
        [[ ${BASH_REMATCH[1]} -eq $enabled ]] ||
            { echo "ci: $(basename "$1"): ctest ran ${BASH_REMATCH[1]} tests of the $enabled enabled" >&2; return 1; }
    fi
}

# autopkgtest_passed LOG CONTROL: what autopkgtest's status cannot say:
# CONTROL declares every test beside it, by name alone (no Test-Command),
# and the output of each shows its checks run and passed.
autopkgtest_passed() {
    local log=$1 declared name failed=0
    declared=$(sed -n 's/^Tests: *//p' "$2" | tr ', ' '\n\n' | sed '/^$/d' | sort)
    [[ -n $declared ]] || { echo "debian: $2 declares no test" >&2; return 1; }
    ! grep -q '^Test-Command:' "$2" || { echo "debian: $2 has a Test-Command, whose checks no output names" >&2; failed=1; }
    diff <(echo "$declared") <(find "$(dirname "$2")" -maxdepth 1 -type f ! -name control -printf '%f\n' | sort) >&2 ||
        { echo "debian: $2 does not declare exactly the tests beside it" >&2; failed=1; }
    for name in $declared; do
        # From autopkgtest's line that starts the test to the one that ends it.
        sed -n "/: test $name: \[-*\$/,/: test $name: -*\]\$/p" "$log" | grep -aE '^[1-9][0-9]* passed, 0 failed$' >/dev/null ||
            { echo "debian: the output of $name does not show its checks run and passed" >&2; failed=1; }
    done
    return $failed
}

# built_without_googletest LOG: the build of LOG did not install it.
built_without_googletest() {
    local versions
    versions=$(grep -E '^Package versions:' "$1") || { echo "debian: $1 has no 'Package versions:' line" >&2; return 1; }
    ! grep -q 'libgtest-dev_' <<<"$versions" || { echo "debian: the nocheck build installed libgtest-dev" >&2; return 1; }
}

# built_for DEB ARCH: the package says ARCH, and its program is an ELF
# file for ARCH's machine.
built_for() {
    local dir machine want
    local -A machines=([amd64]='Advanced Micro Devices X86-64' [i386]='Intel 80386' [arm64]=AArch64 [armhf]=ARM
        [armel]=ARM [ppc64el]=PowerPC64 [s390x]='IBM S/390' [riscv64]=RISC-V [loong64]=LoongArch [mips64el]='MIPS R3000')
    dir=$(mktemp -d) && dpkg-deb -x "$1" "$dir"
    machine=$(readelf -h "$dir/usr/bin/expsum" | sed -n 's/^ *Machine: *//p')
    rm -rf "$dir"
    want=${machines[$2]:-no machine known for $2}
    [[ $(dpkg-deb -f "$1" Architecture) == "$2" && $machine == "$want" ]] ||
        { echo "debian: $(basename "$1") says $(dpkg-deb -f "$1" Architecture), its program is for '$machine', want $2 ($want)" >&2; return 1; }
}
