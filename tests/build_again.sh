#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by sbuild in its chroot, as root, once the package is built in
# PKGBUILD_DIR: the same tree built a second time by the build user, as
# Debian's build-twice job does, so debian/rules clean must restore it.  The
# second build's packages must be the first's bytes; the first build's
# .changes and .buildinfo, which also name the source package, are kept.
# Usage: build_again.sh PKGBUILD_DIR
set -euo pipefail
cd "$1"
first=$(mktemp -d)
cp ../*.changes ../*.buildinfo ../*.deb "$first"/
echo "build_again: the first build ran as $(stat -c %U debian/expsum)"
echo "build_again: dpkg-buildpackage -us -uc -b, a second time in the same tree"
runuser -u sbuild -- env HOME=/nonexistent dpkg-buildpackage -us -uc -b
for deb in "$first"/*.deb; do
    cmp "$deb" "../${deb##*/}"
done
echo "build_again: the second build's packages are byte-identical to the first's"
cp "$first"/*.changes "$first"/*.buildinfo ..
