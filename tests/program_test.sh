#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the program as a process: its line, its silence on standard error and
# its exit status, also when standard output cannot be written.
# Usage: program_test.sh PATH_TO_EXPSUM
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

fail() {
    echo "FAIL: $*"
}

# expect_run NAME WANT_STATUS WANT_STDOUT WANT_STDERR -- COMMAND...
# Output is compared byte for byte; the command runs with its standard
# output on $work/out unless it redirects it itself.
expect_run() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4
    shift 5
    local status=0
    "$@" >"$work/out" 2>"$work/err" || status=$?
    local ok=1
    if [[ $status -ne $want_status ]]; then
        fail "$name: exit status $status, want $want_status"
        ok=0
    fi
    if ! cmp -s "$work/out" <(printf '%s' "$want_out"); then
        fail "$name: standard output is $(od -c "$work/out" | head -3)"
        ok=0
    fi
    if ! cmp -s "$work/err" <(printf '%s' "$want_err"); then
        fail "$name: standard error is '$(cat "$work/err")'"
        ok=0
    fi
    if [[ $ok -eq 1 ]]; then
        passes=$((passes + 1))
        echo "ok: $name"
    else
        failures=$((failures + 1))
    fi
}

line=$'0.000000 \n'

expect_run "plain run" 0 "$line" "" -- "$program"
expect_run "arguments are ignored" 0 "$line" "" -- "$program" -x --help 1000 ''
expect_run "empty environment" 0 "$line" "" -- env -i "$program"

# A locale with a decimal comma must not reach the line.
if localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" 2>/dev/null; then
    expect_run "German locale in the environment" 0 "$line" "" -- \
        env LOCPATH="$work" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$program"
else
    fail "could not build the de_DE.UTF-8 locale (Debian package locales)"
    failures=$((failures + 1))
fi

run_full() { "$1" >/dev/full; }
expect_run "standard output full" 1 "" $'expsum: write error: No space left on device\n' -- \
    run_full "$program"

run_closed() { "$1" >&-; }
expect_run "standard output closed" 1 "" $'expsum: write error: Bad file descriptor\n' -- \
    run_closed "$program"

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
