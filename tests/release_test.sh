#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks a release of the commit checked out here, with SOURCE_DATE_EPOCH
# unset: the Debian package has the same bytes when built from clones in
# other directories under the umasks 022, 027 and 077, by a second user
# (nobody) in a tree that root owns, and twice from the unpacked source
# tarball some seconds apart; its file times are the date of the newest
# changelog entry, or SOURCE_DATE_EPOCH's when set.  The source tarball
# holds exactly the files git tracks, has the same bytes whatever the
# umask of the clone, is made again alike from the unpacked tarball, and
# builds and passes its tests without git.
# Needs git, and root for the second user, so it runs from CI rather than
# from CTest.
# Usage: tests/release_test.sh
set -u
unset SOURCE_DATE_EPOCH
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel) || exit 2
source "$(dirname "$0")/check.sh"
chmod 755 "$work"
version=$(sed -n '1s/^expsum (\([0-9.]*\)).*/\1/p' "$repo/packaging/changelog")
release_date=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$repo/packaging/changelog" | head -1)

# package TREE BUILD: configures, builds and packages TREE in BUILD, under
# the caller's umask and user; the log goes to BUILD.log, which built shows.
package() {
    local tree=$1 build=$2
    {
        cmake -S "$tree" -B "$build" -G Ninja -DEXPSUM_TESTS=OFF -DEXPSUM_BENCHMARKS=OFF &&
            cmake --build "$build" && (cd "$build" && cpack -G DEB)
    } >"$build.log" 2>&1
}
# clone_and_package UMASK TREE: a clone of this commit and its package,
# both under UMASK.
clone_and_package() {
    umask "$1"
    mkdir -p "$(dirname "$2")"
    git clone -q "$repo" "$2" && package "$2" "$2/build"
}
built() {
    local log=$1.log
    [[ -f $(echo "$1"/expsum_*.deb) ]] || { tail -20 "$log"; false; }
}
same_package() {
    cmp "$(echo "$1"/expsum_*.deb)" "$(echo "$2"/expsum_*.deb)"
}
# stamped DEB DATE: every file time in the package's data is DATE, as
# date -d reads it.
stamped() {
    test -z "$(dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time --utc |
        awk -v want="$(date -u -d "$2" '+%Y-%m-%d %H:%M:%S')" '$4 " " $5 != want')"
}

one=$work/one/expsum
two=$work/second/other/place
three=$work/three
clone_and_package 022 "$one" & pids=($!)
clone_and_package 027 "$two" & pids+=($!)
clone_and_package 077 "$three" & pids+=($!)
wait "${pids[@]}"
check "package built under umask 022 in $one" built "$one/build"
check "package built under umask 027 in $two" built "$two/build"
check "package built under umask 077 in $three" built "$three/build"
sha256sum "$one"/build/expsum_*.deb "$two"/build/expsum_*.deb "$three"/build/expsum_*.deb
check "the packages of umask 022 and 027 in two places are byte-identical" same_package "$one/build" "$two/build"
check "the package of umask 077 is byte-identical" same_package "$one/build" "$three/build"
deb=$(echo "$one"/build/expsum_*.deb)
check "file times are the newest changelog entry's ($release_date)" stamped "$deb" "$release_date"
(cd "$one/build" && SOURCE_DATE_EPOCH=946684800 cpack -G DEB -B "$work/epoch" >/dev/null 2>&1)
check "file times follow SOURCE_DATE_EPOCH" stamped "$(echo "$work"/epoch/expsum_*.deb)" @946684800

# A second user in the tree that root owns, in a build directory of theirs.
if [[ $(id -u) -eq 0 ]]; then
    mkdir "$one/build-nobody"
    chown 65534:65534 "$one/build-nobody"
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$one/build-nobody" \
        bash -c "$(declare -f package); package '$one' '$one/build-nobody/build'"
    check "package built by nobody in root's tree" built "$one/build-nobody/build"
    check "and byte-identical to root's" same_package "$one/build" "$one/build-nobody/build"
else
    echo "skipped: a second user's build, which needs root to become nobody"
    [[ ${EXPSUM_REQUIRE_TOOLS:-0} == 1 ]] && check "a second user's build ran" false
fi

# The tarballs, made from trees with a build directory and an untracked file.
touch "$one/untracked-notes.txt"
for tree in "$one" "$two"; do
    (cd "$tree/build" && cpack --config CPackSourceConfig.cmake >/dev/null 2>&1)
done
tarball=$one/build/expsum-$version.tar.gz
check "source tarball expsum-$version.tar.gz is made" test -f "$tarball"
check "tarball holds exactly the tracked files" \
    diff <(tar -tzf "$tarball" | grep -v '/$' | sort) \
    <(git -C "$one" ls-files | sed "s|^|expsum-$version/|" | sort)
check "tarball modes are 0644 and 0755" \
    test -z "$(tar -tvzf "$tarball" | awk '$1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x)$/')"
check "the tarballs of clones under umask 022 and 027 are byte-identical" \
    cmp "$tarball" "$two/build/expsum-$version.tar.gz"

# From the tarball, without git: a git on the PATH that only records being
# called.  The first tree also runs its tests; the second starts seconds
# later.
mkdir -p "$work/nogit"
printf '#!/bin/sh\necho "$*" >>%q\nexit 1\n' "$work/git-called" >"$work/nogit/git"
chmod +x "$work/nogit/git"
export PATH=$work/nogit:$PATH
for tree in first second; do
    mkdir -p "$work/$tree"
    tar -xzf "$tarball" -C "$work/$tree"
done
first=$work/first/expsum-$version
second=$work/second/expsum-$version
(cmake -S "$first" -B "$first/build" -G Ninja &&
    cmake --build "$first/build" &&
    ctest --test-dir "$first/build" --parallel "$(nproc)" &&
    (cd "$first/build" && cpack -G DEB && cpack --config CPackSourceConfig.cmake)) \
    >"$work/first.log" 2>&1 &
tests=$!
sleep 3
package "$second" "$work/second-build"
status=0
wait $tests || status=$?
check "unpacked tarball builds and passes its tests" test $status -eq 0 ||
    tail -30 "$work/first.log"
check "and never calls git" test ! -e "$work/git-called"
check "two packages built from the tarball seconds apart are byte-identical" \
    same_package "$first/build" "$work/second-build"
check "and byte-identical to the package built in git" same_package "$one/build" "$first/build"
check "the tarball made again from the unpacked tarball holds the same files" \
    diff <(tar -tzf "$tarball" | sort) <(tar -tzf "$first/build/expsum-$version.tar.gz" | sort)

finish
