#!/bin/bash
# SPDX-License-Identifier: MIT
# reprotest's log (--verbosity=1) names the variations of its experiment,
# each as "vary NAME" or, where held fixed, "FIX NAME": every one that the
# build must withstand is varied, and reprotest found no difference.
# Usage: .ci/reprotest_varied.sh LOG VARIATION...
#        .ci/reprotest_varied.sh LOG --all-but [NAME=REASON]...
# The second form demands every variation the log names, reprotest's whole
# list, but the NAMEs, each held fixed for its REASON.
set -u
log=$1
shift
failed=0
named=$(sed -n 's/^INFO:reprotest:build "experiment-1": //p' "$log" | tr ',' '\n' | sed 's/^ *//')
varied=$(sed -n 's/^vary //p' <<<"$named")
want=("$@")
if [[ ${1:-} == --all-but ]]; then
    shift
    want=()
    fixed=" "
    for exception; do
        fixed+="${exception%%=*} "
        grep -qx "FIX ${exception%%=*}" <<<"$named" ||
            { echo "reprotest: it did not hold ${exception%%=*} fixed, as it should: ${exception#*=}"; failed=1; }
        echo "reprotest: not varied here: ${exception%%=*}: ${exception#*=}"
    done
    for variation in $(sed -n 's/^\(vary\|FIX\) //p' <<<"$named"); do
        [[ $fixed == *" $variation "* ]] || want+=("$variation")
    done
fi
[[ ${#want[@]} -gt 0 ]] || { echo "reprotest: the log names no variation to check"; failed=1; }
for variation in "${want[@]}"; do
    grep -qx "$variation" <<<"$varied" || { echo "reprotest: it did not vary $variation"; failed=1; }
done
# Where it varies the user, its second build runs under sudo as another
# user than the first's, as its build script (--verbosity=2) shows.
if grep -qx user_group <<<"$varied"; then
    builder=$(sed -n '/^INFO:reprotest:build "experiment-1"/,$p' "$log" |
        sed -n 's/.* -E -u \([^ ]*\) .*/\1/p' | head -1)
    [[ -n $builder && $builder != root ]] ||
        { echo "reprotest: it varied user_group, but its second build ran as '${builder:-no other user}'"; failed=1; }
    [[ -z $builder || $builder == root ]] || echo "reprotest: the second build ran as $builder"
fi
grep -q '^Reproduction successful' "$log" || { echo "reprotest: no 'Reproduction successful'"; failed=1; }
[[ $failed -eq 0 ]] && echo "reprotest: varied ${want[*]}; no difference"
