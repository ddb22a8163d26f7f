#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by .ci/debian_jobs.sh in a chroot of the machine's architecture and
# ARCH, as root, with the source package in /build and the Build-Depends
# of the cross profile installed for ARCH: the package cross-built by nobody
# with its tests (under qemu-user), and the packages, the build's log and
# its list of tests (ctest -N) moved to /out.
# Usage: cross_build_inside.sh ARCH DSC PROCESSORS
set -euo pipefail
arch=$1
mkdir -p /out
cd /build
dpkg-source -x "$2" expsum-src
chown -R nobody /build /out
cd expsum-src
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent DEB_BUILD_OPTIONS="parallel=$3 crossbuildcanrunhostbinaries" \
    dpkg-buildpackage --host-arch="$arch" --build-profiles=cross -us -uc -b >/out/build.log 2>&1 || status=$?
if [[ $status -ne 0 ]]; then tail -80 /out/build.log; exit $status; fi
tail -3 /out/build.log
ctest --test-dir "obj-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE)" -N >/out/tests
mv /build/*.deb /out/
