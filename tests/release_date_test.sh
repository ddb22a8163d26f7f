#!/bin/bash
# SPDX-License-Identifier: MIT
# The release date, read independently of cmake/changelog.cmake: date(1)
# reads the trailer of the newest changelog entry.  The man page of the
# build carries that date and the changelog's version; the trailer's date
# is what date -R writes for it, weekday and all; and changelog.cmake
# takes the newest entry's version and date from a changelog of two.
# Where DEBIAN_CHANGELOG is given, its upstream version is the release's.
# Usage: release_date_test.sh BUILD_DIR [DEBIAN_CHANGELOG]
set -u
build=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }

# newest_entry CHANGELOG: "VERSION YYYY-MM-DD" of its first entry.
newest_entry() {
    local version trailer
    version=$(sed -n '1s/^expsum (\([^)]*\)).*/\1/p' "$1")
    trailer=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$1" | head -1)
    echo "$version $(date -u -d "$trailer" +%F)"
}
# read_by_cmake CHANGELOG: the same, as changelog.cmake reads it.
read_by_cmake() {
    cat >"$work/read.cmake" <<CMAKE
cmake_minimum_required(VERSION 3.25)
include("$source_dir/cmake/changelog.cmake")
expsum_read_changelog("$1")
message("\${EXPSUM_CHANGELOG_VERSION} \${EXPSUM_RELEASE_DATE}")
CMAKE
    "$cmake" -P "$work/read.cmake" 2>&1
}
same() {
    [[ $1 == "$2" ]] || { echo "'$1' is not '$2'"; false; }
}

cat >"$work/changelog" <<'CHANGELOG'
expsum (1.1.0) unstable; urgency=medium

  * A later release.

 -- The expsum authors <expsum@example.org>  Tue, 02 Mar 2027 09:30:00 +0000

expsum (1.0.0) unstable; urgency=medium

  * First release.

 -- The expsum authors <expsum@example.org>  Fri, 18 Dec 2026 12:00:00 +0000
CHANGELOG
check "date(1) reads the fixture's newest entry as 1.1.0 of 2027-03-02" \
    same "$(newest_entry "$work/changelog")" "1.1.0 2027-03-02"
check "changelog.cmake takes the newest of two entries" \
    same "$(read_by_cmake "$work/changelog")" "$(newest_entry "$work/changelog")"

# A trailer's date is what date -R writes for it, its weekday too.
round_trips() {
    local trailer
    trailer=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$1" | head -1)
    same "$(date -u -R -d "$trailer")" "$trailer"
}
sed 's/Tue, 02 Mar 2027/Wed, 02 Mar 2027/' "$work/changelog" >"$work/wrong-weekday"
check "a trailer with a wrong weekday does not round-trip" bash -c "$(declare -f round_trips same); ! round_trips \"\$1\"" - "$work/wrong-weekday"
check "the newest trailer of packaging/changelog round-trips through date -u -R" \
    round_trips "$source_dir/packaging/changelog"

read -r release_version release_date <<<"$(newest_entry "$source_dir/packaging/changelog")"
check "the build's version is the changelog's" same "$version" "$release_version"
# th_is PAGE DATE VERSION: PAGE's .TH line is exactly that of DATE and VERSION.
th_is() { grep -qx "\.TH EXPSUM 1 $2 \"expsum $3\" \"User Commands\"" "$1"; }
check "the man page's date and version are the newest entry's" th_is "$build/expsum.1" "$release_date" "$release_version"
sed 's/^\.TH EXPSUM 1 [^ ]*/& 2001-01-01/' "$build/expsum.1" >"$work/another-date-beside.1"
sed 's/^\.TH .*/& "Extra"/' "$build/expsum.1" >"$work/a-field-more.1"
not_th() { ! th_is "$@"; }
for page in another-date-beside a-field-more; do
    check "a .TH line with $page is not" not_th "$work/$page.1" "$release_date" "$release_version"
done
# upstream_of DEBIAN_VERSION: the upstream version, without epoch and revision.
upstream_of() {
    local version=${1#*:}
    echo "${version%-*}"
}
for packaged in 1.0.0-1 1.0.0-1~bpo13+1 1.0.0-1.1 1:1.0.0-0ubuntu1; do
    check "$packaged packages 1.0.0" same "$(upstream_of "$packaged")" 1.0.0
done
for packaged in 1.0.1-1 1.0.0-2-1; do
    check "$packaged does not" bash -c '[[ $1 != 1.0.0 ]]' - "$(upstream_of "$packaged")"
done
if [[ -n ${2:-} ]]; then
    check "$2 packages the release's version" \
        same "$(upstream_of "$(sed -n '1s/^expsum (\([^)]*\)).*/\1/p' "$2")")" "$release_version"
fi
finish
