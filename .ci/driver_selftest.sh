#!/bin/bash
# SPDX-License-Identifier: MIT
# CI's runner and what it does to a machine, each on bad inputs: .ci/run on
# the job lists of .ci/driver_selftest exits 0 where each job passes or
# skips for its declared reason and non-zero for a failed job or any other
# skip, and, interrupted, fails once the running job has cleaned up,
# starting no other and leaving no stop file; .ci/run_job skips a job that
# needs root for another user; .ci/commit on a tree with changes; .ci/install
# as an ordinary user; .ci/root_ids on files of its own.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/check.sh"

# run MODE [ENVIRONMENT...] [-- CTEST_ARGUMENTS...]: .ci/run on the job
# list of MODE, its output in $work/MODE.out, its scratch files in
# $work/MODE.tmp.
run() {
    local mode=$1 environment=()
    shift
    while [[ $# -gt 0 && $1 != -- ]]; do environment+=("$1"); shift; done
    [[ $# -eq 0 ]] || shift
    mkdir -p "$work/$mode.tmp"
    env DRIVER_TEST="$mode" CI_JOB_LIST=.ci/driver_selftest CI_BUILD_DIR="$work/$mode" TMPDIR="$work/$mode.tmp" \
        CI_PROCESSORS=1 "${environment[@]}" bash "$top/.ci/run" "$@" >"$work/$mode.out" 2>&1
}
passes() { run "$@" || { tail -30 "$work/$1.out"; false; }; }
fails() { ! run "$@" || { tail -30 "$work/$1.out"; false; }; }
check "run: jobs that pass or skip for a declared reason pass, the commit under test in their command" passes pass
for mode in fail says-nothing fails-after-a-skip-line skip-words-within-a-line another-reason may-not-skip over-its-limit; do
    check "run: fails: $mode" fails "$mode"
done
check "run: fails: no job selected" fails pass -- -R '^no such job$'


# not_root: a job that needs root, run by another user, skips, saying how
# to run it, and runs nothing.
not_root() {
    local dir runner=() status=0 exit_status=0
    # A directory that the other user can reach and write to.
    dir=$(TMPDIR=/tmp mktemp -d) && chmod 777 "$dir" && cp "$top/.ci/run_job" "$dir/" || return 1
    [[ $(id -u) -ne 0 ]] || runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    CI_JOB_NEEDS_ROOT=1 CI_JOB=some/job CI_COMMIT=0000 "${runner[@]}" bash "$dir/run_job" 60 touch "$dir/ran" \
        >"$work/not-root.out" 2>&1 || exit_status=$?
    [[ $exit_status -eq 77 && ! -e $dir/ran &&
       $(tail -1 "$work/not-root.out") == "ci: skipped: needs root; as root, run: bash .ci/run -R '^some/job\$'" ]] ||
        { echo "exit $exit_status"; cat "$work/not-root.out"; ls "$dir"; status=1; }
    rm -rf "$dir"
    return $status
}
check "run_job: a job that needs root skips for another user, saying how to run it, and runs nothing" not_root

# commit_of_tree: .ci/commit, in a clone with a file changed and one that
# git does not know, gives a commit of both; in a clean clone, HEAD, and
# it keeps a file that git tracks though it matches an ignore pattern.
commit_of_tree() {
    local clone=$work/clone commit
    git clone -q "$top" "$clone" && echo '*.kept' >>"$clone/.git/info/exclude" && echo tracked >"$clone/ignored.kept" &&
        git -C "$clone" add -f ignored.kept &&
        git -C "$clone" -c user.name=ci -c user.email=ci@localhost commit -qm 'a tracked file that is ignored' &&
        [[ $(bash "$clone/.ci/commit") == "$(git -C "$clone" rev-parse HEAD)" ]] || return 1
    echo changed >>"$clone/README.md"
    echo new >"$clone/untracked-file"
    commit=$(bash "$clone/.ci/commit") &&
        [[ $(git -C "$clone" show "$commit:untracked-file") == new &&
           $(git -C "$clone" show "$commit:README.md" | tail -1) == changed &&
           $(git -C "$clone" show "$commit:ignored.kept") == tracked ]]
}
check "commit: the work tree as it stands, files git does not know included, tracked ones kept" commit_of_tree

# install_as_user PACKAGES: .ci/install, as an ordinary user (nobody, where
# this runs as root), in a tree of its own whose .ci/packages is PACKAGES.
install_as_user() {
    local dir runner=() status=0
    dir=$(TMPDIR=/tmp mktemp -d) && chmod 755 "$dir" && mkdir "$dir/.ci" &&
        cp "$top/.ci/install" "$top/.ci/archive.sh" "$dir/.ci/" && echo "$1" >"$dir/.ci/packages" || return 2
    [[ $(id -u) -ne 0 ]] || runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${runner[@]}" env HOME=/nonexistent bash "$dir/.ci/install" >"$work/install.out" 2>&1 || status=$?
    rm -rf "$dir"
    return $status
}
# bash is installed; hello, which apt knows, must not be.
check "install: the case wants hello not installed, and known to apt" \
    bash -c '[[ $(dpkg-query -W -f "\${db:Status-Status}" hello 2>/dev/null) != installed ]] && apt-cache show hello >/dev/null 2>&1'
check "install: as a user, nothing missing, it passes" install_as_user bash
refused() { ! install_as_user "$@"; }
check "install: as a user, a package missing, it fails" refused hello
check "install: naming it and the command for root" \
    grep -q 'ci: missing packages: hello .*as root, run: bash .*/\.ci/install' "$work/install.out"
check "install: as a user, a package apt does not know, it fails" refused no-such-package-of-expsum

# root_ids on files of its own: others' ranges, one of them the highest
# end though not the highest start; a lock held by a live process, and
# one of a process that is gone.
ids=$work/ids
mkdir -p "$ids"
root_ids() { CI_SUBID_FILES="$ids/subuid $ids/subgid" CI_LOCK_TRIES=2 bash "$top/.ci/root_ids" >"$work/root_ids.out" 2>&1; }
others='alice:100000:65536
carol:200000:300000
bob:400000:1000'
echo "$others" >"$ids/subuid"
echo "$others" >"$ids/subgid"
placed_after_every_end() {
    root_ids && [[ $(head -1 "$ids/subuid") == root:500000:65536 && $(head -1 "$ids/subgid") == root:500000:65536 &&
                   $(sed 1d "$ids/subuid") == "$others" ]] || { cat "$work/root_ids.out" "$ids/subuid"; false; }
}
check "root_ids: root's range starts after every range's end, first in each file" placed_after_every_end
cp "$ids/subuid" "$ids/before"
check "root_ids: run again, it changes nothing" bash -c 'CI_SUBID_FILES="$1/subuid $1/subgid" bash "$2" && cmp "$1/subuid" "$1/before"' - \
    "$ids" "$top/.ci/root_ids"
echo alice:100000:65536 >"$ids/subuid"
echo alice:100000:65536 >"$ids/subgid"
printf '%s' $$ >"$ids/holder" && ln "$ids/holder" "$ids/subuid.lock"
held() { ! root_ids && grep -q 'is locked by process' "$work/root_ids.out" && ! grep -q '^root:' "$ids/subuid" "$ids/subgid"; }
check "root_ids: a lock held by a live process is not taken, nor the files changed" held
check "root_ids: nor left broken" cmp "$ids/holder" "$ids/subuid.lock"
rm -f "$ids/subuid.lock" "$ids/holder"
bash -c 'exit 0' &
gone=$!
wait $gone
printf '%s' $gone >"$ids/holder" && ln "$ids/holder" "$ids/subuid.lock"
taken() { root_ids && grep -qx 'root:165536:65536' "$ids/subuid" && [[ ! -e $ids/subuid.lock ]]; }
check "root_ids: a lock of a process that is gone is taken, and released" taken
echo root:300000:65536 >"$ids/subuid"
echo alice:100000:65536 >"$ids/subgid"
in_one_file() { root_ids && grep -qx 'root:300000:65536' "$ids/subuid" && grep -qx 'root:365536:65536' "$ids/subgid"; }
check "root_ids: root in one file alone gets a range in the other" in_one_file

# interrupted: .ci/run, sent SIGTERM once the slow job has started.
interrupted() {
    local started=$work/started pid status=0
    run interrupt DRIVER_TEST_STARTED="$started" CI_PARALLEL=1 &
    pid=$!
    # However long the slow job takes to start, within this job's limit.
    until [[ -e $started ]] || ! kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
    pkill -TERM -f "^bash $top/.ci/run\$" -P "$pid" 2>/dev/null || pkill -TERM -P "$pid"
    wait "$pid" || status=$?
    [[ $status -ne 0 ]] || { cat "$work/interrupt.out"; echo "an interrupted CI passed"; return 1; }
}
check "interrupt: CI fails, though the running job ended well" interrupted
check "interrupt: the running job cleaned up before CI ended" test -e "$work/started.cleaned"
check "interrupt: the job that had not started never runs" test ! -e "$work/started.later"
check "interrupt: no stop file is left" test -z "$(ls -A "$work/interrupt.tmp")"
finish
