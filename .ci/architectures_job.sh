#!/bin/bash
# SPDX-License-Identifier: MIT
# Every architecture that the archive's Release file of a suite names (as
# this run read it, CI_RELEASES) has a job that builds the package for it,
# in each suite whose jobs cross-build: this machine's by CODENAME/build,
# i386 by CODENAME/i386, each other by CODENAME/cross-ARCH.  The job list
# is configured afresh in a directory of its own (not CI's build-ci, whose
# ctest is running).  Shown able to fail: the same list less its build,
# its i386 or a cross job fails.
# Usage: .ci/architectures_job.sh
set -euo pipefail
trap 'exit 130' INT
trap 'exit 143' TERM
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/.ci/archive.sh"
debian_mirror
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
native=$(dpkg --print-architecture)

# uncovered JOBS: the architectures of JOBS' cross-building suites that no
# job of JOBS builds, one "CODENAME ARCH" a line; none where all are.
uncovered() {
    local codename arch job
    for codename in $(sed -n 's|^\([a-z]*\)/cross-.*|\1|p' "$1" | sort -u); do
        archive_release "$codename" >/dev/null 2>&1 ||
            { echo "$codename (its Release file is not to be had)"; continue; }
        for arch in $release_architectures; do
            case $arch in
            all) continue ;;
            "$native") job=$codename/build ;;
            i386) job=$codename/i386 ;;
            *) job=$codename/cross-$arch ;;
            esac
            grep -qxF "$job" "$1" || echo "$codename $arch"
        done
    done
}

cmake -S "$top/.ci" -B "$scratch/build" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
ctest --test-dir "$scratch/build" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$scratch/jobs"
grep -q '/cross-' "$scratch/jobs" || { echo "architectures: no suite cross-builds: no job named CODENAME/cross-ARCH"; exit 1; }
missing=$(uncovered "$scratch/jobs")
[[ -z $missing ]] || { echo "architectures: no job builds for:"; echo "$missing"; exit 1; }
# Shown able to fail: the list less its first job of each kind.
codename=$(sed -n 's|^\([a-z]*\)/cross-.*|\1|p' "$scratch/jobs" | head -1)
dropped=()
for kind in build i386 cross-; do
    job=$(grep -m1 "^$codename/$kind" "$scratch/jobs") || { echo "architectures: $codename has no $kind job"; exit 1; }
    grep -vxF -- "$job" "$scratch/jobs" >"$scratch/less-one"
    [[ -n $(uncovered "$scratch/less-one") ]] || { echo "architectures: the list without $job passed"; exit 1; }
    dropped+=("$job")
done
for codename in $(sed -n 's|^\([a-z]*\)/cross-.*|\1|p' "$scratch/jobs" | sort -u); do
    echo "architectures: $codename: each architecture has its job:" \
        $(grep -E "^$codename/(build|i386|cross-.*)$" "$scratch/jobs" | sed "s|^$codename/||")
done
echo "architectures: the list without any one of ${dropped[*]} fails"
