#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the release tarball expsum-VERSION.tar.gz of a commit with git's own
# archive, which gives the same bytes for the same commit: files 0644 and
# 0755 whatever the umask, times the commit's.  Prints its path, and says on
# standard error which tarball it made.
# V, the newest entry of the commit's packaging/changelog, has one release
# commit: the tag vV where there is one, else the commit that added that
# entry.  That commit's tarball is version V; any other commit's is a
# snapshot, V+gitYYYYMMDD.HASH (its commit date, UTC, and short hash), so
# that no two trees are ever both V.  --version V asks for the release V
# and fails for any other commit.
# Usage: packaging/tarball.sh [--version V] [COMMIT [DIR]]   (defaults: HEAD, the current directory)
set -euo pipefail
wanted=
if [[ ${1:-} == --version ]]; then
    wanted=${2:?usage: packaging/tarball.sh [--version V] [COMMIT [DIR]]}
    shift 2
fi
commit=${1:-HEAD}
dir=${2:-.}
repo=$(dirname "$0")/..
# git archive of a tree stamps the files with the time it runs.
[[ $(git -C "$repo" cat-file -t "$commit" 2>/dev/null) == commit ]] ||
    { echo "tarball: $commit is not a commit: the tarball's bytes are a commit's" >&2; exit 1; }
commit=$(git -C "$repo" rev-parse "$commit^{commit}")
entry=$(git -C "$repo" show "$commit:packaging/changelog" | sed -n 1p)
release=$(sed -n 's/^expsum (\([^)]*\)).*/\1/p' <<<"$entry")
[[ -n $release ]] || { echo "tarball: no version in $commit:packaging/changelog" >&2; exit 1; }
if release_commit=$(git -C "$repo" rev-parse -q --verify "refs/tags/v$release^{commit}"); then
    how="the tag v$release"
else
    # The oldest commit in COMMIT's history that changed how often the
    # entry's first line occurs: the one that added it.
    release_commit=$(git -C "$repo" log --format=%H --reverse -S"$entry" "$commit" -- packaging/changelog | sed -n 1p)
    how="the commit that added its changelog entry"
fi
if [[ $commit == "$release_commit" ]]; then
    version=$release
    echo "tarball: release $version, from its release commit $commit ($how)" >&2
else
    version=$release+git$(TZ=UTC git -C "$repo" show -s --format=%cd --date=format-local:%Y%m%d "$commit")
    version+=.$(git -C "$repo" rev-parse --short=7 "$commit")
    echo "tarball: snapshot $version of $commit, which is not the release commit of $release" \
        "(${release_commit:-none found}, $how)" >&2
fi
if [[ -n $wanted && $wanted != "$version" ]]; then
    echo "tarball: $commit is not the release commit of $wanted: its tarball would be $version" >&2
    exit 1
fi
tarball=$dir/expsum-$version.tar.gz
git -C "$repo" -c tar.umask=022 archive --format=tar.gz --prefix="expsum-$version/" "$commit" >"$tarball"
echo "$tarball"
