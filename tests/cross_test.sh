#!/bin/bash
# SPDX-License-Identifier: MIT
# Cross-builds expsum for Debian architectures and runs its tests under
# qemu-user: for each ARCH, Debian's g++ for it, the target's GMP unpacked
# from Debian's packages into a sysroot, GoogleTest built from Debian's
# source (libgtest-dev), then the build and ctest through
# cmake/debian-cross.cmake.  The build machine's own architecture builds
# and tests natively.  The architectures build in parallel; each ends on a
# line "ARCH: " and its ctest summary; one that fails shows the step it
# failed in and the end of its log.
# Usage: tests/cross_test.sh [-j JOBS] [--dir DIR] ARCH...   (default DIR: build-cross)
# As root it installs what is missing (the cross compilers, qemu-user),
# adds the architectures to dpkg for the download of their GMP and removes
# those it added when it ends, and refreshes apt's lists once where they
# are empty, stale or lack the target's packages.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/tests/network.sh"
top=$source_dir/build-cross
jobs=$(nproc)
while [[ $# -gt 0 ]]; do
    case $1 in
    -j) jobs=$2; shift 2 ;;
    --dir) top=$2; shift 2 ;;
    -*) echo "cross_test: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[[ $# -gt 0 ]] || { echo "usage: tests/cross_test.sh [-j JOBS] [--dir DIR] ARCH..." >&2; exit 2; }
architectures=("$@")
mkdir -p "$top"
top=$(cd "$top" && pwd)

triplet() { dpkg-architecture -a"$1" -qDEB_HOST_GNU_TYPE 2>/dev/null; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# apt-get update, once in a run.
refresh_lists() {
    [[ -z ${lists_refreshed:-} ]] || return 0
    network 600 "apt-get update" apt-get update -qq
    lists_refreshed=1
}

# What the build machine needs, and the architectures' package lists.
# dpkg-architecture, which names the cross compilers, is dpkg-dev's.
needed=()
for package in qemu-user dpkg-dev cmake ninja-build pkgconf libgtest-dev; do
    installed "$package" || needed+=("$package")
done
if ! installed dpkg-dev; then
    [[ $(id -u) -eq 0 ]] || { echo "cross_test: as root, or install dpkg-dev" >&2; exit 1; }
    refresh_lists
    DEBIAN_FRONTEND=noninteractive network 900 "apt-get install dpkg-dev" \
        apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi
new_architectures=()
native=$(dpkg --print-architecture)
for arch in "${architectures[@]}"; do
    [[ $arch == "$native" ]] && continue
    package=g++-$(triplet "$arch")
    installed "$package" || needed+=("$package")
    dpkg --print-foreign-architectures | grep -qx "$arch" || new_architectures+=("$arch")
done
if [[ ${#needed[@]} -gt 0 || ${#new_architectures[@]} -gt 0 ]]; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "cross_test: as root, or install ${needed[*]} and run dpkg --add-architecture for ${new_architectures[*]}" >&2
        exit 1
    fi
    # Added for the download of the targets' GMP only, and removed again
    # when this script ends: nothing of theirs is installed.
    remove_added_architectures() {
        local arch
        for arch in "${new_architectures[@]}"; do
            dpkg --remove-architecture "$arch" || echo "cross_test: could not remove the architecture $arch" >&2
        done
    }
    trap remove_added_architectures EXIT
    for arch in "${new_architectures[@]}"; do
        dpkg --add-architecture "$arch"
    done
    echo "cross_test: installing ${needed[*]:-nothing}; package lists for ${new_architectures[*]:-no new architecture}"
    refresh_lists
    if [[ ${#needed[@]} -gt 0 ]]; then
        DEBIAN_FRONTEND=noninteractive network 900 "apt-get install ${needed[*]}" \
            apt-get install -y -qq --no-install-recommends "${needed[@]}" >/dev/null
    fi
fi

# The targets' GMP, downloaded here by one apt-get for all of them (each
# apt-get reads the lists of every architecture), so that apt's lists are
# refreshed at most once: where the lists are empty or stale, the download
# fails, and is tried again after apt-get update.
download_gmp() {
    local arch packages=()
    for arch in "${architectures[@]}"; do
        [[ $arch == "$native" ]] && continue
        packages+=("libgmp-dev:$arch" "libgmp10:$arch" "libgmpxx4ldbl:$arch")
    done
    rm -rf "$top/debs"
    mkdir -p "$top/debs"
    [[ ${#packages[@]} -eq 0 ]] ||
        (cd "$top/debs" && network 600 "apt-get download GMP" apt-get download -q "${packages[@]}")
}
download_failed() {
    echo "cross_test: the targets' GMP could not be downloaded:" >&2
    tail -20 "$top/download.log" >&2
    exit 1
}
if ! download_gmp >"$top/download.log" 2>&1; then
    [[ -z ${lists_refreshed:-} && $(id -u) -eq 0 ]] || download_failed
    echo "cross_test: the targets' GMP is not in apt's lists; apt-get update"
    refresh_lists
    download_gmp >"$top/download.log" 2>&1 || download_failed
fi

# One architecture, its log in $top/ARCH.log; each step is named there
# before it runs.
step() {
    echo "=== cross_test: $*"
    "$@"
}
cross_test() {
    local arch=$1 dir=$top/$1 jobs=$2
    local sysroot=$dir/sysroot
    local toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/debian-cross.cmake"
                     -DEXPSUM_CROSS_ARCH="$arch" -DEXPSUM_CROSS_SYSROOT="$sysroot")
    rm -rf "$dir"
    if [[ $arch == "$native" ]]; then
        step cmake -S "$source_dir" -B "$dir/build" -G Ninja -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF -DEXPSUM_WERROR=ON
        step cmake --build "$dir/build" -j "$jobs"
        step ctest --test-dir "$dir/build" --output-on-failure -j "$jobs"
        return
    fi
    mkdir -p "$sysroot"
    # The target's GMP, unpacked rather than installed: the target's libc6
    # need not match the build machine's version.
    local deb
    for deb in "$top/debs"/*_"$arch".deb; do
        step dpkg -x "$deb" "$sysroot"
    done
    step cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja "${toolchain[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$sysroot/usr"
    step cmake --build "$dir/googletest" -j "$jobs"
    step cmake --install "$dir/googletest"
    step cmake -S "$source_dir" -B "$dir/build" -G Ninja "${toolchain[@]}" \
        -DEXPSUM_TESTS=ON -DEXPSUM_BENCHMARKS=OFF -DEXPSUM_WERROR=ON
    step cmake --build "$dir/build" -j "$jobs"
    step ctest --test-dir "$dir/build" --output-on-failure -j "$jobs"
}

pids=()
for arch in "${architectures[@]}"; do
    (cross_test "$arch" "$jobs" >"$top/$arch.log" 2>&1) &
    pids+=($!)
done
failed=0
for i in "${!architectures[@]}"; do
    arch=${architectures[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    summary=$(grep -E 'tests passed|tests failed' "$top/$arch.log" | tail -1 || true)
    if [[ $status -ne 0 ]]; then
        failed=$((failed + 1))
        echo "--- $arch failed (exit $status) in step: $(grep '^=== cross_test: ' "$top/$arch.log" |
            tail -1 | cut -c17- || true)"
        echo "--- the end of $top/$arch.log:"
        tail -40 "$top/$arch.log"
    fi
    echo "$arch: ${summary:-no test summary}"
done
echo "cross_test: $((${#architectures[@]} - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
