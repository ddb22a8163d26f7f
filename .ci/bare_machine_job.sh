#!/bin/bash
# SPDX-License-Identifier: MIT
# CI on a fresh minimal Debian SUITE, as a contributor's bare machine has
# it: mmdebstrap's minbase with git, apt's lists empty as images ship them,
# entered by pivot_root in mount and pid namespaces of its own (a chrooted
# process may not make the user namespaces that mmdebstrap, sbuild and
# autopkgtest make), holding nothing of this machine but a clone of COMMIT
# and this run's Release files (CI_RELEASES).  There, as root:
#   --install             the install step (.ci/install, .ci/root_ids), and
#                         .ci/install failing on a package no archive has;
#   --install --keep      the same, and the machine is kept in DIR for a
#                         later call --kept;
#   --kept [--keep] CTEST_ARGUMENTS...
#                         on the machine a call --keep left,
#                         `CI=true bash .ci/run CTEST_ARGUMENTS...` with the
#                         processors this job holds (CI_JOB_PROCESSORS);
#   CTEST_ARGUMENTS...    the install step and CI on a fresh machine.
# Its status is the verdict's; the machine is removed at the end, but
# where kept.  The minbase tree is made once for the Release file in force
# (cached_chroot).  Needs root and mmdebstrap.
# Usage: .ci/bare_machine_job.sh COMMIT DIR SUITE --install [--keep] | --kept [--keep] [CTEST_ARGUMENTS...] | [CTEST_ARGUMENTS...]
set -euo pipefail
trap 'exit 130' INT
trap 'exit 143' TERM
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 3 ]] || { echo "usage: .ci/bare_machine_job.sh COMMIT DIR SUITE --install [--keep] | --kept [--keep] [CTEST_ARGUMENTS...] | [CTEST_ARGUMENTS...]" >&2; exit 2; }
commit=$1 suite=$3
mkdir -p "$2"
top=$(cd "$2" && pwd)
shift 3
mode=all keep=0
case ${1:-} in
--install) mode=install; shift ;;
--kept) mode=kept; shift ;;
esac
[[ $mode == all || ${1:-} != --keep ]] || { keep=1; shift; }
source "$source_dir/.ci/archive.sh"
chroot_scratch
debian_mirror
tree=$top/machine
# The mounts live in the namespace alone, so the tree holds none here.
remove_tree() { [[ ! -e $tree ]] || rm -rf --one-file-system "$tree"; }
on_exit() {
    [[ $keep -eq 1 && ${status:-1} -eq 0 ]] || remove_tree
    rm -rf "$TMPDIR"
}
trap on_exit EXIT

if [[ $mode != kept ]]; then
    remove_tree
    archive_release "$suite"
    echo "bare_machine: $release_codename from $mirror, minbase with git"
    base=$(CHROOT_LOG=$top/mmdebstrap.log cached_chroot "$release_codename-bare.tar.zst" minbase --include=git,ca-certificates 2>>"$top/mmdebstrap.log") ||
        { tail -30 "$top/mmdebstrap.log"; exit 1; }
    mkdir -p "$tree"
    tar -C "$tree" -xf "$base"
    cp /etc/resolv.conf "$tree/etc/resolv.conf"
    git clone -q --no-hardlinks --no-checkout "$source_dir" "$tree/root/expsum"
    git -C "$tree/root/expsum" checkout -q --detach "$commit"
    if [[ -n ${CI_RELEASES:-} && -d $CI_RELEASES ]]; then
        cp -r "$CI_RELEASES" "$tree/root/releases"
    fi
elif [[ ! -d $tree/root/expsum ]]; then
    echo "bare_machine: no machine kept in $tree: a job before on it did not pass" >&2
    exit 1
fi
releases=
[[ ! -d $tree/root/releases ]] || releases=CI_RELEASES=/root/releases
processors=${CI_JOB_PROCESSORS:-1}
[[ $processors -ge 1 ]] || processors=1

# In the namespaces: the tree becomes / and this machine's root goes.  Its
# first process stays until CI has ended, since its end would kill every
# other; a signal to the job reaches CI itself, which is in the job's
# process group.
inside='
set -e
tree=$1 mode=$2 processors=$3 releases=$4
shift 4
mount --bind "$tree" "$tree"
mount -t proc proc "$tree/proc"
mount --rbind /dev "$tree/dev"
mount --rbind /sys "$tree/sys"
cd "$tree"
mkdir .old-root
pivot_root . .old-root
umount -l /.old-root
rmdir /.old-root
cd /root/expsum
trap : INT TERM
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root CI=true
             CI_PROCESSORS=$processors $releases)
case $mode in
install)
    # Then, as root too, the install step fails where apt cannot install a
    # package: in a tree of its own whose .ci/packages names one no archive has.
    env -i "${environment[@]}" bash -c "bash .ci/install && bash .ci/root_ids && echo \"bare_machine: the install step passed\" &&
        d=\$(mktemp -d) && mkdir \$d/.ci && cp .ci/install .ci/archive.sh \$d/.ci/ && echo no-such-package-of-expsum >\$d/.ci/packages &&
        ! bash \$d/.ci/install >\$d.log 2>&1 && tail -n 1 \$d.log" </dev/null & ;;
kept) env -i "${environment[@]}" CI_INSTALLED=1 bash .ci/run "$@" </dev/null & ;;
*) env -i "${environment[@]}" bash .ci/run "$@" </dev/null & ;;
esac
ci=$!
status=0
wait $ci || status=$?
while kill -0 $ci 2>/dev/null; do status=0; wait $ci || status=$?; done
exit $status
'
status=0
unshare --mount --propagation private --pid --fork bash -c "$inside" - "$tree" "$mode" "$processors" "$releases" "$@" \
    >"$top/$mode.log" 2>&1 ||
    status=$?
# The log's end: ctest's summary, and the output of a job that failed.
[[ $status -eq 0 ]] || echo "bare_machine: $mode on a fresh $suite failed (exit $status); the end of $top/$mode.log:"
grep '^ci: installed ' "$top/$mode.log" || true
tail -n "$([[ $status -eq 0 ]] && echo 12 || echo 150)" "$top/$mode.log"
exit $status
