# SPDX-License-Identifier: MIT
# For the shell tests to source: a scratch directory $work, removed at exit;
# check NAME COMMAND... runs COMMAND and counts it as passed or failed;
# finish prints the counts and fails unless something passed and nothing
# failed.  Whether a test applies, and has its tools, configure decides.
work=$(mktemp -d) || { echo "check.sh: mktemp -d failed" >&2; exit 2; }
# A test that ends without finish has not said how its checks went.
finished=0
trap 'status=$?; rm -rf "$work"; [[ $finished -eq 1 || $status -ne 0 ]] || { echo "FAIL: ended without finish"; exit 1; }' EXIT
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

finish() {
    finished=1
    echo "$passes passed, $failures failed"
    [[ $failures -eq 0 && $passes -gt 0 ]]
    exit
}
