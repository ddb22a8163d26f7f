#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks what a user installs: the install rule, the man page, the hardening
# of the program and the Debian package built from this build tree.
# Usage: package_test.sh install|manpage|hardening|package|lintian BUILD_DIR VERSION CMAKE CPACK
#        [PACKAGER_FLAGS]   (the CXXFLAGS and CPPFLAGS the build was configured with)
# The lintian mode exits 77 (skipped) when lintian is missing, unless
# EXPSUM_REQUIRE_LINTIAN=1.  EXPSUM_PRINTF_UNFORTIFIED=1 says the compiler
# cannot fortify printf (clang), so no fortified call is expected.
set -u
mode=$1 version=$3 cmake=$4 cpack=$5 packager_flags=${6:-}
build=$(cd "$2" && pwd) || exit 2
source "$(dirname "$0")/check.sh"

# The program at $1 writes exactly its ten bytes and exits 0.
runs_right() {
    local status=0
    "$1" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] && cmp -s "$work/out" <(printf '0.000000 \n') && [[ ! -s $work/err ]]
}

# No warnings from man (which passes them on from groff) or from groff itself.
renders_cleanly() {
    local page=$1
    man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" &&
        [[ ! -s $work/man.err ]] && grep -q 'EXIT STATUS' "$work/man.out" &&
        zcat -f "$page" | groff -man -ww -z 2>"$work/groff.err" && [[ ! -s $work/groff.err ]] ||
        { cat "$work/man.err" "$work/groff.err" 2>/dev/null; false; }
}

installed_files='bin/expsum
share/doc/expsum/changelog.gz
share/doc/expsum/copyright
share/man/man1/expsum.1.gz'

# The documents of an installed tree under $1: the changelog's newest entry is
# this version's, and the copyright file is machine-readable with the licence.
documents_right() {
    local doc=$1/share/doc/expsum
    zcat "$doc/changelog.gz" | head -1 | grep -q "^expsum ($version) " &&
        head -1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/$' &&
        grep -q '^License: Expat$' "$doc/copyright"
}

make_package() {
    (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
    debs=("$work"/package/*.deb)
    deb=${debs[0]}
    check "one package is built" test "${#debs[@]}" -eq 1 -a -f "$deb"
}

field_is() { [[ $(dpkg-deb -f "$deb" "$1") == "$2" ]] || { echo "$1: $(dpkg-deb -f "$deb" "$1")"; false; }; }
field_matches() { dpkg-deb -f "$deb" "$1" | grep -Eq "$2" || { echo "$1: $(dpkg-deb -f "$deb" "$1")"; false; }; }

case $mode in
install)
    "$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
    check "installed files are the program, its man page, copyright and changelog" \
        diff <(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort) <(echo "$installed_files")
    check "installed program runs" runs_right "$work/prefix/bin/expsum"
    check "installed man page renders" renders_cleanly "$work/prefix/share/man/man1/expsum.1.gz"
    check "installed copyright and changelog" documents_right "$work/prefix"
    ;;
manpage)
    check "man page renders without warnings" renders_cleanly "$build/expsum.1"
    check "man page carries the project version" grep -q "expsum $version" "$build/expsum.1"
    check "compressed man page is the same page" cmp -s <(zcat "$build/expsum.1.gz") "$build/expsum.1"
    ;;
hardening)
    # As lintian judges it: bind now, read-only relocations, a position
    # independent executable, fortified calls and no compiler version notes.
    readelf -d -l -h -S --dyn-syms -W "$build/expsum" >"$work/elf"
    check "bind now" grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' "$work/elf"
    check "read-only relocations" grep -q 'GNU_RELRO' "$work/elf"
    check "position independent executable" grep -Eq 'Type: +DYN' "$work/elf"
    if [[ ${EXPSUM_PRINTF_UNFORTIFIED:-0} != 1 ]]; then
        check "fortified printf" grep -q '__printf_chk' "$work/elf"
        check "no unfortified printf" bash -c '! grep -Eq " (printf|fprintf)(@|$)" "$1"' - "$work/elf"
    fi
    check "no .comment section" bash -c '! grep -q "\.comment" "$1"' - "$work/elf"
    # Each hardening flag of Debian's builds is in force: on the compile line
    # and not undone later on it (the build type sets -g and -O).  A packager
    # may raise the fortification level; their own flags come after the
    # project's, so that they win.
    grep -o '"command": "[^"]*expsum\.dir/src/expsum\.cpp\.o[^"]*"' "$build/compile_commands.json" |
        tr -s ' ' >"$work/command"
    read -ra compile_line <"$work/command"
    # The last word of the compile line that matches the regular expression $1.
    last_of() {
        local word found=
        for word in "${compile_line[@]}"; do
            [[ $word =~ $1 ]] && found=$word
        done
        echo "$found"
    }
    in_force() {
        local flag=$1 name family last
        case $flag in
        -fstack-protector*) family='^-f(no-)?stack-protector(-strong|-all|-explicit)?$' ;;
        -f*) name=${flag#-f} family="^-f(no-)?${name%%=*}(=.*)?\$" ;;
        -W*) family="^-W(no-)?${flag#-W}\$" ;;
        -D*) name=${flag#-D} family="^-[DU]${name%%=*}(=.*)?\$" ;;
        *) family="^${flag}\$" ;;
        esac
        last=$(last_of "$family")
        if [[ $flag == -D_FORTIFY_SOURCE=* ]]; then
            [[ $last == -D_FORTIFY_SOURCE=* && ${last#*=} -ge ${flag#*=} ]]
        elif [[ $flag == -fstack-protector-strong ]]; then
            [[ $last == -fstack-protector-strong || $last == -fstack-protector-all ]]
        else
            [[ $last == "$flag" ]]
        fi || { echo "last of its kind on the compile line: '${last}'"; false; }
    }
    hardening_flags=()
    for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) \
        $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS); do
        [[ $flag == -ffile-prefix-map=* || $flag == -g || $flag == -O* ]] && continue
        hardening_flags+=("$flag")
        check "compiled with $flag" in_force "$flag"
    done
    read -ra packager <<<"$packager_flags"
    if [[ ${#packager[@]} -gt 0 ]]; then
        line=$(cat "$work/command") after=
        [[ $line == *" ${packager[*]} "* ]] && after=${line#*" ${packager[*]} "}
        check "the packager's flags are on the compile line" test -n "$after"
        for flag in "${hardening_flags[@]}"; do
            check "no $flag after the packager's flags" bash -c '! grep -q -- " $1 " <<<" $2"' - "$flag" "$after"
        done
    fi
    ;;
lintian)
    if ! command -v lintian >/dev/null; then
        echo "lintian is missing (Debian package lintian)"
        [[ ${EXPSUM_REQUIRE_LINTIAN:-0} == 1 ]] && exit 1
        exit 77
    fi
    make_package
    # Status 2 is lintian's own failure; 1, errors in the package, shows below.
    status=0
    lintian --pedantic -I "$deb" >"$work/lintian" 2>&1 || status=$?
    cat "$work/lintian"
    check "lintian ran on the package" test $status -ne 2
    if [[ ${EXPSUM_PRINTF_UNFORTIFIED:-0} == 1 ]]; then
        sed -i '/hardening-no-fortify-functions/d' "$work/lintian"
    fi
    check "lintian reports no error, warning or hardening tag" \
        bash -c '! grep -Eq "^(E|W): |hardening" "$1"' - "$work/lintian"
    ;;
package)
    make_package
    check "package name" field_is Package expsum
    check "package version" field_is Version "$version"
    check "package architecture" field_is Architecture "$(dpkg --print-architecture)"
    check "dependency on GMP's shared library, found by the package tools" \
        field_matches Depends '(^|, )libgmp10 \(>= [^)]+\)'
    check "one-line description" field_matches Description '^[a-z].{10,79}$'
    check "longer description" test "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3
    check "maintainer has a name and an address" field_matches Maintainer '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$'
    check "package files are the program, its man page, copyright and changelog" \
        diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort) \
        <(echo "$installed_files")
    dpkg-deb -x "$deb" "$work/root"
    check "packaged program runs" runs_right "$work/root/usr/bin/expsum"
    check "packaged man page renders" renders_cleanly "$work/root/usr/share/man/man1/expsum.1.gz"
    check "packaged copyright and changelog" documents_right "$work/root/usr"
    ;;
*)
    echo "usage: package_test.sh install|manpage|hardening|package|lintian BUILD_DIR VERSION CMAKE CPACK" >&2
    exit 2
    ;;
esac

finish
