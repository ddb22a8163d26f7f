#!/bin/bash
# SPDX-License-Identifier: MIT
# Debian's packaging jobs, as a maintainer's pipeline (Salsa CI) runs them,
# on the release tarball of TREE with packaging/debian as debian/, for
# Debian SUITE, with Debian's own tools:
#   build:       sbuild in a clean chroot (mmdebstrap --variant=buildd), the
#                source and binary packages, built by the chroot's user
#                sbuild; then the same tree built a second time
#                (tests/build_again.sh); lintian of SUITE, --pedantic -I -E,
#                on the source and binary packages, failing on any tag;
#   blhc:        on that build's log;
#   piuparts:    install and purge, on a minbase chroot of SUITE;
#   autopkgtest: debian/tests against the installed package, in a minbase
#                chroot of SUITE;
#   nocheck:     a build with DEB_BUILD_OPTIONS=nocheck and the nocheck
#                profile, without GoogleTest;
#   cross:       the package cross-built for arm64, with nocheck.
# The archive is the one this machine's apt uses for its own release, as
# apt reports it.  Each job's log is DIR/JOB.log; a failing job shows its
# end.  The builds run in parallel.
# Needs root (or subordinate ids in /etc/subuid and /etc/subgid), sbuild,
# mmdebstrap, uidmap, piuparts, autopkgtest and blhc.
# Usage: tests/debian_test.sh TREE DIR [SUITE]   (TREE: a commit or tree of this repository)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tree=$1
top=$2
suite=${3:-trixie}
host_arch=$(dpkg --print-architecture)
mkdir -p "$top"
top=$(cd "$top" && pwd)

source "$source_dir/tests/network.sh"
debian_mirror
echo "debian_test: $suite from $mirror"

# job NAME COMMAND...: COMMAND with its output in DIR/NAME.log.
job() {
    local name=$1
    shift
    echo "debian_test: $name: $*" >"$top/$name.log"
    "$@" >>"$top/$name.log" 2>&1
}
# The end of a failed job's log, and its status.
report() {
    local name=$1 status=$2
    if [[ $status -ne 0 ]]; then
        echo "--- debian_test: $name FAILED (exit $status); the end of $top/$name.log:"
        tail -60 "$top/$name.log"
    fi
    return "$status"
}

# The two chroots, and the source package.
rm -rf "$top/source" "$top"/build-* "$top"/*.log "$top/$suite"-*.tar*
# chroot_tarball VARIANT FILE; piuparts reads only a gzipped tarball.
chroot_tarball() {
    network 900 "mmdebstrap $1" mmdebstrap --mode=unshare --variant="$1" "${mirror_hooks[@]}" "$suite" "$2" "deb $mirror $suite main"
}
source_package() {
    mkdir -p "$top/source"
    local tarball version
    tarball=$(bash "$source_dir/packaging/tarball.sh" "$tree" "$top/source")
    version=$(basename "$tarball" .tar.gz)
    version=${version#expsum-}
    cp "$tarball" "$top/source/expsum_$version.orig.tar.gz"
    tar -xzf "$tarball" -C "$top/source"
    cp -r "$top/source/expsum-$version/packaging/debian" "$top/source/expsum-$version/debian"
    (cd "$top/source/expsum-$version" && dpkg-source -b .)
}
job chroot-buildd chroot_tarball buildd "$top/$suite-buildd.tar" & buildd=$!
job chroot-minbase chroot_tarball minbase "$top/$suite-minbase.tar.gz" & minbase=$!
job source source_package & source=$!
status=0
wait $source || status=$?
report source $status
wait $buildd || status=$?
report chroot-buildd $status
wait $minbase || status=$?
report chroot-minbase $status
dsc=$(echo "$top"/source/expsum_*.dsc)
version=$(basename "$dsc" .dsc)
version=${version#expsum_}

# sbuild_in NAME SBUILD_OPTIONS...: the source package built by sbuild in
# DIR/build-NAME; the .build log is appended to NAME.log.  The package is
# for unstable, as its changelog says, built in a chroot of SUITE.
sbuild_in() {
    local name=$1 status=0
    shift
    mkdir -p "$top/build-$name"
    SBUILD_CONFIG=$source_dir/tests/sbuild.conf network 1800 "sbuild $name" \
        sbuild --chroot-mode=unshare --chroot="$top/$suite-buildd.tar" --dist=unstable \
        --build-dir="$top/build-$name" --no-run-piuparts --no-run-autopkgtest --no-apt-upgrade \
        "$@" "$dsc" >/dev/null 2>&1 || status=$?
    cat "$top/build-$name"/*Z.build
    grep -qx 'Status: successful' "$top/build-$name"/*Z.build || return 1
    return $status
}
build() {
    sbuild_in main --source --run-lintian \
        --lintian-opts='--pedantic -I -E --fail-on error,warning,info,pedantic,experimental' \
        --finished-build-commands='bash %SBUILD_PKGBUILD_DIR/tests/build_again.sh %SBUILD_PKGBUILD_DIR'
    grep -q '^build_again: the second build' "$top"/build-main/*Z.build
    grep -qx 'Lintian: pass' "$top"/build-main/*Z.build
}
nocheck() {
    DEB_BUILD_OPTIONS=nocheck sbuild_in nocheck --no-run-lintian --profiles=nocheck
    # libgtest-dev must not be among the packages the build had.
    if grep -E '^Package versions:' "$top"/build-nocheck/*Z.build | grep -q 'libgtest-dev_'; then
        echo "debian_test: the nocheck build installed libgtest-dev"
        return 1
    fi
    echo "debian_test: built without GoogleTest"
}
# Cross-built as Salsa's job does it: dpkg-buildpackage -a arm64 with the
# cross Build-Depends, in a chroot of amd64 and arm64 that mmdebstrap makes
# and throws away.  (Debian 12's sbuild cannot resolve a cross build in a
# Debian 13 chroot: its resolver is the host's apt solver.)
cross() {
    rm -rf "$top/build-cross"
    mkdir -p "$top/build-cross"
    local file uploads=()
    for file in "$top"/source/expsum_* "$source_dir/tests/cross_build_inside.sh"; do
        uploads+=(--customize-hook="upload $file /build/$(basename "$file")")
    done
    network 1800 "the arm64 cross build" mmdebstrap --mode=unshare --variant=buildd --architectures="$host_arch,arm64" \
        --include=crossbuild-essential-arm64 "${mirror_hooks[@]}" \
        --customize-hook='mkdir "$1/build"' "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/cross_build_inside.sh $(basename "$dsc")" \
        --customize-hook="sync-out /out $top/build-cross" \
        "$suite" /dev/null "deb $mirror $suite main"
    local deb
    deb=$(echo "$top"/build-cross/expsum_*_arm64.deb)
    dpkg-deb -f "$deb" Architecture | grep -qx arm64
    echo "debian_test: $(basename "$deb") is built for $(dpkg-deb -f "$deb" Architecture)"
}
job build build & build=$!
job nocheck nocheck & nocheck=$!
job cross cross & cross=$!
failed=0
status=0
wait $build || status=$?
report build $status || failed=1
grep -E '^(Status|Lintian):|^build_again:|^[EWIPXO]: ' "$top/build.log" | sort -u || true

# As in Debian's pipeline, the jobs on the packages run once they are
# built, whatever lintian said.
changes=$top/build-main/expsum_${version}_$host_arch.changes
if [[ -f $changes ]]; then
    job blhc blhc --all --debian --line-numbers "$top/build-main/"*Z.build & blhc=$!
    job piuparts network 900 piuparts piuparts --basetgz="$top/$suite-minbase.tar.gz" --distribution="$suite" \
        --mirror="$mirror main" --warn-on-leftovers-after-purge "$changes" & piuparts=$!
    job autopkgtest network 900 autopkgtest autopkgtest -U "$changes" -- unshare --release "$suite" \
        --tarball "$top/$suite-minbase.tar.gz" & autopkgtest=$!
    for name in blhc piuparts autopkgtest; do
        status=0
        wait "${!name}" || status=$?
        report "$name" $status || failed=1
    done
    # piuparts fails unless it passed, autopkgtest also where a test skipped.
    cat "$top/blhc.log"
    grep -E 'PASS: All tests' "$top/piuparts.log" || true
    sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$top/autopkgtest.log" | sed 1d
fi
for name in nocheck cross; do
    status=0
    wait "${!name}" || status=$?
    report "$name" $status || failed=1
    grep '^debian_test: ' "$top/$name.log" | tail -1
done
[[ $failed -eq 0 ]] || exit 1
echo "debian_test: $suite: built twice as a user, lintian, blhc, piuparts, autopkgtest, nocheck and arm64 passed"
