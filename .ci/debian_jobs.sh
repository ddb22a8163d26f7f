#!/bin/bash
# SPDX-License-Identifier: MIT
# Debian unstable's jobs, one a call, with Debian's own tools, on the
# release tarball of COMMIT with packaging/debian as debian/, in chroots
# from tarballs kept in ~/.cache/sbuild (.ci/archive.sh).  The jobs share
# DIR; each reads what the jobs before it left there.  HACKING.md lists
# them and what decides each.
# Usage: .ci/debian_jobs.sh JOB COMMIT DIR [NATIVE_BUILD]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
job=$1 commit=$2
mkdir -p "$3"
top=$(cd "$3" && pwd)
host_arch=$(dpkg --print-architecture)
source "$source_dir/.ci/archive.sh"
source "$source_dir/.ci/judgements.sh"
chroot_scratch
release unstable
codename=$release_codename
cache=${SBUILD_CACHE:-$HOME/.cache/sbuild}

# uploads DIR FILE...: mmdebstrap's hooks, as the array uploads, that make
# DIR in the chroot and upload each FILE into it.
uploads() {
    local dir=$1 file
    shift
    uploads=(--customize-hook="mkdir -p \"\$1$dir\"")
    for file; do
        uploads+=(--customize-hook="upload $(printf '%q' "$file") $dir/$(basename "$file")")
    done
}
# chroot_of LOG NAME VARIANT OPTIONS... -- HOOKS...: a throw-away chroot
# of the cached tarball NAME (of VARIANT with OPTIONS), HOOKS run in it.
chroot_of() {
    local log=$1.log name=$2 variant=$3 options=() chroot
    shift 3
    while [[ $1 != -- ]]; do options+=("$1"); shift; done
    shift
    : >"$log"
    chroot=$(CHROOT_LOG=$log cached_chroot "$codename-$name.tar.zst" "$variant" "${options[@]}" 2>>"$log") &&
        in_chroot "$chroot" "$@" >>"$log" 2>&1 || { grep -v '^I: ' "$log" | tail -80; return 1; }
}
# buildd ARCH: the sbuild chroot of ARCH, its package lists kept.
buildd() { CHROOT_LOG=/dev/stderr CHROOT_LISTS=keep cached_chroot "$codename-$1.tar" buildd --architectures="$1"; }
minbase() { CHROOT_LOG=/dev/stderr cached_chroot "$codename-$host_arch-minbase.tar.gz" minbase --architectures="$host_arch"; }
one_file() {
    local files
    mapfile -t files < <(compgen -G "$1" || true)
    [[ ${#files[@]} -eq 1 ]] || { echo "debian: want one $1, found ${#files[@]}" >&2; return 1; }
    echo "${files[0]}"
}
changes() { one_file "$top/$1/expsum_*_$host_arch.changes"; }

# sbuild_in NAME SOURCE CHROOT SBUILD_OPTIONS...: the source package of
# $top/SOURCE built by sbuild in $top/NAME; the .build log is shown.
sbuild_in() {
    local name=$1 dsc chroot=$3 status=0
    dsc=$(one_file "$top/$2/expsum_*.dsc")
    shift 3
    rm -rf "${top:?}/$name"
    mkdir -p "$top/$name"
    # sbuild runs some of its commands in the chroot as its caller, who
    # must be there, in the build user's group.
    [[ $(id -u) -eq 0 ]] || set -- --chroot-setup-commands="groupadd -f --system sbuild" \
        --chroot-setup-commands="useradd --system --gid sbuild --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin $(id -un)" \
        "$@"
    SBUILD_CONFIG=$source_dir/.ci/sbuild.conf network 1800 "sbuild $name" \
        sbuild --chroot-mode=unshare --chroot="$chroot" --dist=unstable --build-dir="$top/$name" \
        --no-run-lintian --no-run-piuparts --no-run-autopkgtest --no-apt-update --no-apt-upgrade --no-apt-distupgrade \
        "$@" "$dsc" >"$top/$name.sbuild.log" 2>&1 || status=$?
    cat "$top/$name"/*Z.build 2>/dev/null || true
    [[ $status -eq 0 ]] || { echo "debian: sbuild's own output:"; tail -40 "$top/$name.sbuild.log"; }
    return $status
}

case $job in
source)
    # Its files 0644 and 0755, whatever the caller's umask: dpkg-source
    # keeps the modes it finds.
    umask 022
    rm -rf "$top/source" "$top/source-release" "$top/clone"
    mkdir -p "$top/source" "$top/source-release"
    git clone -q --shared --no-checkout "$source_dir" "$top/clone"
    git -C "$top/clone" checkout -q "$commit"
    tarball=$(bash "$top/clone/packaging/tarball.sh" "$commit" "$top/source")
    version=$(basename "$tarball" .tar.gz)
    version=${version#expsum-}
    upstream=${version%%+git*}
    git -C "$top/clone" tag "v$upstream" "$commit"
    release_tarball=$(bash "$top/clone/packaging/tarball.sh" --version "$upstream" "$commit" "$top/source-release")
    for tarball in "$tarball" "$release_tarball"; do
        dir=$(dirname "$tarball")
        name=$(basename "$tarball" .tar.gz)
        cp "$tarball" "$dir/expsum_${name#expsum-}.orig.tar.gz"
        tar -xzf "$tarball" -C "$dir"
    done
    for tree in "$top/source/expsum-$version" "$top/source-release/expsum-$upstream"; do
        cp -r "$tree/packaging/debian" "$tree/debian"
    done
    tree=$top/source/expsum-$version
    # The snapshot under its own version, dated as its commit, its entry
    # on top: an upload that is not the initial one, whose tag the
    # template's override is for.
    { printf 'expsum (%s-1) unstable; urgency=medium\n\n  * Snapshot %s.\n\n -- %s  %s\n\n' "$version" "$version" \
          "$(dpkg-parsechangelog -l "$tree/packaging/debian/changelog" -S Maintainer)" "$(git -C "$source_dir" show -s --format=%cD "$commit")"
      cat "$tree/packaging/debian/changelog"; } >"$tree/debian/changelog"
    sed -i '/initial-upload-closes-no-bugs/d' "$tree/debian/expsum.lintian-overrides"
    (cd "$tree" && dpkg-source -b .)
    (cd "$top/source-release/expsum-$upstream" && dpkg-source -b .)
    ;;
build|build-release|i386)
    sbuild --version | head -1
    source=source arch=$host_arch
    [[ $job != build-release ]] || source=source-release
    [[ $job != i386 ]] || arch=i386
    chroot=$(buildd "$arch")
    # Each path with its type, and each file's checksum, before the build
    # and after debian/rules clean as the build user (cleanup_restored).
    list='find . -path ./.pc -prune -o -printf "%%y %%p %%l\\n" | LC_ALL=C sort; find . -path ./.pc -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum'
    sbuild_in "$job" "$source" "$chroot" --source --arch="$arch" \
        --starting-build-commands="cd %SBUILD_PKGBUILD_DIR && ($list) >../files-before" \
        --finished-build-commands="cd %SBUILD_PKGBUILD_DIR && runuser -u sbuild -- debian/rules clean && ($list) >../files-after-clean && echo 'debian: the tree before the build:' && cat ../files-before && echo 'debian: the tree after debian/rules clean:' && cat ../files-after-clean && echo 'debian: end of the trees'"
    cp "$top/$source"/expsum_*.orig.tar.gz "$top/$job/"
    checks_of_build "$(one_file "$top/$job/expsum_*_$arch-*Z.build")" "$(one_file "$top/$job/expsum_*_$arch.deb")"
    ;;
lintian)
    # The release's lintian, as nobody: any tag fails, pedantic ones and
    # unused overrides too.
    hooks=()
    for build in build build-release; do
        mapfile -t files < <(dcmd "$(changes $build)")
        uploads "/$build" "${files[@]}"
        hooks+=("${uploads[@]}" --customize-hook="chroot \"\$1\" runuser -u nobody -- lintian --pedantic -I -E --show-overrides --fail-on error,warning,info,pedantic /$build/$(basename "$(changes $build)")")
    done
    chroot_of "$top/lintian" lintian minbase --include=lintian -- \
        --customize-hook='chroot "$1" lintian --version' "${hooks[@]}"
    grep -E '^(Lintian v|[EWIPNXO]: expsum)' "$top/lintian.log" || true
    ;;
blhc)
    cp "$(one_file "$top/build/expsum_*_$host_arch-*Z.build")" "$top/package.build"
    uploads /logs "$top/package.build"
    chroot_of "$top/blhc" blhc minbase --include=blhc -- "${uploads[@]}" \
        --customize-hook='chroot "$1" sh -c "blhc --version && blhc --all --debian --line-numbers /logs/package.build"'
    grep '^blhc' "$top/blhc.log"
    ;;
piuparts)
    mapfile -t files < <(dcmd "$(changes build)")
    uploads /packages "${files[@]}"
    chroot_of "$top/piuparts" piuparts minbase --include=piuparts -- "${uploads[@]}" \
        --customize-hook="upload $(printf '%q' "$(minbase)") /packages/base.tar.gz" \
        --customize-hook="chroot \"\$1\" sh -c 'piuparts --version && piuparts --basetgz=/packages/base.tar.gz \
            --distribution=$codename --mirror=\"$mirror main\" --warn-on-leftovers-after-purge \
            /packages/$(basename "$(changes build)")'"
    grep -E '^piuparts |INFO: PASS' "$top/piuparts.log"
    ;;
autopkgtest)
    echo "autopkgtest $(dpkg-query -W -f '${Version}' autopkgtest)"
    status=0
    # 0: every test ran and passed; 2, one skipped, fails too.
    network 900 autopkgtest autopkgtest -U "$(changes build)" -- unshare --release "$codename" --tarball "$(minbase)" \
        >"$top/autopkgtest.log" 2>&1 || status=$?
    sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$top/autopkgtest.log"
    [[ $status -eq 0 ]] || { tail -60 "$top/autopkgtest.log"; echo "debian: autopkgtest exited $status"; exit 1; }
    autopkgtest_passed "$top/autopkgtest.log" "$top/source/expsum-"*/debian/tests/control
    ;;
nocheck)
    DEB_BUILD_OPTIONS=nocheck sbuild_in nocheck source "$(buildd "$host_arch")" --profiles=nocheck
    built_without_googletest "$(one_file "$top/nocheck/expsum_*_$host_arch-*Z.build")"
    # Build profiles must not change the binary packages.
    diff <(cd "$top/build" && ls -- *.deb) <(cd "$top/nocheck" && ls -- *.deb)
    for deb in "$top"/build/*.deb; do
        diffoscope --text - "$deb" "$top/nocheck/$(basename "$deb")"
    done
    echo "debian: the nocheck build's packages are the build's, byte for byte"
    ;;
cross-*)
    # dpkg-buildpackage -a in a chroot of both architectures, whose apt
    # resolves for both; the chroot, kept, holds the cross compiler and
    # the Build-Depends of the cross profile, which a hook writes from the
    # source package, so that it is made anew when they change.
    target=${job#cross-}
    triplet=$(dpkg-architecture -a"$target" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    dsc=$(one_file "$top/source/expsum_*.dsc")
    rm -rf "$top/$job"
    mkdir -p "$top/$job"
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/cross_build_inside.sh"
    build_depends=$(sed -n '/^Build-Depends/,/^[^ ]/{/^Build-Depends/p;/^ /p}' "$dsc" | tr '\n' ' ')
    [[ $build_depends == Build-Depends:* && $build_depends != *"'"* ]] ||
        { echo "debian: no Build-Depends to write in a hook: '$build_depends'" >&2; exit 1; }
    chroot_of "$top/$job" "$job" buildd --architectures="$host_arch,$target" --include="g++-$triplet" \
        --customize-hook="printf '%s\\n' 'Source: expsum' '$build_depends' >\"\$1/build-depends.dsc\"" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --host-architecture=$target --build-profiles=cross /build-depends.dsc" \
        --customize-hook='rm "$1/build-depends.dsc"' \
        -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/cross_build_inside.sh $target $(basename "$dsc") ${CTEST_PARALLEL_LEVEL:-1}" \
        --customize-hook="sync-out /out $(printf '%q' "$top/$job")"
    log=$top/$job/build.log
    grep -E '^(dpkg-buildpackage: info: host architecture|.*-- The CXX compiler identification)' "$log" | head -3 || true
    checks_of_cross_build "$log" "$top/$job/tests" "$4" "$(one_file "$top/$job/expsum_*_$target.deb")" "$target"
    ;;
reprotest)
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/reprotest_inside.sh"
    # reprotest's cleanup of the host name's variation calls umount, which
    # Debian 13's mmdebstrap leaves out of buildd.
    CHROOT_LISTS=keep chroot_of "$top/reprotest" reprotest buildd \
        --include=reprotest,faketime,locales-all,sudo,diffoscope-minimal,mount -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/reprotest_inside.sh $(basename "$(one_file "$top/source/expsum_*.dsc")")"
    grep -E '^reprotest |^Reproduction' "$top/reprotest.log"
    ;;
*)
    echo "debian: no job $job" >&2
    exit 2
    ;;
esac
