#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by .ci/debian_jobs.sh in a chroot of the suite with reprotest, as
# root, with the source package in /build: its Build-Depends installed,
# then reprotest of it, as Salsa CI runs reprotest on the .dsc, the tests
# run in both builds, varying all it can, the user and the host name too
# (with sudo), but the file order, which needs FUSE, which the chroot has
# not.
# Usage: reprotest_inside.sh DSC
set -euo pipefail
cd /build
# reprotest takes the testbed's user from LOGNAME and USER, which are the
# caller's outside the chroot.
export LOGNAME=root USER=root
dpkg-source -x "$1" /tmp/expsum-src
DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q /tmp/expsum-src >/dev/null
echo "reprotest $(dpkg-query -W -f '${Version}' reprotest)"
reprotest --verbosity=2 \
    --vary=+all,-fileordering,user_group.available+=nobody:nogroup,domain_host.use_sudo=1 "$1"
