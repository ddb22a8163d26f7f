#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by .ci/debian_jobs.sh in a chroot with lintian, as root, with the
# packages in /packages: lintian of that release on CHANGES, as nobody,
# every line it prints marked "lintian| ", the overridden tags too (O:),
# and "lintian: ran to the end" where it did.  Its status says only that:
# Debian 12's lintian counts the overridden tags it shows toward
# --fail-on, so lintian_passed judges the lines.
# Usage: lintian_inside.sh CHANGES
set -euo pipefail
runuser -u nobody -- lintian --version
runuser -u nobody -- lintian --pedantic -I -E --show-overrides --fail-on none "/packages/$1" 2>&1 |
    sed 's/^/lintian| /'
echo "lintian: ran to the end"
