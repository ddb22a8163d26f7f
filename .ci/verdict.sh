#!/bin/bash
# SPDX-License-Identifier: MIT
# CI's verdict on ctest's JUnit report: each job with its status and time,
# the reason of each that was skipped or did not run, and the counts on the
# last line.  It fails where ctest did, where the report is missing or
# incomplete, where no job passed, and where any failed or did not run.  A
# job skips (exit 77) saying why on a line "ci: skipped: REASON" (one that
# needs root, run by another user; one that cannot look here); one that
# exits 77 without saying why counts as failed.
# Usage: .ci/verdict.sh JUNIT CTEST_STATUS
set -uo pipefail
junit=$1 ctest_status=$2
[[ -s $junit ]] || { echo "ci: no report from ctest ($junit): nothing is known to have passed"; exit 1; }
awk -v ctest_status="$ctest_status" '
function attribute(line, name,    value) {
    if (!match(line, " " name "=\"[^\"]*\"")) return ""
    value = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
    gsub(/&lt;/, "<", value); gsub(/&gt;/, ">", value); gsub(/&quot;/, "\"", value)
    gsub(/&apos;/, "\047", value); gsub(/&amp;/, "\\&", value)
    return value
}
function close_case() {
    if (name == "") return
    if (status == "run") verdict = "passed"
    else if (status == "fail") verdict = "FAILED"
    else if (status == "notrun" && skipped ~ /^SKIP_RETURN_CODE/ && reason ~ /^ci: skipped: /) verdict = "skipped"
    else if (status == "notrun" && skipped ~ /^SKIP_RETURN_CODE/ && reason ~ /^ci: not run: /) verdict = "not run"
    else if (status == "notrun" && skipped ~ /^SKIP_RETURN_CODE/) { verdict = "FAILED"; reason = "exit 77, saying no reason" }
    else { verdict = "not run"; if (reason == "") reason = (first != "" ? first : skipped != "" ? skipped : status) }
    sub(/^ci: /, "", reason)
    count[verdict]++
    jobs++
    line[jobs] = sprintf("  %-36s %-8s %7.1f s", name, verdict, time)
    if (verdict != "passed" && reason != "") why[jobs] = name ": " reason
    name = ""
}
/^[[:space:]]*<testsuite[ >]/ || /^<testsuite$/ { suite = 1 }
suite && /^[[:space:]]*tests="[0-9]+"/ { match($0, /[0-9]+/); declared = substr($0, RSTART, RLENGTH) }
/^[[:space:]]*<testcase / {
    close_case()
    name = attribute($0, "name"); time = attribute($0, "time") + 0; status = attribute($0, "status")
    skipped = ""; reason = ""; first = ""; output = 0
    if ($0 ~ /\/>[[:space:]]*$/) close_case()
    next
}
/^[[:space:]]*<skipped / { skipped = attribute($0, "message") }
/<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
output {
    text = $0
    sub(/<\/system-out>.*/, "", text)
    if (reason == "" && text ~ /^ci: (skipped|not run): /) reason = text
    if (first == "" && text != "") first = text
    if ($0 ~ /<\/system-out>/) output = 0
}
/<\/testcase>/ { close_case() }
/<\/testsuite>/ { complete = 1 }
END {
    close_case()
    print "ci: each job, its status and time:"
    for (i = 1; i <= jobs; i++) print line[i] | "sort"
    close("sort")
    for (i = 1; i <= jobs; i++) if (i in why) print "ci: " why[i]
    failed = count["FAILED"] + 0; skips = count["skipped"] + 0; notrun = count["not run"] + 0
    passed = count["passed"] + 0
    bad = 0
    if (!complete || declared == "" || declared != jobs) {
        print "ci: the report is incomplete: " jobs " jobs of " (declared == "" ? "an unknown number" : declared); bad = 1
    }
    if (ctest_status != 0) { print "ci: ctest exited " ctest_status; bad = 1 }
    if (passed == 0) { print "ci: no job passed"; bad = 1 }
    if (failed + notrun > 0) bad = 1
    printf "ci: %d passed, %d failed, %d skipped%s\n", passed, failed, skips, notrun ? ", " notrun " not run" : ""
    exit bad
}' "$junit"
