#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by .ci/debian_test.sh in a chroot of the machine's architecture and
# ARCH, as root, with the source package in /build: the cross Build-Depends
# of the nocheck and cross profiles installed, the package cross-built for
# ARCH by nobody, and the packages moved to /out.
# Usage: cross_build_inside.sh ARCH DSC
set -euo pipefail
arch=$1
cd /build
dpkg-source -x "$2" expsum-src
DEBIAN_FRONTEND=noninteractive apt-get build-dep -y --host-architecture="$arch" --build-profiles=nocheck,cross ./expsum-src
chown -R nobody /build
cd expsum-src
setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent DEB_BUILD_OPTIONS=nocheck \
    dpkg-buildpackage --host-arch="$arch" --build-profiles=nocheck,cross -us -uc -b
mkdir -p /out
mv /build/*.deb /out/
