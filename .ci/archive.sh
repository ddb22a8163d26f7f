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
    # .ci/run_job's timeout signals on an interrupt, and waits for COMMAND.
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

# archive_release SUITE [URI]: the archive's Release file of SUITE (unstable,
# testing, stable, oldstable or a code name), fetched and its signature
# checked by apt in a state of its own, once a run: where CI_RELEASES names
# a directory, the file is kept there as SUITE.InRelease (and
# CODENAME.InRelease), and taken from there when it is already there.  It
# sets release_digest (the file's sha256), release_suite,
# release_codename, release_number (the major of Version, empty where the
# suite has none), release_architectures, release_sources to the suite's
# line for a chroot's sources.list (URI, default the archive, where SUITE
# is), and release_aptopts to mmdebstrap's options for a chroot of it.  A
# Release file past its Valid-Until is taken only where its own Date is
# older than that window allows, i.e. the archive is a snapshot that is no
# longer refreshed: then apt in the chroot checks no Valid-Until, and the
# log says so.
archive_release() {
    local suite=$1 uri=${2:-} dir status=0 file field now until date
    [[ -n ${mirror:-} ]] || debian_mirror || return 1
    uri=${uri:-$mirror}
    dir=$(mktemp -d)
    file=${CI_RELEASES:+$CI_RELEASES/$suite.InRelease}
    if [[ -z $file || ! -s $file ]]; then
        mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/parts"
        : >"$dir/status"
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >"$dir/sources.list"
        network 120 "the Release file of $suite" apt-get -q -o Dir::State::Lists="$dir/lists" \
            -o Dir::State::status="$dir/status" -o Dir::Cache="$dir/cache" -o Dir::Etc::SourceList="$dir/sources.list" \
            -o Dir::Etc::SourceParts="$dir/parts" -o Debug::NoLocking=1 -o Acquire::Check-Valid-Until=false \
            -o Acquire::IndexTargets::deb::Packages::DefaultEnabled=false \
            -o Acquire::IndexTargets::deb::Translations::DefaultEnabled=false update >"$dir/update.log" 2>&1 || status=$?
        file=$(compgen -G "$dir/lists/*_dists_${suite}_InRelease" | head -1 || true)
        if [[ $status -ne 0 || -z $file ]]; then
            cat "$dir/update.log" >&2
            rm -rf "$dir"
            echo "$(basename "$0"): no signed Release file of $suite in $uri" >&2
            return 1
        fi
        if [[ -n ${CI_RELEASES:-} ]]; then
            keep_release "$suite" "$file" "$(date +%s)"
            file=$CI_RELEASES/$suite.InRelease
        fi
    fi
    field() { sed -n "s/^$1: //p" "$file" | head -1; }
    release_suite=$(field Suite)
    release_codename=$(field Codename)
    release_number=$(field Version)
    release_number=${release_number%%.*}
    release_architectures=$(field Architectures)
    release_digest=$(sha256sum <"$file" | cut -d' ' -f1)
    release_aptopts=()
    release_sources=("deb $uri $release_codename main")
    until=$(field Valid-Until)
    date=$(field Date)
    now=$(cat "${file%.InRelease}.read-at" 2>/dev/null || date +%s)
    if [[ -n ${CI_RELEASES:-} && $suite != "$release_codename" && ! -s $CI_RELEASES/$release_codename.InRelease ]]; then
        keep_release "$release_codename" "$file" "$now"
    fi
    rm -rf "$dir"
    unset -f field
    [[ -n $until ]] || return 0
    until=$(date -d "$until" +%s)
    date=$(date -d "$date" +%s)
    [[ $now -gt $until ]] || return 0
    if [[ $((now - date)) -gt $(( (until - date) * 2 )) ]]; then
        echo "$(basename "$0"): $release_codename's Release file, of $(date -u -d "@$date" +%F), was valid until $(date -u -d "@$until" +%F): the archive is a snapshot of that day; its chroots check no Valid-Until" >&2
        release_aptopts=(--aptopt='Acquire::Check-Valid-Until "false"')
    fi
}

# keep_release NAME FILE READ_AT: FILE kept in CI_RELEASES as
# NAME.InRelease, with the time it was first read (NAME.read-at), so that
# whether it has expired is decided once a run, whatever a job's clock says
# later; each put in place whole, so that a reader never sees half of one.
keep_release() {
    mkdir -p "$CI_RELEASES"
    echo "$3" >"$CI_RELEASES/.$1.read-at.$$" && mv "$CI_RELEASES/.$1.read-at.$$" "$CI_RELEASES/$1.read-at" &&
        cp "$2" "$CI_RELEASES/.$1.$$" && mv "$CI_RELEASES/.$1.$$" "$CI_RELEASES/$1.InRelease"
}

# release_overlay: the suites that a stable release's buildds have beside
# it, for a backport: CODENAME-updates and CODENAME-backports of the
# archive, CODENAME-security of its security archive (the archive's path
# with -security), each where the archive serves it.  Each is added to
# release_sources, its Release file's digest to release_digest; where one
# is a snapshot, its chroots check no Valid-Until.  The other release_
# variables stay the release's.
release_overlay() {
    local codename=$release_codename digest=$release_digest sources=("${release_sources[@]}")
    local aptopts=("${release_aptopts[@]}") number=$release_number suite=$release_suite
    local architectures=$release_architectures security=${mirror%/} overlay uri log
    security=${security%/debian}
    log=$(mktemp)
    [[ $security != "${mirror%/}" ]] && security=$security/debian-security/ || security=
    for overlay in updates backports security; do
        uri=$mirror
        if [[ $overlay == security ]]; then
            [[ -n $security ]] ||
                { echo "$(basename "$0"): $codename-security: no security archive known beside $mirror" >&2; continue; }
            uri=$security
        fi
        if ! archive_release "$codename-$overlay" "$uri" 2>"$log"; then
            grep -q ' 404 ' "$log" || { cat "$log" >&2; rm -f "$log"; return 1; }
            echo "$(basename "$0"): $uri serves no $codename-$overlay (404)" >&2
            continue
        fi
        sources+=("${release_sources[@]}")
        digest+=" $release_digest"
        [[ ${#release_aptopts[@]} -eq 0 ]] || aptopts=("${release_aptopts[@]}")
    done
    rm -f "$log"
    release_codename=$codename release_digest=$digest release_number=$number release_suite=$suite
    release_architectures=$architectures
    release_sources=("${sources[@]}")
    release_aptopts=("${aptopts[@]}")
    echo "$(basename "$0"): $codename's chroots have ${#release_sources[@]} suites: $(printf '%s; ' "${release_sources[@]}")" >&2
}

# tar_end ARCHIVE: ARCHIVE, a tar file, cut to end at its end-of-archive
# marker, the two zero blocks after its last member.  sbuild pipes a chroot
# tarball into tar, which stops reading at that marker: mmdebstrap's
# padding after it (7680 bytes of sid's) is left unread, and sbuild, still
# writing it, dies of SIGPIPE ("Received PIPE signal") whenever tar has
# ended first.
tar_end() {
    local blocks
    blocks=$(tar -tRf "$1" | sed -n 's/^block \([0-9]*\): \*\* Block of NULs \*\*$/\1/p' | head -1)
    [[ $blocks =~ ^[0-9]+$ ]] || { echo "$(basename "$0"): $1 has no end-of-archive marker" >&2; return 1; }
    truncate -s $(((blocks + 2) * 512)) "$1"
}

# cached_chroot FILE VARIANT MMDEBSTRAP_OPTIONS...: prints the path of the
# chroot tarball FILE (a name in the cache where sbuild looks, its ending
# mmdebstrap's format) of the suite that archive_release read, of VARIANT
# with MMDEBSTRAP_OPTIONS (the packages a job adds); made where missing or
# made from another Release file or other options (FILE.release), else
# kept, under a lock, and replaced whole, so that two CIs share it.  With
# CHROOT_LISTS=keep its apt lists stay (the Release file's), for a job that
# installs more.  mmdebstrap's output goes to $CHROOT_LOG (default
# /dev/null), which a caller reads for the reason of a failure.
cached_chroot() {
    local cache=${SBUILD_CACHE:-$HOME/.cache/sbuild} variant=$2 file new made_from status=0 skip=()
    file=$cache/$1
    # The new one's name ends as the file's, which gives mmdebstrap the format.
    new=${file%%.tar*}.new.tar${file#*.tar}
    shift 2
    [[ ${CHROOT_LISTS:-} != keep ]] || skip=(--skip=cleanup/apt/lists)
    made_from="$release_digest ${release_aptopts[*]} $variant ${skip[*]} $*"
    # sbuild's tarballs end at their end-of-archive marker (tar_end).
    [[ $file != *.tar ]] || made_from+=" ends-at-marker"
    mkdir -p "$cache"
    (
        # A subshell runs its parent's traps no more: an interrupted make
        # leaves no half tarball.
        trap 'rm -f "$new"; exit 130' INT
        trap 'rm -f "$new"; exit 143' TERM
        flock 9
        if [[ -s $file && $(cat "$file.release" 2>/dev/null) == "$made_from" ]]; then
            echo "$(basename "$0"): $(basename "$file") was made from $release_codename's Release file in force: kept" >&2
            exit 0
        fi
        echo "$(basename "$0"): making $(basename "$file") from $release_codename's Release file" >&2
        network 1800 "a chroot of $release_codename" mmdebstrap --mode=unshare --variant="$variant" "${skip[@]}" \
            "${mirror_hooks[@]}" "${release_aptopts[@]}" "$@" "$release_codename" \
            "$new" "${release_sources[@]}" 9>&- >>"${CHROOT_LOG:-/dev/null}" 2>&1 ||
            { rm -f "$new"; exit 1; }
        [[ $file != *.tar ]] || tar_end "$new" || { rm -f "$new"; exit 1; }
        mv "$new" "$file"
        echo "$made_from" >"$file.release"
    ) 9>"$file.lock" || status=$?
    [[ $status -eq 0 ]] || return $status
    echo "$file"
}

# in_chroot TARBALL MMDEBSTRAP_OPTIONS...: a throw-away chroot unpacked
# from TARBALL (cached_chroot's), with the hooks of MMDEBSTRAP_OPTIONS
# (--customize-hook=...) run in it; nothing is downloaded.
in_chroot() {
    local tarball=$1
    shift
    network 1800 "a chroot of $release_codename" mmdebstrap --mode=unshare --variant=custom \
        --skip=update,setup,cleanup --setup-hook="tar -C \"\$1\" --exclude='./dev/*' -xf $(printf '%q' "$tarball")" \
        "$@" "$release_codename" /dev/null
}
