#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks a release of the commit checked out here: two builds of it in two
# different directories give byte-identical Debian packages, stamped with the
# commit's time or with SOURCE_DATE_EPOCH, and the source tarball holds
# exactly the files git tracks, then builds and passes its tests without git.
# Needs git, so it runs from CI rather than from CTest.
# Usage: tests/release_test.sh
set -u
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel) || exit 2
source "$(dirname "$0")/check.sh"

# Builds the package from a fresh clone at $1; the log goes beside it.
build_package() {
    local tree=$1
    unset SOURCE_DATE_EPOCH
    git clone -q "$repo" "$tree" &&
        cmake -S "$tree" -B "$tree/build" -G Ninja -DEXPSUM_TESTS=OFF &&
        cmake --build "$tree/build" &&
        (cd "$tree/build" && cpack -G DEB)
} >"$1.log" 2>&1

# Every file time in the package's data is $2.
stamped_with() {
    local deb=$1 epoch=$2
    dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time --utc >"$work/listing" &&
        ! awk -v want="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" '$4 " " $5 != want' \
            "$work/listing" | grep -q .
}

one=$work/one/expsum
two=$work/second/other/place
mkdir -p "$(dirname "$one")" "$(dirname "$two")"
build_package "$one" &
first=$!
build_package "$two"
status_two=$?
wait $first
status_one=$?
check "package built in $one" test $status_one -eq 0
check "package built in $two" test $status_two -eq 0
[[ $status_one -eq 0 && $status_two -eq 0 ]] || { tail -20 "$one.log" "$two.log"; exit 1; }

deb_one=$(echo "$one"/build/expsum_*.deb)
deb_two=$(echo "$two"/build/expsum_*.deb)
sha256sum "$deb_one" "$deb_two"
check "the two packages are byte-identical" cmp "$deb_one" "$deb_two"
check "file times are the last commit's" stamped_with "$deb_one" "$(git -C "$repo" log -1 --format=%ct)"
(cd "$one/build" && SOURCE_DATE_EPOCH=946684800 cpack -G DEB -B "$work/epoch" >/dev/null 2>&1)
check "file times follow SOURCE_DATE_EPOCH" stamped_with "$(echo "$work"/epoch/expsum_*.deb)" 946684800

# The tarball, made from a tree with a build directory and an untracked file.
version=$(sed -n 's/^project(expsum VERSION \([0-9.]*\).*/\1/p' "$one/CMakeLists.txt")
touch "$one/untracked-notes.txt"
(cd "$one/build" && cpack --config CPackSourceConfig.cmake >/dev/null 2>&1)
tarball=$one/build/expsum-$version.tar.gz
check "source tarball expsum-$version.tar.gz is made" test -f "$tarball"
check "tarball holds exactly the tracked files" \
    diff <(tar -tzf "$tarball" | grep -v '/$' | sort) \
    <(git -C "$one" ls-files | sed "s|^|expsum-$version/|" | sort)

# Without git: a git on the PATH that only records being called.
mkdir -p "$work/nogit"
printf '#!/bin/sh\necho "$*" >>%q\nexit 1\n' "$work/git-called" >"$work/nogit/git"
chmod +x "$work/nogit/git"
tar -xzf "$tarball" -C "$work"
unpacked=$work/expsum-$version
if PATH=$work/nogit:$PATH bash -c "cmake -S '$unpacked' -B '$unpacked/build' -G Ninja &&
        cmake --build '$unpacked/build' &&
        ctest --test-dir '$unpacked/build' --parallel $(nproc)" >"$work/tarball.log" 2>&1; then
    tarball_ok=1
else
    tarball_ok=0
    tail -30 "$work/tarball.log"
fi
check "unpacked tarball builds and passes its tests" test $tarball_ok -eq 1
check "and never calls git" test ! -e "$work/git-called"

finish
