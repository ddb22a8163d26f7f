#!/bin/bash
# SPDX-License-Identifier: MIT
# CI on a fresh minimal Debian SUITE, as a contributor's bare machine has
# it: mmdebstrap's minbase with git, apt's lists empty as images ship them,
# entered by pivot_root in mount and pid namespaces of its own (a chrooted
# process may not make the user namespaces that mmdebstrap, sbuild and
# autopkgtest make), holding nothing of this machine but a clone of COMMIT.
# There `CI=true bash .ci/run CTEST_ARGUMENTS...` runs as root: it installs
# what it needs and runs the jobs, with this run's Release files
# (CI_RELEASES) and the processors this job holds (CI_JOB_PROCESSORS); its
# verdict is this job's.  With --install-only, only the install step runs
# there (.ci/install, .ci/root_ids).  The tree is removed at the end.
# Needs root and mmdebstrap.
# Usage: .ci/bare_machine.sh COMMIT DIR SUITE --install-only | [CTEST_ARGUMENTS...]
set -euo pipefail
trap 'exit 130' INT
trap 'exit 143' TERM
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 3 ]] || { echo "usage: .ci/bare_machine.sh COMMIT DIR SUITE [CTEST_ARGUMENTS...]" >&2; exit 2; }
commit=$1 suite=$3
mkdir -p "$2"
top=$(cd "$2" && pwd)
shift 3
source "$source_dir/.ci/network.sh"
debian_mirror
tree=$top/machine
# The mounts live in the namespace alone, so the tree holds none here.
remove_tree() { [[ ! -e $tree ]] || rm -rf --one-file-system "$tree"; }
remove_tree
trap remove_tree EXIT

echo "bare_machine: $suite from $mirror, minbase with git"
network 900 "mmdebstrap $suite" mmdebstrap --mode=root --variant=minbase --include=git,ca-certificates \
    "${mirror_hooks[@]}" "$suite" "$tree" "deb $mirror $suite main" >"$top/mmdebstrap.log" 2>&1 ||
    { tail -30 "$top/mmdebstrap.log"; exit 1; }
if compgen -G "$tree/var/lib/apt/lists/*_Packages*" >/dev/null; then
    echo "bare_machine: the tree has apt lists, which a fresh image has not" >&2
    exit 1
fi
cp /etc/resolv.conf "$tree/etc/resolv.conf"
git clone -q --no-hardlinks --no-checkout "$source_dir" "$tree/root/expsum"
git -C "$tree/root/expsum" checkout -q --detach "$commit"
releases=
if [[ -n ${CI_RELEASES:-} && -d $CI_RELEASES ]]; then
    cp -r "$CI_RELEASES" "$tree/root/releases"
    releases=CI_RELEASES=/root/releases
fi
processors=${CI_JOB_PROCESSORS:-1}
[[ $processors -ge 1 ]] || processors=1

# In the namespaces: the tree becomes / and this machine's root goes.  Its
# first process stays until CI has ended, since its end would kill every
# other; a signal to the job reaches CI itself, which is in the job's
# process group.
inside='
set -e
tree=$1 processors=$2 releases=$3
shift 3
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
if [[ ${1:-} == --install-only ]]; then
    env -i "${environment[@]}" bash -c "bash .ci/install && bash .ci/root_ids && echo \"bare_machine: the install step passed\"" </dev/null &
else
    env -i "${environment[@]}" bash .ci/run "$@" </dev/null &
fi
ci=$!
status=0
wait $ci || status=$?
while kill -0 $ci 2>/dev/null; do status=0; wait $ci || status=$?; done
exit $status
'
status=0
unshare --mount --propagation private --pid --fork bash -c "$inside" - "$tree" "$processors" "$releases" "$@" \
    >"$top/ci.log" 2>&1 ||
    status=$?
# The verdict; on failure, the log's end, which holds the failed jobs' output too.
if [[ $status -eq 0 ]]; then
    sed -n '/^ci: each job/,$p; /^bare_machine: the install step passed/p; /^ci: installed /p' "$top/ci.log"
else
    echo "bare_machine: CI on a fresh $suite failed (exit $status); the end of $top/ci.log:"
    tail -150 "$top/ci.log"
fi
exit $status
