#!/bin/bash
# SPDX-License-Identifier: MIT
# One of the faults that earlier issues showed CI catching (list.tsv: its
# number, name, issues, file, the job meant to see it, what that job says),
# run alone: a clone of this repository's HEAD in DIR, the fault's patch
# applied and committed, and that job run by .ci/run.  It passes where CI
# fails, naming that job; the log is DIR.log.
# Usage: bash .ci/faults/earlier/run.sh NN DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
[[ $# -eq 2 ]] || { echo "usage: run.sh NN DIR" >&2; exit 2; }
nn=$1 dir=$2
job=$(awk -F'\t' -v nn="$nn" '$1 == nn { print $5 }' "$here/list.tsv")
patch=$(compgen -G "$here/$nn-*.patch" | head -1)
[[ -n $job && -n $patch ]] || { echo "run.sh: no fault $nn" >&2; exit 2; }
rm -rf "$dir"
git clone -q "$top" "$dir" && git -C "$dir" apply "$patch" && git -C "$dir" commit -qam "fault $nn" ||
    { echo "run.sh: fault $nn does not apply to HEAD"; exit 1; }
status=0
(cd "$dir" && CI=true bash .ci/run -R "^$job\$" </dev/null) >"$dir.log" 2>&1 || status=$?
if [[ $status -ne 0 ]] && grep -q "^ci: $job: \|^  $job  *FAILED" "$dir.log"; then
    echo "run.sh: fault $nn ($(basename "$patch" .patch)) caught by $job"
    exit 0
fi
echo "run.sh: fault $nn ($(basename "$patch" .patch)) not caught by $job: CI exited $status (see $dir.log)"
exit 1
