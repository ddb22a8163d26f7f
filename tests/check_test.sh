#!/bin/bash
# SPDX-License-Identifier: MIT
# The shell tests' harness, tests/check.sh: a failing check fails the test,
# a test that checked nothing, or ended without finish, does not pass.
# Each case runs in a bash of its own, since finish ends the script.
set -u
here=$(cd "$(dirname "$0")" && pwd)

# case_status WANT SCRIPT: SCRIPT, after sourcing check.sh,
# exits with WANT.
failed=0
case_status() {
    local want=$1 script=$2 status=0
    bash -c "source '$here/check.sh'; $script" >/dev/null 2>&1 || status=$?
    if [[ $status -eq $want ]]; then
        echo "ok: exit $want from: $script"
    else
        echo "FAIL: exit $status, want $want, from: $script"
        failed=1
    fi
}

case_status 0 'check one true; finish'
case_status 1 'check one true; check two false; check three true; finish'
case_status 1 'finish'
case_status 1 'check one false; finish'
case_status 1 'check one true'
# The scratch directory exists while the test runs and is gone after it.
scratch=$(bash -c "source '$here/check.sh'; test -d \"\$work\" && echo \"\$work\"; finish" 2>/dev/null | head -1)
if [[ -n $scratch && ! -e $scratch ]]; then
    echo "ok: the scratch directory $scratch is removed at exit"
else
    echo "FAIL: the scratch directory '$scratch' was not made, or is left"
    failed=1
fi
exit $failed
