# SPDX-License-Identifier: MIT
# For the scripts that download, to source: network LIMIT WHAT COMMAND...
# runs COMMAND under a time limit of LIMIT seconds, and says so, naming
# WHAT, when the limit ends it (status 124); debian_mirror names the
# archive that the chroots come from; chroot_scratch gives the chroots'
# tools a scratch directory.
network() {
    local limit=$1 what=$2 status=0
    shift 2
    # In the foreground, timeout stays in the job's process group, which
    # .ci/job's timeout signals on an interrupt, and waits for COMMAND.
    timeout --foreground --kill-after=30 "$limit" "$@" || status=$?
    if [[ $status -eq 124 || $status -eq 137 ]]; then
        echo "$(basename "$0"): $what: no answer within $limit s, stopped" >&2
    fi
    return $status
}

# debian_mirror: the main archive of this machine's release, as apt names
# it (any URI apt takes, mirror+file: too), or EXPSUM_DEBIAN_MIRROR where
# set; it sets mirror, and mirror_hooks to mmdebstrap's hooks that put a
# mirror list that apt reads from a file into the chroot too.
debian_mirror() {
    local codename list
    mirror=${EXPSUM_DEBIAN_MIRROR:-}
    if [[ -z $mirror ]]; then
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
            awk -v release="$codename" '$1 == release { print $2; exit }')
    fi
    [[ -n $mirror ]] || { echo "$(basename "$0"): apt names no archive for $codename; run apt-get update" >&2; return 1; }
    mirror_hooks=()
    if [[ $mirror == mirror+file:* ]]; then
        list=${mirror#mirror+file:}
        list=/${list##/}
        # The special hooks split their arguments as a shell does.
        mirror_hooks=(--customize-hook="mkdir -p \"\$1$(dirname "$list")\""
                      --customize-hook="upload $(printf '%q %q' "$list" "$list")")
    fi
}

# chroot_scratch: the tools' scratch directories (TMPDIR) go in one of this
# script's own, removed at its end with whatever an interrupted tool left
# there.  Their namespaces' root, a subordinate id, must reach it.
chroot_scratch() {
    TMPDIR=$(mktemp -d)
    export TMPDIR
    chmod 755 "$TMPDIR"
    trap 'rm -rf "$TMPDIR"' EXIT
}
