#!/bin/bash
# SPDX-License-Identifier: MIT
# Takes the README at its word on another Debian release, and builds the
# Debian package there as a distribution does.  Bootstraps a minimal chroot
# of SUITE from this machine's Debian mirror and copies it, then in
# parallel:
#   readme:  installs the README's first apt-get line (building), runs its
#            build-and-run command (it must print the line) and its test
#            command (it must fail, saying that GoogleTest is missing);
#            installs the second line (GoogleTest): the tests pass, those
#            that need other tools skipped; installs the third line (those
#            tools): the tests pass with nothing skipped.
#   package: in the copy, the source tarball with packaging/debian as its
#            debian/ directory, only build-essential and the Build-Depends
#            installed, built by dpkg-buildpackage as nobody, the tests run
#            by dh_auto_test; lintian --pedantic of SUITE has nothing to say
#            of the package.
# Needs root and debootstrap.
# Usage: tests/chroot_test.sh [SUITE] [DIR]   (defaults: trixie, build-chroot)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/tests/network.sh"
suite=${1:-trixie}
top=${2:-$source_dir/build-chroot}
mkdir -p "$top"
top=$(cd "$top" && pwd)
root=$top/$suite
package_root=$top/$suite-package
readme=$source_dir/README.md

# The README's code line under the heading $1, and its apt-get lines.
readme_command() {
    awk -v heading="## $1" '$0 == heading { found = 1; next }
        found && /^    [^ ]/ { sub(/^    /, ""); print; exit }' "$readme"
}
build_and_run=$(readme_command "Build and run")
build_and_test=$(readme_command "Build and test")
mapfile -t install_lines < <(sed -n 's/^    \(apt-get install .*\)$/\1/p' "$readme")
[[ -n $build_and_run && -n $build_and_test ]] || { echo "chroot_test: no build commands in README.md" >&2; exit 1; }
[[ ${#install_lines[@]} -eq 3 ]] ||
    { echo "chroot_test: README.md has ${#install_lines[@]} apt-get install lines, not 3" >&2; exit 1; }

# The main archive, as this machine's apt sources name it.
mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && !/security/ && uri { print uri; exit }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [[ -z $mirror && -f /etc/apt/sources.list ]]; then
    mirror=$(awk '$1 == "deb" && !/security/ { print $2; exit }' /etc/apt/sources.list)
fi
[[ -n $mirror ]] || { echo "chroot_test: no Debian mirror in /etc/apt/sources*" >&2; exit 1; }

# Every mount under the chroots (proc, sys, dev and what debootstrap left
# from an interrupted run), the deepest first.
unmount_all() {
    local mounts mount
    mapfile -t mounts < <(awk -v a="$root" -v b="$package_root" \
        '$2 == a || index($2, a "/") == 1 || $2 == b || index($2, b "/") == 1 { print $2 }' \
        /proc/mounts | sort -r)
    for mount in "${mounts[@]}"; do
        umount "$mount" 2>/dev/null || umount -l "$mount"
    done
}
trap unmount_all EXIT
unmount_all
rm -rf --one-file-system "$root" "$package_root"
echo "chroot_test: debootstrap --variant=minbase $suite"
network 900 "debootstrap $suite" debootstrap --variant=minbase "$suite" "$root" "$mirror" \
    >"$top/$suite-debootstrap.log" 2>&1 || { tail -20 "$top/$suite-debootstrap.log"; exit 1; }
unmount_all
cp -a "$root" "$package_root"

# in_chroot ROOT COMMAND: COMMAND by bash in ROOT, with proc and the
# terminals that apt and dpkg use mounted.
in_chroot() {
    mountpoint -q "$1/proc" || mount -t proc proc "$1/proc"
    mountpoint -q "$1/dev/pts" || mount -t devpts -o newinstance,ptmxmode=0666 devpts "$1/dev/pts"
    chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 bash -c "$2"
}
apt_in() {
    in_chroot "$1" true
    network 900 "apt-get in $1" \
        chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive bash -c "$2"
}
quiet='-y -qq --no-install-recommends'

readme_run() {
    mkdir -p "$root/src/expsum"
    (cd "$source_dir" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$root/src/expsum"
    echo "readme: apt-get update && ${install_lines[0]}"
    apt_in "$root" "apt-get update -qq && ${install_lines[0]} $quiet >/dev/null"
    in_chroot "$root" 'g++ --version | head -1; cmake --version | head -1'

    echo "readme: building only: $build_and_run"
    in_chroot "$root" "cd /src/expsum && { $build_and_run; }" >"$top/readme-run.log" 2>&1 ||
        { tail -20 "$top/readme-run.log"; return 1; }
    local line
    line=$(tail -n 1 "$top/readme-run.log")
    [[ $line == "0.000000 " ]] || { echo "readme: the program printed '$line'"; return 1; }
    echo "readme: it printed '$line'"

    echo "readme: without GoogleTest: $build_and_test"
    if in_chroot "$root" "cd /src/expsum && rm -rf build && { $build_and_test; }" >"$top/readme-no-gtest.log" 2>&1; then
        echo "readme: the test command passed without GoogleTest"
        return 1
    fi
    grep 'GoogleTest' "$top/readme-no-gtest.log" ||
        { tail -20 "$top/readme-no-gtest.log"; echo "readme: no word of GoogleTest"; return 1; }

    echo "readme: ${install_lines[1]}, then $build_and_test"
    apt_in "$root" "${install_lines[1]} $quiet >/dev/null"
    in_chroot "$root" "cd /src/expsum && rm -rf build && { $build_and_test; }" >"$top/readme-test.log" 2>&1 ||
        { tail -40 "$top/readme-test.log"; return 1; }
    # Without dpkg-dev the build hardens with its own list, which the
    # hardening test checks; the tests of the missing tools skip.
    grep -E 'tests passed|Skipped|Not Run' "$top/readme-test.log"
    grep -q 'hardening_source=builtin' "$root/src/expsum/build/test_config.sh" ||
        { echo "readme: the build found dpkg-buildflags"; return 1; }
    grep -Eq 'hardening \.+ +Passed' "$top/readme-test.log" ||
        { echo "readme: the hardening test did not pass"; return 1; }
    local skipped
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \([a-z_]*\) (Skipped)$/\1/p' "$top/readme-test.log" | sort | tr '\n' ' ')
    [[ $skipped == "lintian locale manpage_render package " ]] ||
        { echo "readme: skipped '$skipped', not those of locales, man-db, dpkg-dev and lintian"; return 1; }

    echo "readme: ${install_lines[2]}, then $build_and_test, nothing skipped"
    apt_in "$root" "${install_lines[2]} $quiet >/dev/null"
    in_chroot "$root" "cd /src/expsum && rm -rf build && export EXPSUM_REQUIRE_TOOLS=1 && { $build_and_test; }" \
        >"$top/readme-tools.log" 2>&1 || { tail -40 "$top/readme-tools.log"; return 1; }
    grep -E 'tests passed' "$top/readme-tools.log"
}

package_run() {
    local version tarball
    version=$(sed -n '1s/^expsum (\([0-9.]*\)).*/\1/p' "$source_dir/packaging/changelog")
    # The release tarball, as cpack makes it from this checkout.
    rm -rf "$top/tarball"
    cmake -S "$source_dir" -B "$top/tarball" -G Ninja -DEXPSUM_TESTS=OFF -DEXPSUM_BENCHMARKS=OFF >/dev/null
    (cd "$top/tarball" && cpack --config CPackSourceConfig.cmake >/dev/null)
    tarball=$top/tarball/expsum-$version.tar.gz
    mkdir -p "$package_root/build"
    cp "$tarball" "$package_root/build/expsum_$version.orig.tar.gz"
    tar -xzf "$tarball" -C "$package_root/build"
    cp -r "$package_root/build/expsum-$version/packaging/debian" "$package_root/build/expsum-$version/debian"
    chown -R 65534:65534 "$package_root/build"
    echo "package: build-essential and the Build-Depends of packaging/debian/control"
    apt_in "$package_root" "apt-get update -qq &&
        apt-get install $quiet build-essential >/dev/null &&
        apt-get build-dep $quiet ./build/expsum-$version >/dev/null"
    echo "package: dpkg-buildpackage -us -uc -b, as nobody"
    in_chroot "$package_root" "cd /build/expsum-$version &&
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent dpkg-buildpackage -us -uc -b" \
        >"$top/package-build.log" 2>&1 || { tail -60 "$top/package-build.log"; return 1; }
    grep -E 'tests passed|Skipped' "$top/package-build.log"
    ls "$package_root"/build/*.deb
}

readme_run >"$top/readme.log" 2>&1 &
readme=$!
package_run >"$top/package.log" 2>&1 &
package=$!
status=0
wait $readme || status=$?
cat "$top/readme.log"
[[ $status -eq 0 ]] || echo "chroot_test: the README's commands failed (exit $status)"
package_status=0
wait $package || package_status=$?
cat "$top/package.log"
[[ $package_status -eq 0 ]] || echo "chroot_test: the distribution's build failed (exit $package_status)"
[[ $status -eq 0 && $package_status -eq 0 ]] || exit 1

# Judged by the lintian of SUITE, which the README's third line installed.
cp "$package_root"/build/expsum_*.deb "$root/src/"
echo "chroot_test: lintian --pedantic -I of $suite on the distribution's package"
in_chroot "$root" 'setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp \
    lintian --pedantic -I /src/expsum_*.deb' 2>&1 | tee "$top/lintian.log"
[[ ! -s $top/lintian.log ]] || { echo "chroot_test: lintian has something to say"; exit 1; }
echo "chroot_test: $suite: the README's commands and the distribution's build passed"
