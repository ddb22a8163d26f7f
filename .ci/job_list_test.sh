#!/bin/bash
# SPDX-License-Identifier: MIT
# The configured job list in BUILD_DIR is .ci/jobs.expected: every job,
# with its labels beyond its group, where a line's @arch@ stands for each
# architecture of this machine's release but its own, as the archive's
# Release file names them, fetched here afresh (a job named in full takes
# the place of its @arch@ line's).  A job dropped, added or
# relabelled, or an architecture lost, fails, naming it.
# Usage: .ci/job_list_test.sh BUILD_DIR
set -euo pipefail
trap 'exit 130' INT
trap 'exit 143' TERM
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
source "$top/.ci/network.sh"
debian_mirror
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
network 300 "the Release file of $codename" /usr/lib/apt/apt-helper download-file \
    "${mirror%/}/dists/$codename/InRelease" "$scratch/InRelease" >"$scratch/fetch.log" 2>&1 ||
    { cat "$scratch/fetch.log"; exit 1; }
architectures=$(sed -n 's/^Architectures: //p' "$scratch/InRelease" | tr ' ' '\n' |
    grep -vx -e all -e "$(dpkg --print-architecture)")
[[ -n $architectures ]] || { echo "job_list: the archive's Release file of $codename names no architecture"; exit 1; }
echo "job_list: the architectures of $codename, as its archive names them:" $architectures
sed 's/#.*//; /^[[:space:]]*$/d' "$top/.ci/jobs.expected" >"$scratch/lines"
# A job named in full takes the place of its @arch@ line's.
grep -v @arch@ "$scratch/lines" >"$scratch/expected" || true
grep @arch@ "$scratch/lines" | while read -r line; do
    for arch in $architectures; do
        name=${line%% *}
        grep -q "^${name//@arch@/$arch}\( \|\$\)" "$scratch/expected" || echo "${line//@arch@/$arch}"
    done
done >>"$scratch/expected"
sort -o "$scratch/expected" "$scratch/expected"
cmake -DBUILD="$build" -P "$top/.ci/job_list.cmake" 2>&1 | sort >"$scratch/configured"
if ! diff "$scratch/expected" "$scratch/configured" >"$scratch/diff"; then
    sed -n 's/^< /job_list: missing from the job list: /p; s/^> /job_list: not in .ci\/jobs.expected: /p' "$scratch/diff"
    exit 1
fi
echo "job_list: the $(wc -l <"$scratch/configured") jobs of .ci/jobs.expected, no more"
