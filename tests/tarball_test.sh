#!/bin/bash
# SPDX-License-Identifier: MIT
# packaging/tarball.sh in a scratch repository of the tree's files: a
# release commit, tagged, and a later commit checked out.  The tag's
# tarball is the release's version and holds exactly the tag's tree; the
# later commit's is a snapshot of its date in UTC and its hash;
# --version refuses a commit that is not the release's; the members are
# 0644 and 0755, gzip keeps no name or time, and the same commit gives the
# same bytes whatever the umask, time zone, locale and directory.
# Usage: tarball_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/check.sh"
source "$build/test_config.sh" || { echo "no $build/test_config.sh" >&2; exit 2; }
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo=$work/repo
mkdir -p "$repo"
(cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$repo")
git -C "$repo" init -q
# commit_all MESSAGE DATE: a commit of the tree as it stands, of DATE.
commit_all() {
    git -C "$repo" add -A && GIT_AUTHOR_DATE=2020-01-01T12:00:00Z GIT_COMMITTER_DATE=$2 \
        git -C "$repo" -c user.name=x -c user.email=x@example.org commit -q -m "$1" && git -C "$repo" rev-parse HEAD
}
# 2026-12-19 in UTC, the next day in its own zone.
released=$(commit_all release 2026-12-20T01:30:00+02:00)
git -C "$repo" tag "v$version" "$released"
echo "a later line" >>"$repo/README.md"
# 2026-12-21 in UTC, the next day in its own zone.
later=$(commit_all later 2026-12-22T01:30:00+02:00)
# tarball ARGUMENTS...: made from the later checkout, in $work/out; its path.
tarball() {
    rm -rf "$work/out" && mkdir "$work/out" && (cd "$repo" && bash packaging/tarball.sh "$@" "$work/out") 2>"$work/err"
}
# holds COMMIT TARBALL: TARBALL (NAME.tar.gz) holds exactly COMMIT's files, under NAME/.
holds() {
    diff <(tar -tzf "$2" | grep -v '/$' | sort) \
        <(git -C "$repo" ls-tree -r --name-only "$1" | sed "s|^|$(basename "$2" .tar.gz)/|" | sort) &&
        cmp <(tar -xzOf "$2" "$(basename "$2" .tar.gz)/README.md") <(git -C "$repo" show "$1:README.md")
}

made=$(tarball "v$version")
check "the tag's tarball is expsum-$version.tar.gz" test "$made" = "$work/out/expsum-$version.tar.gz"
check "it holds exactly the tag's tree, not the checkout's" holds "$released" "$made"
members=$(tar -tvzf "$made")
check "its members are 0644 and 0755" bash -c '! grep -Ev "^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) " <<<"$1"' - "$members"
check "tar shows the odd mode of a member" bash -c 'grep -Ev "^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) " <<<"$1"' - \
    "${members/-rw-r--r--/-rw-rw-r--}"
# gzip's header: FLG (byte 4) has no FNAME bit, MTIME (bytes 5-8) is zero.
check "gzip keeps no name or time" test "$(od -An -tx1 -j3 -N5 "$made" | tr -d ' \n')" = 0000000000
cp "$made" "$work/first.tar.gz"
mkdir -p "$work/elsewhere"
again=$(umask 077 && cd "$work/elsewhere" && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 tarball "v$version")
check "made again, under another umask, zone, locale and directory, the same bytes" cmp "$work/first.tar.gz" "$again"
check "--version $version of the tag gives it" test "$(tarball --version "$version" "v$version")" = "$made"

snapshot=expsum-$version+git20261221.$(git -C "$repo" rev-parse --short=7 "$later")
check "the later commit's is the snapshot $snapshot" test "$(tarball HEAD)" = "$work/out/$snapshot.tar.gz"
check "which holds its tree" holds "$later" "$work/out/$snapshot.tar.gz"
refused() { ! tarball --version "$version" "$later" >/dev/null && grep -q "is not the release commit of $version" "$work/err"; }
check "--version $version of the later commit fails, saying why" refused
git -C "$repo" tag -d "v$version" >/dev/null
check "untagged, the commit that added the changelog entry is the release" \
    test "$(tarball "$released")" = "$work/out/expsum-$version.tar.gz"
finish
