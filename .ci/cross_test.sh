#!/bin/bash
# SPDX-License-Identifier: MIT
# Cross-builds expsum for another architecture of a Debian release and runs
# its tests under qemu-user, in a throw-away chroot of the release
# (mmdebstrap) with its cross compiler and the target's GMP and GoogleTest
# (multiarch), through cmake/debian-cross.cmake.  Nothing of the machine
# changes.
#   release COMMIT DIR SUITE ARCH NATIVE_BUILD
#                       builds and tests COMMIT for ARCH in a chroot of the
#                       archive's SUITE; ARCH must be one of the suite's
#                       Release file; its tests must be those of the native
#                       build in NATIVE_BUILD (ctest -N); it skips (status
#                       77), saying why, where the archive does not serve a
#                       package of ARCH that its index names;
#   release-architectures SUITE
#                       prints the architectures of SUITE's Release file
#                       other than this machine's and i386, which the
#                       packaging jobs build natively.
# Needs mmdebstrap, uidmap, dpkg-dev and ctest, and root or subordinate ids.
# Usage: .ci/cross_test.sh release COMMIT DIR SUITE ARCH NATIVE_BUILD | release-architectures SUITE
#        (in the chroot: cross_test.sh inside ARCH PROCESSORS)
set -euo pipefail
# A signal ends this script once the command it runs has ended, so that
# an interrupt waits for what the command cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/.ci/network.sh"
native=$(dpkg --print-architecture)

case ${1:-} in
release-architectures)
    [[ $# -eq 2 ]] || { echo "usage: .ci/cross_test.sh release-architectures SUITE" >&2; exit 2; }
    chroot_scratch
    archive_release "$2" 2>/dev/null
    tr ' ' '\n' <<<"$release_architectures" | grep -vx -e all -e "$native" -e i386
    ;;
release)
    [[ $# -eq 6 ]] || { echo "usage: .ci/cross_test.sh release COMMIT DIR SUITE ARCH NATIVE_BUILD" >&2; exit 2; }
    commit=$2 suite=$4 arch=$5 native_build=$6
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
    # What the archive did not serve for this Release file, it will not
    # serve while the file is in force.
    unserved=${SBUILD_CACHE:-$HOME/.cache/sbuild}/$release_codename-cross-$arch.unserved
    if [[ $(head -1 "$unserved" 2>/dev/null) == "$release_digest" ]]; then
        echo "ci: skipped: the archive's $release_codename index names $(sed -n 2p "$unserved")which it does not serve (404, when this Release file was first read)"
        exit 77
    fi
    # The chroot with the cross compiler and the target's libraries is made
    # once for the Release file in force, and unpacked afresh for the build.
    : >"$top/$arch.log"
    chroot=$(CHROOT_LOG=$top/$arch.log cached_chroot "$release_codename-cross-$arch.tar.zst" apt --architectures="$native,$arch" \
        --include="g++-$triplet,cmake,ninja-build,pkgconf,dpkg-dev,qemu-user,locales-all,man-db,groff-base,libgmp-dev:$arch,libgtest-dev:$arch" \
        2>>"$top/$arch.log") &&
        in_chroot "$chroot" --customize-hook='mkdir -p "$1/src/expsum"' \
            --customize-hook="tar-in $(printf '%q' "$top/source.tar") /src/expsum" \
            --customize-hook="chroot \"\$1\" bash /src/expsum/.ci/cross_test.sh inside $arch ${CTEST_PARALLEL_LEVEL:-1}" \
            >>"$top/$arch.log" 2>&1 || status=$?
    grep -E '^(cross_test|[^ ]*-g\+\+ |qemu-)|tests passed|Skipped|Failed|\*\*\*' "$top/$arch.log" || true
    if [[ $status -ne 0 ]]; then
        grep -v '^I: ' "$top/$arch.log" | tail -60
        # Where the archive's own index names a package of the target
        # that it does not serve, the release cannot be tested here: a
        # skip (77) that says which.
        missing=$(sed -n "s|^E: Failed to fetch .*/pool/.*/\\([^/ ]*_$arch\\.deb\\)  *404 .*|\\1|p" "$top/$arch.log" | sort -u | tr '\n' ' ')
        if [[ -n $missing && $status -ne 124 ]]; then
            printf '%s\n' "$release_digest" "$missing" >"$unserved.$$" && mv "$unserved.$$" "$unserved"
            echo "ci: skipped: the archive's $release_codename index names ${missing}which it does not serve (404)"
            exit 77
        fi
        exit 1
    fi
    grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$top/$arch.log" ||
        { echo "cross_test: no ctest run with every test passed" >&2; exit 1; }
    # Its tests are a native build's, so that none vanishes in a cross
    # build: one that does not apply is still registered, as a skip.  (A
    # newer CMake leaves "  # GetParam() = ..." out of a test's name.)
    ctest --test-dir "$native_build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/  # GetParam() = .*//' |
        LC_ALL=C sort >"$top/$arch.native-tests"
    sed -n 's/^cross_test: test //p' "$top/$arch.log" | sed 's/  # GetParam() = .*//' | LC_ALL=C sort >"$top/$arch.tests"
    diff "$top/$arch.native-tests" "$top/$arch.tests" ||
        { echo "cross_test: the $arch build's tests are not a native build's (< native, > $arch)"; exit 1; }
    echo "cross_test: the $arch build has the native build's $(wc -l <"$top/$arch.tests") tests"
    ;;
inside)
    arch=$2 processors=$3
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
    cmake --build /tmp/build --parallel "$processors" >/tmp/build.log 2>&1 || { tail -40 /tmp/build.log; exit 1; }
    ctest --test-dir /tmp/build --output-on-failure -j "$processors"
    ctest --test-dir /tmp/build -N | sed -n 's/^ *Test *#[0-9]*: /cross_test: test /p'
    ;;
*)
    echo "usage: .ci/cross_test.sh release COMMIT DIR SUITE ARCH NATIVE_BUILD | release-architectures SUITE" >&2
    exit 2
    ;;
esac
