#!/bin/bash
# SPDX-License-Identifier: MIT
# The job list, configured afresh in a directory of its own (not CI's
# build-ci, whose ctest is running), is .ci/jobs.expected: every job, with
# its labels beyond its group.  A line CODENAME/NAME-@arch@ ... !ARCH
# stands for one job of each architecture that the archive's Release file
# of CODENAME names (as this run read it, CI_RELEASES), but this machine's
# and each !ARCH; @other@ stands for the bare machines' release, 12 or 13,
# that this machine is not.  A job dropped, added or relabelled, or an
# architecture lost, fails, naming it.
# Usage: .ci/job_list_test.sh
set -euo pipefail
trap 'exit 130' INT
trap 'exit 143' TERM
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/.ci/network.sh"
debian_mirror
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
native=$(dpkg --print-architecture)

# architectures_of CODENAME: as its Release file names them.
architectures_of() {
    archive_release "$1" 2>/dev/null || return 1
    tr ' ' '\n' <<<"$release_architectures" | grep -vx -e all -e "$native"
}

this_release=$(. /etc/os-release && echo "$VERSION_ID")
other=13
[[ $this_release != 13 ]] || other=12
sed 's/#.*//; /^[[:space:]]*$/d' "$top/.ci/jobs.expected" | sed "s/@other@/$other/" >"$scratch/lines"
grep -v @arch@ "$scratch/lines" >"$scratch/expected" || true
grep @arch@ "$scratch/lines" >"$scratch/per-arch" || true
while read -r line; do
    codename=${line%%/*}
    excluded=" $(grep -o '![a-z0-9]*' <<<"$line" | tr -d '!' | tr '\n' ' ')"
    line=$(sed 's/ *![a-z0-9]*//g' <<<"$line")
    architectures=$(architectures_of "$codename")
    [[ -n $architectures ]] || { echo "job_list: the archive's Release file of $codename names no architecture"; exit 1; }
    echo "job_list: $codename's architectures, as its archive names them:" $architectures
    for arch in $architectures; do
        [[ $excluded == *" $arch "* ]] || echo "${line//@arch@/$arch}"
    done >>"$scratch/expected"
done <"$scratch/per-arch"
sort -o "$scratch/expected" "$scratch/expected"
cmake -S "$top/.ci" -B "$scratch/build" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
cmake -DBUILD="$scratch/build" -P "$top/.ci/job_list.cmake" 2>&1 | sort >"$scratch/configured"
if ! diff "$scratch/expected" "$scratch/configured" >"$scratch/diff"; then
    sed -n 's/^< /job_list: missing from the job list: /p; s/^> /job_list: not in .ci\/jobs.expected: /p' "$scratch/diff"
    exit 1
fi
echo "job_list: the $(wc -l <"$scratch/configured") jobs of .ci/jobs.expected, no more"
