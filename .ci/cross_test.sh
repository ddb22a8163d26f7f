#!/bin/bash
# SPDX-License-Identifier: MIT
# Cross-builds expsum for other Debian architectures and runs its tests
# under qemu-user, with Debian's g++ for each and the target's GMP and
# GoogleTest unpacked from Debian's packages into a sysroot, through
# cmake/debian-cross.cmake.  Nothing of the machine changes: the targets'
# packages come through apt with a state of its own under DIR (its own
# lists, cache and architectures), not through dpkg's architectures or
# apt's lists.
#   architectures       prints the architectures of this machine's Debian
#                       release other than its own, as its archive's
#                       Release file names them;
#   download DIR ARCH...  fetches the targets' GMP and GoogleTest into
#                       DIR/debs;
#   build DIR ARCH      builds and tests ARCH in DIR/ARCH, from DIR/debs;
#   release COMMIT DIR SUITE ARCH
#                       builds and tests COMMIT for ARCH in a throw-away
#                       chroot of the archive's SUITE (mmdebstrap), with
#                       that release's cross compiler, GMP and GoogleTest
#                       (multiarch, in the chroot); ARCH must be one of the
#                       suite's Release file; it skips (status 77), saying
#                       why, where the archive does not serve a package of
#                       ARCH that its index names;
#   release-architectures SUITE
#                       prints the architectures of SUITE's Release file
#                       other than this machine's and i386, which the
#                       packaging jobs build natively.
# Needs qemu-user, dpkg-dev, cmake, ninja-build, pkgconf and, for each
# ARCH, Debian's g++-TRIPLET (g++-aarch64-linux-gnu for arm64).
# Usage: .ci/cross_test.sh architectures | download DIR ARCH... | build DIR ARCH
#        .ci/cross_test.sh release COMMIT DIR SUITE ARCH | release-architectures SUITE
#        (in the chroot: cross_test.sh inside ARCH)
set -euo pipefail
# A signal ends this script once the command it runs has ended, so that
# an interrupt waits for what the command cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/.ci/network.sh"
native=$(dpkg --print-architecture)

case ${1:-} in
architectures)
    # The main archive's Release file, as apt keeps it.
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    for release in /var/lib/apt/lists/*_dists_"${codename}"_InRelease /var/lib/apt/lists/*_dists_"${codename}"_Release; do
        [[ -f $release ]] && grep -qx 'Origin: Debian' "$release" || continue
        sed -n 's/^Architectures: //p' "$release" | tr ' ' '\n' | grep -vx -e all -e "$native"
        exit 0
    done
    echo "cross_test: apt has no Release file of $codename: run apt-get update" >&2
    exit 1
    ;;
download)
    [[ $# -ge 3 ]] || { echo "usage: .ci/cross_test.sh download DIR ARCH..." >&2; exit 2; }
    top=$2
    shift 2
    apt_dir=$top/apt
    rm -rf "$apt_dir" "$top/debs"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" "$top/debs"
    : >"$apt_dir/status"
    debian_mirror
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" \
        >"$apt_dir/sources.list"
    architectures=$(IFS=,; echo "$native,$*")
    private=(-o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status="$apt_dir/status"
             -o Dir::Cache="$apt_dir" -o Dir::Etc::SourceList="$apt_dir/sources.list"
             -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" -o APT::Architectures="$architectures"
             -o Debug::NoLocking=1)
    network 600 "apt-get update for $*" apt-get "${private[@]}" update -q
    packages=()
    for arch; do
        packages+=("libgmp-dev:$arch" "libgmp10:$arch" "libgmpxx4ldbl:$arch" "libgtest-dev:$arch")
    done
    (cd "$top/debs" && network 600 "apt-get download for $*" apt-get "${private[@]}" download -q "${packages[@]}")
    ls "$top/debs"
    ;;
release-architectures)
    [[ $# -eq 2 ]] || { echo "usage: .ci/cross_test.sh release-architectures SUITE" >&2; exit 2; }
    chroot_scratch
    archive_release "$2" 2>/dev/null
    tr ' ' '\n' <<<"$release_architectures" | grep -vx -e all -e "$native" -e i386
    ;;
release)
    [[ $# -eq 5 ]] || { echo "usage: .ci/cross_test.sh release COMMIT DIR SUITE ARCH" >&2; exit 2; }
    commit=$2 suite=$4 arch=$5
    mkdir -p "$3"
    top=$(cd "$3" && pwd)
    chroot_scratch
    archive_release "$suite"
    grep -qw -- "$arch" <<<"$release_architectures" ||
        { echo "cross_test: $release_codename's Release file names no $arch: $release_architectures" >&2; exit 1; }
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    git -C "$source_dir" archive --format=tar "$commit" >"$top/source.tar"
    echo "cross_test: $arch in $release_codename ($release_suite) from $mirror, with g++-$triplet"
    status=0
    network 1800 "the $arch build in $release_codename" mmdebstrap --mode=unshare --variant=apt \
        --architectures="$native,$arch" "${mirror_hooks[@]}" "${release_aptopts[@]}" \
        --include="g++-$triplet,cmake,ninja-build,pkgconf,dpkg-dev,qemu-user,locales-all,man-db,groff-base,libgmp-dev:$arch,libgtest-dev:$arch" \
        --customize-hook='mkdir -p "$1/src/expsum"' \
        --customize-hook="tar-in $(printf '%q' "$top/source.tar") /src/expsum" \
        --customize-hook="chroot \"\$1\" bash /src/expsum/.ci/cross_test.sh inside $arch" \
        "$release_codename" /dev/null "deb $mirror $release_codename main" >"$top/$arch.log" 2>&1 || status=$?
    grep -E '^(cross_test|[^ ]*-g\+\+ |qemu-)|tests passed|Skipped|Failed|\*\*\*' "$top/$arch.log" || true
    if [[ $status -ne 0 ]]; then
        grep -v '^I: ' "$top/$arch.log" | tail -60
        # Where the archive's own index names a package of the target
        # that it does not serve, the release cannot be tested here: a
        # skip (77) that says which.
        missing=$(sed -n "s|^E: Failed to fetch .*/pool/.*/\\([^/ ]*_$arch\\.deb\\)  *404 .*|\\1|p" "$top/$arch.log" | sort -u | tr '\n' ' ')
        if [[ -n $missing && $status -ne 124 ]]; then
            echo "ci: skipped: the archive's $release_codename index names ${missing}which it does not serve (404)"
            exit 77
        fi
        exit 1
    fi
    grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$top/$arch.log" ||
        { echo "cross_test: no ctest run with every test passed" >&2; exit 1; }
    ;;
inside)
    arch=$2
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE)
    "$triplet-g++" --version | head -1
    cpu=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU)
    case $cpu in i686) cpu=i386 ;; powerpc64le) cpu=ppc64le ;; esac
    "qemu-$cpu" --version | head -1
    # The target's packages are installed in the chroot, its root the
    # sysroot.
    cmake -S /src/expsum -B /tmp/build -G Ninja -DCMAKE_TOOLCHAIN_FILE=/src/expsum/cmake/debian-cross.cmake \
        -DEXPSUM_CROSS_ARCH="$arch" -DEXPSUM_CROSS_SYSROOT=/ \
        -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF -DEXPSUM_WERROR=ON >/tmp/configure.log 2>&1 || { cat /tmp/configure.log; exit 1; }
    cmake --build /tmp/build >/tmp/build.log 2>&1 || { tail -40 /tmp/build.log; exit 1; }
    ctest --test-dir /tmp/build --output-on-failure -j "$(nproc)"
    ;;
build)
    [[ $# -eq 3 ]] || { echo "usage: .ci/cross_test.sh build DIR ARCH" >&2; exit 2; }
    top=$(cd "$2" && pwd)
    arch=$3
    dir=$top/$arch
    # pkg-config's flags split a sysroot path with a blank: it is a scratch
    # directory of its own, removed at the end.
    sysroot=$(mktemp -d)
    trap 'rm -rf "$sysroot"' EXIT
    rm -rf "$dir"
    mkdir -p "$dir"
    # Unpacked rather than installed: the target's libc6 need not match the
    # machine's version.
    for deb in "$top/debs"/*_"$arch".deb; do
        dpkg -x "$deb" "$sysroot"
    done
    cmake -S "$source_dir" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/debian-cross.cmake" \
        -DEXPSUM_CROSS_ARCH="$arch" -DEXPSUM_CROSS_SYSROOT="$sysroot" \
        -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF -DEXPSUM_WERROR=ON
    cmake --build "$dir/build"
    ctest --test-dir "$dir/build" --output-on-failure -j "$(nproc)"
    # Its tests are a native build's, so that none vanishes in a cross
    # build (one that does not apply there is registered as a skip).
    cmake -S "$source_dir" -B "$dir/native" -G Ninja -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF -DEXPSUM_WERROR=ON
    cmake --build "$dir/native"
    for tree in native build; do
        ctest --test-dir "$dir/$tree" -N | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort >"$dir/$tree.tests"
    done
    diff "$dir/native.tests" "$dir/build.tests" ||
        { echo "cross_test: the $arch build's tests are not a native build's (< native, > $arch)"; exit 1; }
    echo "cross_test: the $arch build has the native build's $(wc -l <"$dir/build.tests") tests"
    ;;
*)
    echo "usage: .ci/cross_test.sh architectures | download DIR ARCH... | build DIR ARCH" >&2
    exit 2
    ;;
esac
