#!/bin/bash
# SPDX-License-Identifier: MIT
# The source tarball of COMMIT (packaging/tarball.sh): it holds exactly the
# tree's files, modes 0644 and 0755, and reprotest, varying all it can but
# the user and the file order, finds it the same bytes.  (The Debian
# package's bytes are the reprotest jobs'.)
# Usage: .ci/release_job.sh COMMIT DIR
set -u
source_dir=$(cd "$(dirname "$0")/.." && pwd)
commit=$1
top=$2
source "$source_dir/tests/check.sh"
rm -rf "$top"
mkdir -p "$top"
top=$(cd "$top" && pwd)

tarball=$(bash "$source_dir/packaging/tarball.sh" "$commit" "$top")
name=$(basename "$tarball" .tar.gz)
check "source tarball $name.tar.gz is made" test -f "$tarball"
source "$source_dir/.ci/judgements.sh"
check "it holds exactly the tree's files" tarball_holds_the_tree "$tarball" "$source_dir" "$commit"
check "its modes are 0644 and 0755" modes_are_public "$tarball"

# made_the_same: reprotest makes it twice from a clone of the commit,
# which shares the objects of this repository: CI's commit of a work tree
# is on no branch.
made_the_same() {
    git clone -q --shared --no-checkout "$source_dir" "$top/clone" && git -C "$top/clone" checkout -q "$commit" || return 1
    (cd "$top/clone" && reprotest --vary=-user_group,-fileordering --verbosity=1 \
        "mkdir -p out && bash packaging/tarball.sh $commit out >/dev/null" 'out/*.tar.gz') >"$top/reprotest.log" 2>&1 ||
        { tail -40 "$top/reprotest.log"; return 1; }
    # git makes it as whoever runs it, from its objects, not the directory.
    reprotest_varies_all_but "$top/reprotest.log" user_group fileordering
}
check "reprotest makes it again the same, each variation but two" made_the_same
finish
