#!/bin/bash
# SPDX-License-Identifier: MIT
# The shell tests' harness, tests/check.sh: a failing check fails the test,
# a test that checked nothing does not pass, and a missing tool skips it
# (status 77) unless EXPSUM_REQUIRE_TOOLS=1.  Each case runs in a bash of
# its own, since finish and skip end the script.
set -u
here=$(cd "$(dirname "$0")" && pwd)

# case_status WANT SCRIPT [VAR=VALUE...]: SCRIPT, after sourcing check.sh,
# exits with WANT.
failed=0
case_status() {
    local want=$1 script=$2 status=0
    shift 2
    env EXPSUM_REQUIRE_TOOLS=0 "$@" bash -c "source '$here/check.sh'; $script" >/dev/null 2>&1 || status=$?
    if [[ $status -eq $want ]]; then
        echo "ok: exit $want from: $script $*"
    else
        echo "FAIL: exit $status, want $want, from: $script $*"
        failed=1
    fi
}

case_status 0 'check one true; finish'
case_status 1 'check one true; check two false; check three true; finish'
case_status 1 'finish'
case_status 77 'check one true; needs no-such-tool-of-expsum a-package; finish'
case_status 1 'needs no-such-tool-of-expsum a-package; finish' EXPSUM_REQUIRE_TOOLS=1
case_status 1 'check one false; skip "a reason"; finish'
case_status 0 'needs bash bash; check one true; finish' EXPSUM_REQUIRE_TOOLS=1
# The scratch directory exists while the test runs and is gone after it.
scratch=$(EXPSUM_REQUIRE_TOOLS=0 bash -c "source '$here/check.sh'; test -d \"\$work\" && echo \"\$work\"; finish" 2>/dev/null | head -1)
if [[ -n $scratch && ! -e $scratch ]]; then
    echo "ok: the scratch directory $scratch is removed at exit"
else
    echo "FAIL: the scratch directory '$scratch' was not made, or is left"
    failed=1
fi
exit $failed
