#!/bin/bash
# SPDX-License-Identifier: MIT
# Takes the README at its word on another Debian release: bootstraps a
# minimal chroot of SUITE from this machine's Debian mirror, installs the
# README's apt-get line less GoogleTest, runs the README's build-and-run
# command (it must print the line) and its test command (it must fail,
# saying that GoogleTest is missing), then installs GoogleTest and runs the
# test command again, which must pass.  Needs root and debootstrap.
# Usage: tests/chroot_test.sh [SUITE] [DIR]   (defaults: trixie, build-chroot)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
suite=${1:-trixie}
top=${2:-$source_dir/build-chroot}
root=$top/$suite
readme=$source_dir/README.md

# The README's code line under the heading $1, and its apt-get line.
readme_command() {
    awk -v heading="## $1" '$0 == heading { found = 1; next }
        found && /^    [^ ]/ { sub(/^    /, ""); print; exit }' "$readme"
}
build_and_run=$(readme_command "Build and run")
build_and_test=$(readme_command "Build and test")
install_line=$(sed -n 's/^    \(apt-get install .*\)$/\1/p' "$readme" | head -1)
for what in build_and_run build_and_test install_line; do
    [[ -n ${!what} ]] || { echo "chroot_test: no $what in README.md" >&2; exit 1; }
done

# The main archive, as this machine's apt sources name it.
mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && !/security/ && uri { print uri; exit }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
if [[ -z $mirror && -f /etc/apt/sources.list ]]; then
    mirror=$(awk '$1 == "deb" && !/security/ { print $2; exit }' /etc/apt/sources.list)
fi
[[ -n $mirror ]] || { echo "chroot_test: no Debian mirror in /etc/apt/sources*" >&2; exit 1; }

unmount() { umount "$root/proc" 2>/dev/null || true; }
trap unmount EXIT
unmount
rm -rf --one-file-system "$root"
mkdir -p "$top"
echo "chroot_test: debootstrap --variant=minbase $suite"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$top/$suite-debootstrap.log" 2>&1 ||
    { tail -20 "$top/$suite-debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
mkdir -p "$root/src/expsum"
(cd "$source_dir" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$root/src/expsum"

in_chroot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 bash -c "$1"; }

without_gtest=${install_line//libgtest-dev/}
echo "chroot_test: $without_gtest"
in_chroot "apt-get update -qq && DEBIAN_FRONTEND=noninteractive $without_gtest -y -qq --no-install-recommends >/dev/null"
in_chroot 'g++ --version | head -1; cmake --version | head -1'

echo "chroot_test: without GoogleTest: $build_and_run"
in_chroot "cd /src/expsum && { $build_and_run; }" >"$top/$suite-run.log" 2>&1 ||
    { tail -20 "$top/$suite-run.log"; exit 1; }
line=$(tail -n 1 "$top/$suite-run.log")
[[ $line == "0.000000 " ]] || { echo "chroot_test: the program printed '$line'" >&2; exit 1; }
echo "chroot_test: it printed '$line'"

echo "chroot_test: without GoogleTest: $build_and_test"
if in_chroot "cd /src/expsum && rm -rf build && { $build_and_test; }" >"$top/$suite-no-gtest.log" 2>&1; then
    echo "chroot_test: the test command passed without GoogleTest" >&2
    exit 1
fi
grep 'GoogleTest' "$top/$suite-no-gtest.log" ||
    { tail -20 "$top/$suite-no-gtest.log"; echo "chroot_test: no word of GoogleTest" >&2; exit 1; }

echo "chroot_test: with GoogleTest: $build_and_test"
in_chroot "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libgtest-dev >/dev/null"
in_chroot "cd /src/expsum && rm -rf build && { $build_and_test; }"
