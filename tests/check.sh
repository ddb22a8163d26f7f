# SPDX-License-Identifier: MIT
# For the shell tests to source: a scratch directory $work, removed at exit;
# check NAME COMMAND... runs COMMAND and counts it as passed or failed, and
# finish prints the counts and returns the status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
    echo "$passes passed, $failures failed"
    [[ $failures -eq 0 ]]
}
