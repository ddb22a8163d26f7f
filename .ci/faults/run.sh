#!/bin/bash
# SPDX-License-Identifier: MIT
# One fault of a set (.ci/faults/SET: NN-NAME.patch, and list.tsv: its
# number, name, issues, file, the job meant to see it, what that job
# says), run alone: a clone of this repository's HEAD in DIR, the fault's
# patch applied and committed, and that job run by .ci/run.  It passes
# where CI fails, naming that job; the log is DIR.log.
# Usage: bash .ci/faults/run.sh SET NN DIR     (SET: earlier, issue37, campaign)
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
[[ $# -eq 3 ]] || { echo "usage: run.sh SET NN DIR" >&2; exit 2; }
set_dir=$top/.ci/faults/$1 nn=$2 dir=$3
job=$(awk -F'\t' -v nn="$nn" '$1 == nn { print $5 }' "$set_dir/list.tsv" 2>/dev/null)
patch=$(compgen -G "$set_dir/$nn-*.patch" | head -1)
[[ -n $job && $job != - && -n $patch ]] || { echo "run.sh: no fault $nn in $1 with a job to run" >&2; exit 2; }
rm -rf "$dir"
git clone -q "$top" "$dir" && git -C "$dir" apply "$patch" && git -C "$dir" add -A && git -C "$dir" commit -qm "fault $nn" ||
    { echo "run.sh: fault $nn does not apply to HEAD"; exit 1; }
status=0
(cd "$dir" && CI=true bash .ci/run -R "^$job\$" </dev/null) >"$dir.log" 2>&1 || status=$?
# Caught where that job itself failed, not where it did not run.
if [[ $status -ne 0 ]] && grep -qF "  $job " <(grep -E ' FAILED +[0-9.]+ s$' "$dir.log"); then
    echo "run.sh: fault $1/$nn ($(basename "$patch" .patch)) caught by $job"
    exit 0
fi
echo "run.sh: fault $1/$nn ($(basename "$patch" .patch)) not caught by $job: CI exited $status (see $dir.log)"
exit 1
