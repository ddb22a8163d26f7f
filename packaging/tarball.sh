#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the release tarball expsum-VERSION.tar.gz of a commit with git's own
# archive, which gives the same bytes for the same commit: files 0644 and
# 0755 whatever the umask, times the commit's.  VERSION is that of the
# newest entry of the commit's packaging/changelog.  Prints its path.
# Usage: packaging/tarball.sh [COMMIT [DIR]]   (defaults: HEAD, the current directory)
set -euo pipefail
commit=${1:-HEAD}
dir=${2:-.}
repo=$(dirname "$0")/..
# git archive of a tree stamps the files with the time it runs.
[[ $(git -C "$repo" cat-file -t "$commit" 2>/dev/null) == commit ]] ||
    { echo "tarball: $commit is not a commit: the tarball's bytes are a commit's" >&2; exit 1; }
version=$(git -C "$repo" show "$commit:packaging/changelog" | sed -n '1s/^expsum (\([^)]*\)).*/\1/p')
[[ -n $version ]] || { echo "tarball: no version in $commit:packaging/changelog" >&2; exit 1; }
tarball=$dir/expsum-$version.tar.gz
git -C "$repo" -c tar.umask=022 archive --format=tar.gz --prefix="expsum-$version/" "$commit" >"$tarball"
echo "$tarball"
