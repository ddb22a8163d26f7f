#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks what a user installs: the program's start-up, the install rule,
# and the hardening of the program.
# Usage: package_test.sh MODE BUILD_DIR, MODE one of lean_startup, install,
#        hardening.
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
install)
    # Under each umask: files 0755 and 0644; the directories that installing
    # makes 0755, less what the umask takes away, since CMake makes them
    # with mkdir (0775 without the project's setting).
    for mask in 002 022 077; do
        (umask $mask && DESTDIR=$work/$mask "$cmake" --install "$build" --prefix /usr >/dev/null)
        check "installed files are 0755 and 0644 under umask $mask" modes_are_public "$work/$mask"
        want=$(printf '%o' $((0755 & ~8#$mask)))
        check "installed directories are $want under umask $mask" \
            test -z "$(find "$work/$mask" -type d ! -perm "$want" -printf '%m %p\n' | tee /dev/stderr)"
    done
    mkdir -p "$work/odd/usr/bin"
    echo x >"$work/odd/usr/bin/readme"
    chmod 664 "$work/odd/usr/bin/readme"
    not_public() { ! modes_are_public "$1" >/dev/null; }
    check "a tree with a file of 0664 is not" not_public "$work/odd"
    root=$work/022
    check "installed files are the program, its man page and the licence" \
        diff <(cd "$root" && find . -type f | sed 's|^\./||' | sort) \
        <(printf '%s\n' usr/bin/expsum usr/share/doc/expsum/LICENSE usr/share/man/man1/expsum.1.gz)
    check "installed program runs" runs_right "$root/usr/bin/expsum"
    check "installed man page is the built one" \
        cmp <(zcat "$root/usr/share/man/man1/expsum.1.gz") "$build/expsum.1"
    check "installed licence is the project's" cmp "$root/usr/share/doc/expsum/LICENSE" "$source_dir/LICENSE"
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
    # Shown on a line that undoes them: a flag undone later is not in force.
    line=("${expanded[@]}")
    expanded=(-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -U_FORTIFY_SOURCE -fno-stack-protector)
    not_in_force() { ! in_force "$1" >/dev/null; }
    check "-D_FORTIFY_SOURCE=2 undone by -U_FORTIFY_SOURCE is not in force" not_in_force -D_FORTIFY_SOURCE=2
    check "-fstack-protector-strong undone by -fno-stack-protector is not" not_in_force -fstack-protector-strong
    expanded=("${line[@]}")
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
*)
    echo "usage: package_test.sh lean_startup|install|hardening BUILD_DIR" >&2
    exit 2
    ;;
esac

finish
