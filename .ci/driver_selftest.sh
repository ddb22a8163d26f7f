#!/bin/bash
# SPDX-License-Identifier: MIT
# CI's verdict and driver, shown right and able to fail: .ci/verdict.sh on
# recorded ctest reports (passed, failed, skipped and not-run jobs, a
# failed ctest, a missing, cut or short report), .ci/run itself on the job
# lists of .ci/driver_selftest (its exit status, its counts, ctest's
# skip rule, no job selected, and an interrupt that lets the running job
# clean up before the verdict, lists the job that never started as not
# run and leaves no stop file), and .ci/run_job by hand and for another
# user.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/check.sh"

# report NAME CASE...: a JUnit report as ctest writes it, of CASEs
# "NAME|STATUS|SKIPPED_MESSAGE|OUTPUT".
report() {
    local file=$work/$1.xml item name status message output
    shift
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)"\n\ttests="%d"\n\tfailures="0"\n\t>\n' $# >"$file"
    for item; do
        IFS='|' read -r name status message output <<<"$item"
        printf '\t<testcase name="%s" classname="%s" time="1.5" status="%s">\n' "$name" "$name" "$status" >>"$file"
        [[ -z $message ]] || printf '\t\t<skipped message="%s"/>\n' "$message" >>"$file"
        printf '\t\t<system-out>%s\n</system-out>\n\t</testcase>\n' "$output" >>"$file"
    done
    echo '</testsuite>' >>"$file"
}
# verdict WANT_STATUS WANT_LAST_LINE REPORT CTEST_STATUS
verdict() {
    local want=$1 last=$2 status=0
    shift 2
    bash "$top/.ci/verdict.sh" "$@" >"$work/verdict.out" 2>&1 || status=$?
    if (( (want == 0) != (status == 0) )) || [[ $(tail -1 "$work/verdict.out") != "$last" ]]; then
        cat "$work/verdict.out"
        echo "exit $status, want $want; want the last line '$last'"
        return 1
    fi
}
passed='a job|run||ok'
report passed "$passed" 'build/x &amp; y|run||fine'
report failed "$passed" 'b|fail||oops'
report notrun "$passed" 'c|notrun|Fixture dependency failed|Failed test dependencies: b'
report skipped "$passed" "d|notrun|SKIP_REGULAR_EXPRESSION_MATCHED|ci: skipped: needs root; as root, run: bash .ci/run -R '^d\$'"
report interrupted "$passed" 'e|fail||ci: not run: CI was interrupted'
report none 'd|notrun|SKIP_REGULAR_EXPRESSION_MATCHED|ci: skipped: why'
head -n -3 "$work/passed.xml" >"$work/partial.xml"
sed 's/tests="2"/tests="3"/' "$work/passed.xml" >"$work/declares-more.xml"
check "verdict: every job passed" verdict 0 'ci: 2 passed, 0 failed, 0 skipped' "$work/passed.xml" 0
check "verdict: a name with a blank and an ampersand is listed as it is" \
    grep -q '^  build/x & y  *passed' "$work/verdict.out"
check "verdict: a failed job fails" verdict 1 'ci: 1 passed, 1 failed, 0 skipped' "$work/failed.xml" 8
check "verdict: a job not run fails, and is not counted passed" \
    verdict 1 'ci: 1 passed, 0 failed, 0 skipped, 1 not run' "$work/notrun.xml" 8
check "verdict: it names the job whose input failed" grep -qx 'ci: c: Failed test dependencies: b' "$work/verdict.out"
check "verdict: a skip passes" verdict 0 'ci: 1 passed, 0 failed, 1 skipped' "$work/skipped.xml" 0
check "verdict: and says why" grep -qF "ci: d: skipped: needs root; as root, run: bash .ci/run -R '^d\$'" "$work/verdict.out"
check "verdict: a job that never started after an interrupt is not run" \
    verdict 1 'ci: 1 passed, 0 failed, 0 skipped, 1 not run' "$work/interrupted.xml" 8
check "verdict: a failed ctest fails, whatever the jobs say" verdict 1 'ci: 2 passed, 0 failed, 0 skipped' "$work/passed.xml" 8
check "verdict: nothing passed fails" verdict 1 'ci: 0 passed, 0 failed, 1 skipped' "$work/none.xml" 0
check "verdict: an incomplete report fails" verdict 1 'ci: 2 passed, 0 failed, 0 skipped' "$work/partial.xml" 0
check "verdict: a report that declares more jobs than it holds fails" \
    verdict 1 'ci: 2 passed, 0 failed, 0 skipped' "$work/declares-more.xml" 0
check "verdict: no report fails" \
    verdict 1 "ci: no report from ctest ($work/missing.xml): nothing is known to have passed" "$work/missing.xml" 0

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
        CI_PROCESSORS=1 "${environment[@]}" \
        bash "$top/.ci/run" "$@" >"$work/$mode.out" 2>&1
}
# ran MODE WANT_STATUS WANT_LAST_LINE [-- CTEST_ARGUMENTS...]: .ci/run
# exited so, with that last line.
ran() {
    local mode=$1 want=$2 last=$3 status=0
    shift 3
    run "$mode" "$@" || status=$?
    (( (want == 0) == (status == 0) )) && [[ $(tail -1 "$work/$mode.out") == "$last" ]] ||
        { tail -20 "$work/$mode.out"; echo "exit $status, want $want; want the last line '$last'"; return 1; }
}
check "run: jobs that pass pass, the commit under test in their command, a test that lacks a tool failing" \
    ran pass 0 'ci: 3 passed, 0 failed, 0 skipped'
check "run: a failing job fails CI" ran fail 1 'ci: 1 passed, 1 failed, 0 skipped'
check "run: a skip for its declared reason on its last line skips; exit 77 alone, a skip line before a failure, one for another reason, or one of a job that may not skip, fails" \
    ran skip 1 'ci: 6 passed, 9 failed, 2 skipped'
check "run: the skip is the job that says why" grep -Eq '^  says-why +skipped ' "$work/skip.out"
check "run: a job that needs root skips as .ci/run_job says it does" grep -Eq '^  skips-for-root +skipped ' "$work/skip.out"
check "run: a job that may not skip, saying skipped, fails" grep -Eq '^  may-not-skip +FAILED ' "$work/skip.out"
check "run: and passes where it passes" grep -Eq '^  passes-saying-skipped +passed ' "$work/skip.out"
check "run: a skip for a reason not declared fails" grep -Eq '^  skips-for-another-reason +FAILED ' "$work/skip.out"
check "run: a job whose output has a failed CI's verdict fails, its status 0" \
    grep -Eq '^  nested-ci-failed +FAILED ' "$work/skip.out"
check "run: and one with a job not run" grep -Eq '^  nested-ci-not-run +FAILED ' "$work/skip.out"
check "run: and one with a passed CI's passes" grep -Eq '^  nested-ci-passed +passed ' "$work/skip.out"
check "run: piuparts' ERROR line fails its job, its status 0" grep -Eq '^  piuparts-failed +FAILED ' "$work/skip.out"
check "run: and its PASS line passes" grep -Eq '^  piuparts-passed +passed ' "$work/skip.out"
check "run: autopkgtest's FAIL or SKIP fails its job, its status 0" \
    bash -c 'grep -Eq "^  autopkgtest-failed +FAILED " "$1" && grep -Eq "^  autopkgtest-skipped +FAILED " "$1"' - "$work/skip.out"
check "run: and its PASS lines pass" grep -Eq '^  autopkgtest-passed +passed ' "$work/skip.out"
check "run: no job selected fails" ran nothing 1 'ci: 0 passed, 0 failed, 0 skipped' -- -R '^no such job$'
check "run: ctest itself fails it" grep -qx 'ci: ctest exited 8' "$work/nothing.out"

# by_hand: a job run by hand, not by CI, gets the work tree as it stands,
# a new file that git does not yet track too.
by_hand() {
    local clone=$work/by-hand
    git clone -q "$top" "$clone" && echo new >"$clone/new-file" || return 1
    (cd "$clone" && env -u CI_COMMIT bash .ci/run_job 60 bash -c 'git show "$1:new-file"' - @commit@) >"$work/by-hand.out" 2>&1
    [[ $(tail -1 "$work/by-hand.out") == new ]] || { cat "$work/by-hand.out"; false; }
}
check "run_job: by hand, a job gets the work tree, an untracked file too" by_hand

# not_root: a job that needs root, run by another user, skips, saying how
# to run it, and runs nothing.
not_root() {
    local dir runner=() status=0
    # A directory that the other user can reach and write to.
    dir=$(TMPDIR=/tmp mktemp -d) && chmod 777 "$dir" && cp "$top/.ci/run_job" "$dir/" || return 1
    [[ $(id -u) -ne 0 ]] || runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    CI_JOB_NEEDS_ROOT=1 CI_JOB=some/job CI_COMMIT=0000 "${runner[@]}" bash "$dir/run_job" 60 touch "$dir/ran" \
        >"$work/not-root.out" 2>&1
    [[ ! -e $dir/ran && $(tail -1 "$work/not-root.out") == "ci: skipped: needs root; as root, run: bash .ci/run -R '^some/job\$'" ]] ||
        { cat "$work/not-root.out"; ls "$dir"; status=1; }
    rm -rf "$dir"
    return $status
}
check "run_job: a job that needs root skips for another user, saying how to run it, and runs nothing" not_root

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
installed_one=$(dpkg-query -W -f '${db:Status-Status}' bash 2>/dev/null)
missing_one=$(dpkg-query -W -f '${db:Status-Status}' hello 2>/dev/null || true)
if [[ $installed_one == installed && $missing_one != installed ]] && apt-cache show hello >/dev/null 2>&1; then
    check "install: as a user, nothing missing, it passes" install_as_user bash
    refused() { ! install_as_user "$@"; }
    check "install: as a user, a package missing, it fails" refused hello
    check "install: naming it and the command for root" \
        grep -q 'ci: missing packages: hello .*as root, run: bash .*/\.ci/install' "$work/install.out"
else
    echo "skipped: install as a user: wants bash installed, hello not installed and known to apt"
fi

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
summary_after_cleanup() {
    local cleaned summary
    cleaned=$(grep -n '^slow: cleaned up$' "$work/interrupt.out" | cut -d: -f1)
    summary=$(grep -n '^ci: each job' "$work/interrupt.out" | cut -d: -f1)
    [[ -n $cleaned && -n $summary && $cleaned -lt $summary ]] || { cat "$work/interrupt.out"; false; }
}
check "interrupt: CI fails" interrupted
check "interrupt: the running job cleaned up before the verdict" summary_after_cleanup
check "interrupt: the job that never started is not run" grep -Eq '^  later +not run ' "$work/interrupt.out"
check "interrupt: no stop file is left" test -z "$(ls -A "$work/interrupt.tmp")"
finish
