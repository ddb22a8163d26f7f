# SPDX-License-Identifier: MIT
# For the shell tests to source: a scratch directory $work, removed at exit;
# check NAME COMMAND... runs COMMAND and counts it as passed or failed;
# needs TOOL PACKAGE ends the test as skipped when TOOL is missing; finish
# prints the counts and returns the status.  A skipped test exits 77, which
# ctest reports as skipped, or fails where EXPSUM_REQUIRE_TOOLS=1 says that
# every tool is meant to be there.
work=$(mktemp -d) || { echo "check.sh: mktemp -d failed" >&2; exit 2; }
trap 'rm -rf "$work"' EXIT
# bash runs no EXIT trap on a signal it does not trap; a test whose ctest
# was ended writes to a closed pipe.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 141' PIPE
failures=0
passes=0

check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passes=$((passes + 1))
    else
        echo "FAIL: $name"
        failures=$((failures + 1))
    fi
}

# skip REASON: ends the test here, before or after checks that passed.
skip() {
    echo "skipped: $1"
    if [[ $failures -gt 0 ]]; then
        finish
    elif [[ ${EXPSUM_REQUIRE_TOOLS:-0} == 1 ]]; then
        echo "FAIL: EXPSUM_REQUIRE_TOOLS=1, so nothing may be skipped"
        exit 1
    fi
    echo "$passes passed, $failures failed, 1 skipped"
    exit 77
}

needs() {
    command -v "$1" >/dev/null || skip "no $1: install $2"
}

finish() {
    echo "$passes passed, $failures failed"
    [[ $failures -eq 0 && $passes -gt 0 ]]
    exit
}
