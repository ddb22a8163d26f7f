#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by .ci/debian_test.sh in a chroot with lintian, as root, with the
# packages in /packages: lintian of that release on CHANGES, as nobody,
# every tag it prints marked "lintian| ", the overridden ones too (O:),
# and "lintian: no tag" where it passed.  Usage: lintian_inside.sh CHANGES
set -euo pipefail
runuser -u nobody -- lintian --version
runuser -u nobody -- lintian --pedantic -I -E --show-overrides --fail-on error,warning,info,pedantic,experimental "/packages/$1" 2>&1 |
    sed 's/^/lintian| /'
echo "lintian: no tag"
