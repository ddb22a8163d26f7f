# SPDX-License-Identifier: MIT
# For the jobs that use the archive (this machine's, as apt names it, or
# EXPSUM_DEBIAN_MIRROR), to source.  Run as `bash .ci/archive.sh DIR
# SUITE...`, it fetches each SUITE's Release file, its signature checked,
# into DIR/SUITE.InRelease and prints the first one's architectures.

# No descriptor but 0-2 (ctest keeps its log open in every test):
# mmdebstrap gives apt a hook on the lowest free one, which dash refuses from 10 up.
for fd in /proc/$$/fd/*; do
    fd=${fd##*/}
    [[ $fd -le 2 || $fd -eq 255 ]] || eval "exec $fd>&-" 2>/dev/null || true
done

debian_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=${EXPSUM_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
        awk -v release="$codename" '$1 == release { print $2; exit }')}
    [[ $mirror =~ ^(https?|file): ]] ||
        { echo "$(basename "$0"): apt names no http or file archive for $codename ('$mirror'): set EXPSUM_DEBIAN_MIRROR" >&2; return 1; }
}

# release SUITE: reads $CI_RELEASES/SUITE.InRelease into release_codename,
# release_digest, release_sources (a chroot's sources.list line) and
# release_aptopts.  A Release file past its Valid-Until whose own Date is
# older than twice that window is a snapshot's, no longer refreshed: its
# chroots check no Valid-Until, saying so.
release() {
    local file=$CI_RELEASES/$1.InRelease now until date
    [[ -s $file ]] || { echo "$(basename "$0"): no $file: run .ci/run" >&2; return 1; }
    [[ -n ${mirror:-} ]] || debian_mirror || return 1
    field() { sed -n "s/^$1: //p" "$file" | head -1; }
    release_codename=$(field Codename) release_digest=$(sha256sum <"$file" | cut -d' ' -f1)
    release_sources=("deb $mirror $release_codename main") release_aptopts=()
    until=$(field Valid-Until) date=$(field Date) now=$(cat "${file%.InRelease}.read-at")
    [[ -n $until ]] || return 0
    until=$(date -d "$until" +%s) date=$(date -d "$date" +%s)
    if [[ $now -gt $until && $((now - date)) -gt $(((until - date) * 2)) ]]; then
        echo "$(basename "$0"): $release_codename's Release file of $(date -u -d "@$date" +%F) has expired: its chroots check no Valid-Until" >&2
        release_aptopts=(--aptopt='Acquire::Check-Valid-Until "false"')
    fi
}

# chroot_scratch: the tools' scratch directories (TMPDIR), which their
# namespaces' root can reach, removed at the end, an interrupted tool's too.
chroot_scratch() {
    export TMPDIR
    TMPDIR=$(mktemp -d) && chmod 755 "$TMPDIR"
    trap 'rm -rf "$TMPDIR"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# cached_chroot FILE VARIANT MMDEBSTRAP_OPTIONS...: the path of the chroot
# tarball FILE in ~/.cache/sbuild, where sbuild looks, kept while made
# from this Release file and these options (FILE.release), else made under
# a lock, so that two CIs share it.  CHROOT_LISTS=keep keeps its apt lists.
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
        [[ ! -s $file || $(cat "$file.release" 2>/dev/null) != "$made_from" ]] || exit 0
        echo "$(basename "$0"): making $(basename "$file")" >&2
        mmdebstrap --mode=unshare --variant="$variant" "${skip[@]}" "${release_aptopts[@]}" "$@" "$release_codename" \
            "$new" "${release_sources[@]}" 9>&- >>"${CHROOT_LOG:-/dev/null}" 2>&1 || { rm -f "$new"; exit 1; }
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

# in_chroot TARBALL MMDEBSTRAP_OPTIONS...: their hooks in a throw-away chroot of TARBALL.
in_chroot() {
    local tarball=$1
    shift
    mmdebstrap --mode=unshare --variant=custom \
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
        { /usr/lib/apt/apt-helper download-file \
              "${mirror%/}/dists/$suite/InRelease" "$dir/$suite.InRelease" &&
              gpgv --keyring /usr/share/keyrings/debian-archive-keyring.gpg "$dir/$suite.InRelease"; } >"$dir/$suite.log" 2>&1 ||
            { cat "$dir/$suite.log" >&2; exit 1; }
        # Whether it has expired is decided once a run, whatever a job's clock says later.
        date +%s >"$dir/$suite.read-at"
    done
    sed -n 's/^Architectures: //p' "$dir/$1.InRelease"
fi
