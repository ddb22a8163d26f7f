#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the program as a process: its line, its silence on standard error and
# its exit status, also when standard output cannot be written (output), and
# its line under a locale with a decimal comma (locale).
# Usage: program_test.sh output|locale [EMULATOR...] PATH_TO_EXPSUM
set -u
mode=$1
shift
program=("$@")
source "$(dirname "$0")/check.sh"

# runs WANT_STATUS WANT_STDOUT WANT_STDERR COMMAND...: the command's status
# and its two outputs, compared byte for byte.  Standard output goes to
# $work/out unless the command redirects it itself.
runs() {
    local want_status=$1 want_out=$2 want_err=$3
    shift 3
    local status=0 ok=0
    "$@" >"$work/out" 2>"$work/err" || status=$?
    if [[ $status -ne $want_status ]]; then
        echo "exit status $status, want $want_status"
        ok=1
    fi
    if ! cmp -s "$work/out" <(printf '%s' "$want_out"); then
        echo "standard output is $(od -c "$work/out" | head -3)"
        ok=1
    fi
    if ! cmp -s "$work/err" <(printf '%s' "$want_err"); then
        echo "standard error is '$(cat "$work/err")'"
        ok=1
    fi
    return $ok
}

line=$'0.000000 \n'

# A locale with a decimal comma must not reach the line: the one installed,
# or one built here from the locale sources.
german() {
    local locales=()
    if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
        check "localedef builds de_DE.UTF-8 from the locale sources" \
            localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8"
        locales=(LOCPATH="$work")
    fi
    # The program runs in the environment whose decimal comma is shown.
    local german=(env "${locales[@]}" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)
    check "the German locale has a decimal comma" test "$("${german[@]}" locale decimal_point 2>/dev/null)" = ","
    check "German locale in the environment" runs 0 "$line" "" "${german[@]}" "${program[@]}"
}

output() {
    check "plain run" runs 0 "$line" "" "${program[@]}"
    check "arguments are ignored" runs 0 "$line" "" "${program[@]}" -x --help 1000 ''
    check "empty environment" runs 0 "$line" "" env -i "${program[@]}"

    local full=$'expsum: write error: No space left on device\n'
    to_full() { "$@" >/dev/full; }
    to_closed() { "$@" >&-; }
    # Buffered, the failure shows when standard output is closed at exit;
    # unbuffered, printf itself reports it.
    check "standard output full" runs 1 "" "$full" to_full "${program[@]}"
    check "standard output closed" runs 1 "" $'expsum: write error: Bad file descriptor\n' \
        to_closed "${program[@]}"
    if [[ ${#program[@]} -eq 1 ]]; then
        # stdbuf works by preloading a library, which AddressSanitizer accepts
        # only when told to.
        check "unbuffered standard output full" runs 1 "" "$full" \
            to_full env ASAN_OPTIONS=verify_asan_link_order=0 stdbuf -o0 "${program[@]}"
    else
        # stdbuf preloads a library of this machine, which the emulated program cannot load.
        echo "not run: unbuffered standard output full, under an emulator"
    fi
}

case $mode in
output) output ;;
locale) german ;;
*) echo "usage: program_test.sh output|locale [EMULATOR...] PROGRAM" >&2; exit 2 ;;
esac
finish
