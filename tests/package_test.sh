#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks what a user installs: the program's start-up, the man page, the
# install rule, the Debian package built from this build tree, and the
# hardening of the program.
# Usage: package_test.sh MODE BUILD_DIR, MODE one of lean_startup, manpage,
#        manpage_render, install, package, hardening, lintian.
# The build's facts come from BUILD_DIR/test_config.sh, which configure
# writes.  A mode whose tool is missing is skipped, and says which package
# brings the tool.
set -u
mode=$1
build=$(cd "$2" && pwd) || exit 2
source "$(dirname "$0")/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }
line=$'0.000000 \n'

# The program at $1 writes exactly its line and exits 0.
runs_right() {
    local status=0
    "${emulator[@]}" "$1" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] && cmp -s "$work/out" <(printf '%s' "$line") && [[ ! -s $work/err ]]
}

# The files' modes in a tree: the program 0755, the others 0644.
modes_are_public() {
    local wrong
    wrong=$(find "$1" \( -type f ! -name expsum ! -perm 0644 \) -o \( -type f -name expsum ! -perm 0755 \))
    [[ -z $wrong ]] || { ls -ld $wrong; false; }
}

# No warnings from man (which passes them on from groff) or from groff itself.
renders_cleanly() {
    local page=$1
    man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" &&
        [[ ! -s $work/man.err ]] && grep -q 'EXIT STATUS' "$work/man.out" &&
        zcat -f "$page" | groff -man -ww -z 2>"$work/groff.err" && [[ ! -s $work/groff.err ]] ||
        { cat "$work/man.err" "$work/groff.err" 2>/dev/null; false; }
}

# The line the man page says the program prints, "\(dq0.000000\ \en\(dq",
# as bytes.
documented_line() {
    sed -n '/^For this sum the line is$/{n;p;q}' "$build/expsum.1" |
        sed -n 's/^\.BR \\(dq\(.*\)\\(dq ,$/\1/p' | sed 's/\\en/\\n/g; s/\\ / /g'
}
documents_the_line() {
    local documented
    documented=$(documented_line)
    [[ -n $documented ]] && "${emulator[@]}" "$program" >"$work/printed" &&
        cmp "$work/printed" <(printf '%b' "$documented")
}

# The Debian documents of an installed tree under $1: the changelog's newest
# entry is this version's, and the copyright file is machine-readable with
# the licence.
documents_right() {
    local doc=$1/share/doc/expsum
    zcat "$doc/changelog.gz" | head -1 | grep -q "^expsum ($version) " &&
        head -1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/$' &&
        grep -q '^License: Expat$' "$doc/copyright"
}

make_package() {
    needs dpkg-deb dpkg
    needs dpkg-shlibdeps dpkg-dev
    # Under the strictest umask, which the package must not show.
    (cd "$work" && umask 077 && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
    debs=("$work"/package/*.deb)
    deb=${debs[0]}
    check "one package is built" test "${#debs[@]}" -eq 1 -a -f "$deb"
}

field_is() { [[ $(dpkg-deb -f "$deb" "$1") == "$2" ]] || { echo "$1: $(dpkg-deb -f "$deb" "$1")"; false; }; }
field_matches() { dpkg-deb -f "$deb" "$1" | grep -Eq "$2" || { echo "$1: $(dpkg-deb -f "$deb" "$1")"; false; }; }

# Every file time in the package's data is $1.
stamped_with() {
    local want
    want=$(date -u -d "@$1" '+%Y-%m-%d %H:%M:%S')
    dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time --utc >"$work/listing" &&
        ! awk -v want="$want" '$4 " " $5 != want' "$work/listing" | grep .
}

case $mode in
lean_startup)
    # The program's start-up stays that of a C program: no libstdc++ to load.
    needs readelf binutils
    status=0
    readelf -d "$program" >"$work/dynamic" 2>&1 || status=$?
    check "readelf reads the program's dynamic section" test $status -eq 0
    grep NEEDED "$work/dynamic"
    check "the program loads the C library" grep -q 'NEEDED.*\[libc\.so' "$work/dynamic"
    check "and not libstdc++" bash -c '! grep -q "NEEDED.*libstdc++" "$1"' - "$work/dynamic"
    ;;
manpage)
    name=$(basename "$program")
    page=$build/expsum.1
    check ".TH names the program, section 1, the release date and version" \
        grep -qx "\.TH ${name^^} 1 $(date -u -d "@$release_epoch" +%F) \"$name $version\" \"User Commands\"" "$page"
    check "NAME begins with the program's name" bash -c \
        'sed -n "/^\.SH NAME$/{n;p;q}" "$1" | grep -q "^$2 \\\\- "' - "$page" "$name"
    check "SYNOPSIS is the program's name alone" bash -c \
        'test "$(sed -n "/^\.SH SYNOPSIS$/{n;p;q}" "$1")" = ".B $2"' - "$page" "$name"
    check "the line the page documents is the line the program prints" documents_the_line
    check "compressed man page is the same page" cmp -s <(zcat "$build/expsum.1.gz") "$page"
    ;;
manpage_render)
    needs man man-db
    needs groff groff-base
    check "man page renders without warnings" renders_cleanly "$build/expsum.1"
    ;;
install)
    (umask 077 && DESTDIR=$work/root "$cmake" --install "$build" --prefix /usr >/dev/null)
    check "installed files are the program, its man page and the licence" \
        diff <(cd "$work/root" && find . -type f | sed 's|^\./||' | sort) \
        <(printf '%s\n' usr/bin/expsum usr/share/doc/expsum/LICENSE usr/share/man/man1/expsum.1.gz)
    check "installed files are 0755 and 0644 under umask 077" modes_are_public "$work/root"
    check "installed program runs" runs_right "$work/root/usr/bin/expsum"
    check "installed man page is the built one" \
        cmp <(zcat "$work/root/usr/share/man/man1/expsum.1.gz") "$build/expsum.1"
    check "installed licence is the project's" cmp "$work/root/usr/share/doc/expsum/LICENSE" "$source_dir/LICENSE"
    ;;
package)
    make_package
    architecture=$(dpkg --print-architecture)
    check "dpkg names this machine's architecture" test -n "$architecture"
    check "package name" field_is Package expsum
    check "package version" field_is Version "$version"
    check "package architecture" field_is Architecture "$architecture"
    check "dependency on GMP's shared library, found by the package tools" \
        field_matches Depends '(^|, )libgmp10 \(>= [^)]+\)'
    check "one-line description" field_matches Description '^[a-z].{10,79}$'
    check "longer description" test "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3
    check "maintainer has a name and an address" field_matches Maintainer '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$'
    check "package files are the program, its man page, Debian's copyright and changelog" \
        diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort) \
        <(printf '%s\n' bin/expsum share/doc/expsum/changelog.gz share/doc/expsum/copyright \
            share/man/man1/expsum.1.gz)
    check "file times are SOURCE_DATE_EPOCH's, or the newest changelog entry's" \
        stamped_with "${SOURCE_DATE_EPOCH:-$release_epoch}"
    dpkg-deb -x "$deb" "$work/root"
    check "package modes are 0755 and 0644, built under umask 077" \
        bash -c 'dpkg-deb -c "$1" | awk '\''$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/'\'' | grep . && exit 1; exit 0' - "$deb"
    check "packaged program runs" runs_right "$work/root/usr/bin/expsum"
    check "packaged man page is the built one" \
        cmp <(zcat "$work/root/usr/share/man/man1/expsum.1.gz") "$build/expsum.1"
    check "packaged copyright and changelog" documents_right "$work/root/usr"
    ;;
hardening)
    # As lintian judges it: bind now, read-only relocations, a position
    # independent executable, fortified calls and no compiler version notes.
    needs readelf binutils
    status=0
    readelf -d -l -h -S --dyn-syms -W "$program" >"$work/elf" 2>&1 || status=$?
    check "readelf reads the program" test $status -eq 0
    check "bind now" grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' "$work/elf"
    check "read-only relocations" grep -q 'GNU_RELRO' "$work/elf"
    check "position independent executable" grep -Eq 'Type: +DYN' "$work/elf"
    if [[ $printf_unfortified != 1 ]]; then
        check "fortified printf" grep -q '__printf_chk' "$work/elf"
        check "no unfortified printf" bash -c '! grep -Eq " (printf|fprintf)(@|$)" "$1"' - "$work/elf"
    fi
    check "no .comment section" bash -c '! grep -q "\.comment" "$1"' - "$work/elf"

    # Each hardening flag that the build asked for is in force: on the
    # compile line and not undone later on it (the build type sets -g and
    # -O); what the packager's DEB_BUILD_MAINT_OPTIONS turn off the project
    # does not add; the packager's own flags come after the project's, so
    # that they win.  The flags are those of dpkg-buildflags with
    # hardening=+all and the packager's hardening features joined in one
    # item, or, where the build had no dpkg-buildflags, Debian 12's.
    "$cmake" -DDATABASE="$build/compile_commands.json" -DSOURCE="$source_dir/src/expsum.cpp" \
        -DOUTPUT="$work/words" -P "$(dirname "$0")/compile_line.cmake" || exit 1
    mapfile -t compile_line <"$work/words"
    # -Wp,A,B passes A and B to the preprocessor.
    expanded=()
    for word in "${compile_line[@]}"; do
        if [[ $word == -Wp,* ]]; then
            IFS=, read -ra parts <<<"${word#-Wp,}"
            expanded+=("${parts[@]}")
        else
            expanded+=("$word")
        fi
    done
    # The last word of the compile line that matches the regular expression $1.
    last_of() {
        local word found=
        for word in "${expanded[@]}"; do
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
    compile_flags() {
        local item options=() features=+all
        read -ra items <<<"$1"
        for item in "${items[@]}"; do
            if [[ $item == hardening=* ]]; then features+=,${item#hardening=}; else options+=("$item"); fi
        done
        options+=("hardening=$features")
        DEB_BUILD_MAINT_OPTIONS="${options[*]}" dpkg-buildflags --get CXXFLAGS &&
            DEB_BUILD_MAINT_OPTIONS="${options[*]}" dpkg-buildflags --get CPPFLAGS
    }
    case $hardening_source in
    dpkg-buildflags)
        command -v dpkg-buildflags >/dev/null ||
            { echo "FAIL: the build used dpkg-buildflags, which is gone"; exit 1; }
        read -ra wanted <<<"$(compile_flags "$maint_options" | tr '\n' ' ')"
        read -ra all <<<"$(compile_flags "" | tr '\n' ' ')"
        ;;
    builtin)
        wanted=(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2)
        all=("${wanted[@]}")
        ;;
    *)
        echo "FAIL: a release build without hardening ($hardening_source)"
        exit 1
        ;;
    esac
    has_word() {
        local word=$1 each
        shift
        for each; do [[ $each == "$word" ]] && return 0; done
        return 1
    }
    lacks_word() { ! has_word "$@"; }
    # The compile line less the packager's flags, which come as one run.
    project_words=("${compile_line[@]}")
    packager_at=-1
    for ((i = 0; i + ${#packager[@]} <= ${#compile_line[@]} && ${#packager[@]} > 0; i++)); do
        [[ " ${compile_line[*]:i:${#packager[@]}} " == " ${packager[*]} " ]] && { packager_at=$i; break; }
    done
    if [[ ${#packager[@]} -gt 0 ]]; then
        check "the packager's flags are on the compile line" test $packager_at -ge 0
        project_words=("${compile_line[@]:0:packager_at}"
                       "${compile_line[@]:packager_at + ${#packager[@]}}")
    fi
    after=()
    [[ $packager_at -ge 0 ]] && after=("${compile_line[@]:packager_at + ${#packager[@]}}")
    for flag in "${wanted[@]}"; do
        [[ $flag == -ffile-prefix-map=* || $flag == -g || $flag == -O* ]] && continue
        check "compiled with $flag" in_force "$flag"
        if [[ $packager_at -ge 0 ]]; then
            check "no $flag after the packager's flags" lacks_word "$flag" "${after[@]}"
        fi
    done
    for flag in "${all[@]}"; do
        has_word "$flag" "${wanted[@]}" && continue
        check "the project adds no $flag, which the packager turned off" \
            lacks_word "$flag" "${project_words[@]}"
    done
    ;;
lintian)
    needs lintian lintian
    make_package
    # Status 2 is lintian's own failure; 1, errors in the package, shows below.
    status=0
    lintian --pedantic -I "$deb" >"$work/lintian" 2>&1 || status=$?
    cat "$work/lintian"
    check "lintian ran on the package" test $status -ne 2
    if [[ $printf_unfortified == 1 ]]; then
        sed -i '/hardening-no-fortify-functions/d' "$work/lintian"
    fi
    check "lintian reports no error, warning or hardening tag" \
        bash -c '! grep -Eq "^(E|W): |hardening" "$1"' - "$work/lintian"
    ;;
*)
    echo "usage: package_test.sh lean_startup|manpage|manpage_render|install|package|hardening|lintian BUILD_DIR" >&2
    exit 2
    ;;
esac

finish
