#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks a release of COMMIT for what reprotest cannot vary here.  The
# source tarball (packaging/tarball.sh) holds exactly the tree's files,
# modes 0644 and 0755, and has the same bytes when made again under another
# umask.  The Debian package built from it with packaging/debian by
# dpkg-buildpackage, SOURCE_DATE_EPOCH unset, has the same bytes when built
# in other directories under the umasks 022, 027 and 077 and some seconds
# apart; where two differ, diffoscope says how.  (reprotest in Debian 13
# varies the user.)  The builds take nocheck: the tests run in the
# packaging jobs, and what is compared is the package.
# Needs dpkg-dev, debhelper and the Build-Depends, so it runs from CI
# rather than from CTest.
# Usage: .ci/release_job.sh COMMIT DIR
set -u
unset SOURCE_DATE_EPOCH
source_dir=$(cd "$(dirname "$0")/.." && pwd)
commit=$1
top=$2
source "$source_dir/tests/check.sh"
source "$source_dir/.ci/judgements.sh"
rm -rf "$top"
mkdir -p "$top"
top=$(cd "$top" && pwd)

tarball=$(umask 022 && bash "$source_dir/packaging/tarball.sh" "$commit" "$top")
name=$(basename "$tarball" .tar.gz)
check "source tarball $name.tar.gz is made" test -f "$tarball"
check "it holds exactly the tree's files" \
    diff <(tar -tzf "$tarball" | grep -v '/$' | sort) \
    <(git -C "$source_dir" ls-tree -r --name-only "$commit" | sed "s|^|$name/|" | sort)
check "its modes are 0644 and 0755" \
    test -z "$(tar -tvzf "$tarball" | awk '$1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x)$/')"
mkdir "$top/again"
(umask 077 && bash "$source_dir/packaging/tarball.sh" "$commit" "$top/again" >/dev/null)
check "made again under umask 077, it is byte-identical" cmp "$tarball" "$top/again/$name.tar.gz"

# package UMASK DIR: the tarball unpacked in DIR and built there under
# UMASK; the log is DIR.log.
package() {
    umask "$1"
    mkdir -p "$2"
    tar -xzf "$tarball" -C "$2" && debian_for_this_machine "$2/$name" >/dev/null &&
        (cd "$2/$name" && echo "umask of the build: $(umask)" && echo "start of the build: $(date +%s)" &&
            DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b) >"$2.log" 2>&1
}
one=$top/one
two=$top/second/other/place
three=$top/three
package 022 "$one" & pids=($!)
sleep 3
package 027 "$two" & pids+=($!)
sleep 3
package 077 "$three" & pids+=($!)
wait "${pids[@]}"
check "package built under umask 022 in $one" built "$one" 022
check "package built under umask 027 in $two" built "$two" 027
check "package built under umask 077 in $three" built "$three" 077
check "the second build started 2 s or more after the first, by their clocks" started_apart "$one" "$two" 2
check "the third 2 s or more after the second" started_apart "$two" "$three" 2
sha256sum "$one"/*.deb "$two"/*.deb "$three"/*.deb
check "the packages of umask 022 and 027 in two places are byte-identical" same_packages "$one" "$two"
check "those of umask 077 are byte-identical" same_packages "$one" "$three"
finish
