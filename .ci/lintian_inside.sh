#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by .ci/debian_jobs.sh in a chroot with lintian, as root, with the
# upload in /packages: lintian of that release on CHANGES, as nobody, whose
# own verdict is the job's: it fails on any tag, pedantic ones and
# unused overrides too (--fail-on), overridden ones apart.  Shown able to
# fail first: on the package DEB made bad four ways, each with a tag of
# one of the four severities, lintian fails, naming it; and with an I:
# and a P: tag, at the level it runs at.
# Usage: lintian_inside.sh CHANGES DEB
set -euo pipefail
changes=/packages/$1 deb=/packages/$2
options=(--pedantic -I -E --show-overrides --fail-on error,warning,info,pedantic)
runuser -u nobody -- lintian --version

# lint FILE [OPTIONS...]: lintian's verdict on FILE, as nobody, its lines
# marked "lintian| ", apart from mmdebstrap's own I: lines around them.
lint() {
    local file=$1 out status=0
    shift
    out=$(mktemp)
    runuser -u nobody -- lintian "${options[@]}" "$@" "$file" >"$out" 2>&1 || status=$?
    sed 's/^/lintian| /' "$out"
    rm -f "$out"
    return $status
}

# fails_on SEVERITY TAG[,TAG...] CHANGE...: lint, looking for TAGs only,
# fails on DEB as CHANGE leaves it, naming the first TAG at SEVERITY.  A
# CHANGE is a command run in the unpacked package.
fails_on() {
    local severity=$1 tags=$2 bad
    shift 2
    bad=$(mktemp -d)
    dpkg-deb -R "$deb" "$bad/tree"
    for change; do (cd "$bad/tree" && eval "$change"); done
    dpkg-deb --root-owner-group -b "$bad/tree" "$bad/bad.deb" >/dev/null
    chmod -R a+rX "$bad"
    if lint "$bad/bad.deb" --tags "$tags" >"$bad/out" || ! grep -q "^lintian| $severity: expsum: ${tags%%,*} " "$bad/out"; then
        cat "$bad/out"
        echo "lintian: $(basename "$deb") with ${tags%%,*} (${severity}:): lintian did not fail, naming it"
        exit 1
    fi
    echo "lintian: fails on $(grep "^lintian| $severity: expsum: ${tags%%,*} " "$bad/out" | sed 's/^lintian| //')"
    rm -rf "$bad"
}
overrides=usr/share/lintian/overrides/expsum
fails_on E md5sum-mismatch "echo '# a file changed after md5sums' >>$overrides"
fails_on W no-manual-page "rm usr/share/man/man1/expsum.1.gz"
fails_on I unused-override,no-manual-page "echo 'expsum: no-manual-page' >>$overrides"
fails_on P spelling-in-override-comment "printf '# Teh manual page.\nexpsum: no-manual-page\n' >>$overrides"

# And at the level it runs at: with no --tags, an I: and a P: tag show, and
# fail it (its md5sums made again, so that the planted tags are all).
bad=$(mktemp -d)
dpkg-deb -R "$deb" "$bad/tree"
printf '# Teh manual page.\nexpsum: no-manual-page\n' >>"$bad/tree/$overrides"
(cd "$bad/tree" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$bad/tree" "$bad/bad.deb" >/dev/null
chmod -R a+rX "$bad"
if lint "$bad/bad.deb" >"$bad/out" || ! grep -q '^lintian| I: expsum: unused-override no-manual-page' "$bad/out" ||
    ! grep -q '^lintian| P: expsum: spelling-in-override-comment' "$bad/out"; then
    cat "$bad/out"
    echo "lintian: at its level, it did not fail showing an I: and a P: tag"
    exit 1
fi
echo "lintian: at its level, fails showing an I: and a P: tag"
rm -rf "$bad"

lint "$changes"
echo "lintian: passed $(basename "$changes")"
