#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks what a user installs: the program's start-up, the install rule,
# and the hardening of the program.
# Usage: package_test.sh lean_startup|install BUILD_DIR [EMULATOR...]
#        package_test.sh hardening BUILD_DIR [PROGRAM [OBJECT [COMPILE_COMMANDS]]]
#        (default: the build's program, its object and compile_commands.json)
# The build's facts come from BUILD_DIR/test_config.sh, which configure
# writes.  In a cross build cmake --install runs here and the installed
# program under the emulator.
set -u
mode=$1
build=$(cd "$2" && pwd) || exit 2
shift 2
emulator=("$@")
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
    # The program's start-up stays that of a C program: no libstdc++ to
    # load; the sanitizers' build loads their runtimes, or they were not built in.
    status=0
    "$readelf" -d "$program" >"$work/dynamic" 2>&1 || status=$?
    check "readelf reads the program's dynamic section" test $status -eq 0
    grep NEEDED "$work/dynamic"
    check "the program loads the C library" grep -q 'NEEDED.*\[libc\.so' "$work/dynamic"
    if [[ $sanitize == ON ]]; then
        check "and AddressSanitizer's runtime" grep -q 'NEEDED.*\[libasan\.so' "$work/dynamic"
        check "and UndefinedBehaviorSanitizer's" grep -q 'NEEDED.*\[libubsan\.so' "$work/dynamic"
    else
        check "and not libstdc++" bash -c '! grep -q "NEEDED.*libstdc++" "$1"' - "$work/dynamic"
    fi
    ;;
install)
    # Under each umask: files 0755 and 0644; the directories that installing
    # makes 0755, less what the umask takes away, since CMake makes them
    # with mkdir (0775 without the project's setting).
    directories_are() { test -z "$(find "$1" -type d ! -perm "$2" -printf '%m %p\n' | tee /dev/stderr)"; }
    shown_by=
    for mask in 002 022 077; do
        (umask $mask && DESTDIR=$work/$mask "$cmake" --install "$build" --prefix /usr >/dev/null)
        check "installed files are 0755 and 0644 under umask $mask" modes_are_public "$work/$mask"
        want=$(printf '%o' $((0755 & ~8#$mask)))
        check "installed directories are $want under umask $mask" directories_are "$work/$mask" "$want"
        # The same install without the project's setting.
        (umask $mask && DESTDIR=$work/unset-$mask "$cmake" -DCMAKE_INSTALL_PREFIX=/usr \
            -DCMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS= -P "$build/cmake_install.cmake" >/dev/null)
        directories_are "$work/unset-$mask" "$want" 2>/dev/null || shown_by+=" $mask"
    done
    check "one of the umasks shows an install without the directories' setting:$shown_by" test -n "$shown_by"
    not_public() { ! modes_are_public "$1" >/dev/null; }
    for odd in readme:664 readme:600 readme:755 expsum:775 expsum:700; do
        file=$work/odd-${odd/:/-}/usr/bin/${odd%:*}
        mkdir -p "$(dirname "$file")" && echo x >"$file" && chmod "${odd#*:}" "$file"
        check "a tree with ${odd%:*} of 0${odd#*:} is not" not_public "$work/odd-${odd/:/-}"
    done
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
    program=${1:-$program} object=${2:-CMakeFiles/expsum.dir/src/expsum.cpp.o}
    commands=${3:-$build/compile_commands.json}
    # The project's set, each where it shows: in the program, bind now,
    # read-only relocations, a position independent executable, fortified
    # calls and, on x86, an endbr instruction at each entry point; on the
    # compile line, the last of each family of flags that leave no mark
    # (this program has no frame that stack-clash probes or the stack
    # protector would guard).  And no compiler version notes.
    status=0
    "$readelf" -d -l -h -S --dyn-syms -W "$program" >"$work/elf" 2>&1 || status=$?
    check "readelf reads the program" test $status -eq 0
    check "hardened: bind now" grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' "$work/elf"
    check "hardened: read-only relocations" grep -q 'GNU_RELRO' "$work/elf"
    check "hardened: position independent executable" \
        bash -c 'grep -Eq "Type: +DYN" "$1" && grep -Eq "FLAGS_1.* PIE" "$1"' - "$work/elf"
    if [[ $fortified_printf == 1 ]]; then
        check "hardened: fortified printf" grep -q '__printf_chk' "$work/elf"
        check "hardened: no unfortified printf" bash -c '! grep -Eq " (printf|fprintf)(@|$)" "$1"' - "$work/elf"
    fi
    if grep -Eq 'Machine: +(Advanced Micro Devices X86-64|Intel 80386)' "$work/elf"; then
        # first_instruction SYMBOL
        first_instruction() {
            "$objdump" -d --no-show-raw-insn "$program" | awk -v symbol="<$1>:" '$2 == symbol { getline; print; exit }'
        }
        for symbol in main _Z1eii; do
            check "hardened: endbr at $symbol (-fcf-protection)" grep -Eq 'endbr(64|32)' <<<"$(first_instruction $symbol)"
        done
    fi
    compile=$(grep -F -- "-o $object " "$commands" | head -1 | tr ' ' '\n')
    check "the compile line of $object" test -n "$compile"
    # last_is FAMILY WANT: of the compile line's flags that FAMILY matches, the last is WANT.
    last_is() { [[ $(grep -E "^($1)\$" <<<"$compile" | tail -1) =~ ^($2)$ ]]; }
    takes() { echo 'int main() {}' | "$cxx" -Werror "$1" -x c++ -c -o "$work/probe.o" - 2>/dev/null; }
    check "hardened: -fstack-protector-strong" last_is '-f(no-)?stack-protector(-strong|-all|-explicit)?' -fstack-protector-strong
    if takes -fstack-clash-protection; then
        check "hardened: -fstack-clash-protection" last_is '-f(no-)?stack-clash-protection' -fstack-clash-protection
    fi
    if takes -fcf-protection; then
        check "hardened: -fcf-protection" last_is '-fcf-protection(=[a-z]+)?' '-fcf-protection(=full)?'
    fi
    check "no .comment section" bash -c '! grep -q "\.comment" "$1"' - "$work/elf"
    ;;
*)
    echo "usage: package_test.sh lean_startup|install BUILD_DIR [EMULATOR...] | hardening BUILD_DIR [PROGRAM [OBJECT [COMPILE_COMMANDS]]]" >&2
    exit 2
    ;;
esac

finish
