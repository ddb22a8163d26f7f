# SPDX-License-Identifier: MIT
# For the jobs that use the archive, to source.  Run as a script,
#   bash .ci/archive.sh DIR SUITE...
# it fetches each SUITE's Release file, its signature checked by apt in a
# state of its own, into DIR/SUITE.InRelease, once a run, and prints the
# first one's architectures.  The archive is the main one of this
# machine's release, as apt names it, or EXPSUM_DEBIAN_MIRROR.

# A job inherits no descriptor but 0-2 (ctest keeps its log open in every
# test): mmdebstrap gives apt a hook on the lowest free one, which dash
# refuses from 10 up.
for fd in /proc/$$/fd/*; do
    fd=${fd##*/}
    [[ $fd -le 2 || $fd -eq 255 ]] || eval "exec $fd>&-" 2>/dev/null || true
done

# network LIMIT WHAT COMMAND...: COMMAND under a time limit, saying so,
# naming WHAT, when the limit ends it.
network() {
    local limit=$1 what=$2 status=0
    shift 2
    timeout --foreground --kill-after=30 "$limit" "$@" || status=$?
    [[ $status -ne 124 && $status -ne 137 ]] || echo "$(basename "$0"): $what: no answer within $limit s" >&2
    return $status
}

# debian_mirror: sets mirror, and mirror_hooks to mmdebstrap's hooks that
# put a mirror list that apt reads from a file into the chroot too.
debian_mirror() {
    local codename list
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=${EXPSUM_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
        awk -v release="$codename" '$1 == release { print $2; exit }')}
    [[ -n $mirror ]] || { echo "$(basename "$0"): apt names no archive for $codename; run apt-get update" >&2; return 1; }
    mirror_hooks=()
    if [[ $mirror == mirror+file:* ]]; then
        list=/${mirror#mirror+file:}
        list=/${list##/}
        mirror_hooks=(--customize-hook="mkdir -p \"\$1$(dirname "$list")\""
                      --customize-hook="upload $(printf '%q %q' "$list" "$list")")
    fi
}

# release SUITE: reads $CI_RELEASES/SUITE.InRelease into release_codename,
# release_digest (its sha256), release_sources (a chroot's sources.list
# line) and release_aptopts.  A Release file past its Valid-Until whose
# own Date is older than twice that window is a snapshot's, no longer
# refreshed: its chroots check no Valid-Until, saying so.
release() {
    local file=$CI_RELEASES/$1.InRelease now until date
    [[ -s $file ]] || { echo "$(basename "$0"): no $file: run .ci/run" >&2; return 1; }
    [[ -n ${mirror:-} ]] || debian_mirror || return 1
    field() { sed -n "s/^$1: //p" "$file" | head -1; }
    release_codename=$(field Codename)
    release_digest=$(sha256sum <"$file" | cut -d' ' -f1)
    release_sources=("deb $mirror $release_codename main")
    release_aptopts=()
    until=$(field Valid-Until) date=$(field Date) now=$(cat "${file%.InRelease}.read-at")
    [[ -n $until ]] || return 0
    until=$(date -d "$until" +%s) date=$(date -d "$date" +%s)
    if [[ $now -gt $until && $((now - date)) -gt $(((until - date) * 2)) ]]; then
        echo "$(basename "$0"): $release_codename's Release file of $(date -u -d "@$date" +%F) has expired: its chroots check no Valid-Until" >&2
        release_aptopts=(--aptopt='Acquire::Check-Valid-Until "false"')
    fi
}

# chroot_scratch: the tools' scratch directories (TMPDIR) in one of this
# script's own, removed at its end with whatever an interrupted tool left.
# Their namespaces' root, a subordinate id, must reach it.
chroot_scratch() {
    TMPDIR=$(mktemp -d)
    export TMPDIR
    chmod 755 "$TMPDIR"
    trap 'rm -rf "$TMPDIR"' EXIT
    # A signal ends the script once the command it runs has ended, so that
    # an interrupt waits for what the command cleans up.
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# cached_chroot FILE VARIANT MMDEBSTRAP_OPTIONS...: prints the path of the
# chroot tarball FILE in ~/.cache/sbuild, where sbuild looks, of the suite
# that release read: made where missing or made from another Release file
# or other options (FILE.release), else kept; under a lock, and replaced
# whole, so that two CIs share it.  CHROOT_LISTS=keep keeps its apt lists,
# for a job that installs more.  mmdebstrap's output goes to $CHROOT_LOG.
cached_chroot() {
    local file=${SBUILD_CACHE:-$HOME/.cache/sbuild}/$1 variant=$2 new made_from skip=()
    new=${file%%.tar*}.new.tar${file#*.tar}
    shift 2
    [[ ${CHROOT_LISTS:-} != keep ]] || skip=(--skip=cleanup/apt/lists)
    made_from="$release_digest ${release_aptopts[*]} $variant ${skip[*]} $*"
    # sbuild pipes a tarball into tar, which stops at the end-of-archive
    # marker: sbuild dies of SIGPIPE where mmdebstrap's padding follows it.
    [[ $file != *.tar ]] || made_from+=" ends-at-marker"
    mkdir -p "$(dirname "$file")"
    (
        trap 'rm -f "$new"; exit 130' INT
        trap 'rm -f "$new"; exit 143' TERM
        flock 9
        if [[ -s $file && $(cat "$file.release" 2>/dev/null) == "$made_from" ]]; then
            echo "$(basename "$0"): $(basename "$file") is of the Release file in force: kept" >&2
            exit 0
        fi
        echo "$(basename "$0"): making $(basename "$file")" >&2
        network 1800 "a chroot of $release_codename" mmdebstrap --mode=unshare --variant="$variant" "${skip[@]}" \
            "${mirror_hooks[@]}" "${release_aptopts[@]}" "$@" "$release_codename" "$new" "${release_sources[@]}" \
            9>&- >>"${CHROOT_LOG:-/dev/null}" 2>&1 || { rm -f "$new"; exit 1; }
        if [[ $file == *.tar ]]; then
            blocks=$(tar -tRf "$new" | sed -n 's/^block \([0-9]*\): \*\* Block of NULs \*\*$/\1/p' | head -1)
            [[ $blocks =~ ^[0-9]+$ ]] || { echo "no end-of-archive marker in $new" >&2; rm -f "$new"; exit 1; }
            truncate -s $(((blocks + 2) * 512)) "$new"
        fi
        mv "$new" "$file"
        echo "$made_from" >"$file.release"
    ) 9>"$file.lock" || return
    echo "$file"
}

# in_chroot TARBALL MMDEBSTRAP_OPTIONS...: a throw-away chroot unpacked
# from TARBALL, with the hooks of MMDEBSTRAP_OPTIONS run in it.
in_chroot() {
    local tarball=$1
    shift
    network 1800 "a chroot of $release_codename" mmdebstrap --mode=unshare --variant=custom \
        --skip=update,setup,cleanup --setup-hook="tar -C \"\$1\" --exclude='./dev/*' -xf $(printf '%q' "$tarball")" \
        "$@" "$release_codename" /dev/null
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    dir=$1
    shift
    debian_mirror
    mkdir -p "$dir"
    for suite; do
        apt=$(mktemp -d)
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
        : >"$apt/status"
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$apt/sources.list"
        network 120 "the Release file of $suite" apt-get -q -o Dir::State::Lists="$apt/lists" \
            -o Dir::State::status="$apt/status" -o Dir::Cache="$apt/cache" -o Dir::Etc::SourceList="$apt/sources.list" \
            -o Dir::Etc::SourceParts="$apt/parts" -o Debug::NoLocking=1 -o Acquire::Check-Valid-Until=false \
            -o Acquire::IndexTargets::deb::Packages::DefaultEnabled=false \
            -o Acquire::IndexTargets::deb::Translations::DefaultEnabled=false update >"$apt/update.log" 2>&1 ||
            { cat "$apt/update.log" >&2; exit 1; }
        cp "$(compgen -G "$apt/lists/*_dists_${suite}_InRelease" | head -1)" "$dir/$suite.InRelease"
        # Whether it has expired is decided once a run, whatever a job's clock says later.
        date +%s >"$dir/$suite.read-at"
        rm -rf "$apt"
    done
    sed -n 's/^Architectures: //p' "$dir/$1.InRelease"
fi
