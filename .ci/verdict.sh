#!/bin/bash
# SPDX-License-Identifier: MIT
# CI's verdict: ctest's own (CTEST_STATUS), and the jobs of its JUnit
# report listed, each with its status and time, the reason of each that
# did not pass, and the counts on the last line.  ctest judged each job
# (declare_job.cmake: a skip says why); beyond ctest this fails only where
# the report is missing, cut short or holds other than the jobs it
# declares, since then the list is not CI's, and where no job passed.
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
    else if (status == "notrun" && skipped == "SKIP_REGULAR_EXPRESSION_MATCHED") { verdict = "skipped"; reason = last_skip }
    else if (first ~ /^ci: not run: /) { verdict = "not run"; reason = first }
    else if (status == "fail") verdict = "FAILED"
    else { verdict = "not run"; reason = (first != "" ? first : skipped != "" ? skipped : status) }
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
    skipped = ""; reason = ""; first = ""; last_skip = ""; output = 0
    if ($0 ~ /\/>[[:space:]]*$/) close_case()
    next
}
/^[[:space:]]*<skipped / { skipped = attribute($0, "message") }
/<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
output {
    text = $0
    sub(/<\/system-out>.*/, "", text)
    if (text ~ /^ci: skipped: /) last_skip = text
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
    printf "ci: %d passed, %d failed, %d skipped%s\n", passed, failed, skips, notrun ? ", " notrun " not run" : ""
    exit bad
}' "$junit"
