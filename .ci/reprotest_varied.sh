#!/bin/bash
# SPDX-License-Identifier: MIT
# reprotest's log (--verbosity=1) names the variations of its experiment:
# every one that the build must withstand is among them, and reprotest
# found no difference.  Usage: .ci/reprotest_varied.sh LOG VARIATION...
set -u
log=$1
shift
failed=0
varied=$(sed -n 's/^INFO:reprotest:build "experiment-1": //p' "$log" | tr ',' '\n' | sed 's/^ *//')
for variation; do
    grep -qx "vary $variation" <<<"$varied" || { echo "reprotest: it did not vary $variation"; failed=1; }
done
grep -q '^Reproduction successful' "$log" || { echo "reprotest: no 'Reproduction successful'"; failed=1; }
[[ $failed -eq 0 ]] && echo "reprotest: varied $*; no difference"
