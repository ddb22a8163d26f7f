#!/bin/bash
# SPDX-License-Identifier: MIT
# Debian unstable's jobs (HACKING.md lists them), one a call, with Debian's
# own tools, on the release tarball of COMMIT with packaging/debian as
# debian/; each reads in DIR what the jobs before it left there.
# Usage: .ci/debian_jobs.sh JOB COMMIT DIR [NATIVE_BUILD]
set -euo pipefail
if [[ $1 == --cross-inside ]]; then
    # In the cross chroot, as root, the cross Build-Depends of ARCH in it: the
    # package of /build/DSC built by nobody, its tests under qemu-user; to
    # /out its packages, log and tests.  Usage: --cross-inside ARCH DSC PROCESSORS
    mkdir -p /out && cd /build && dpkg-source -x "$3" src >/dev/null && chown -R nobody /build /out && cd src
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent \
        DEB_BUILD_OPTIONS="parallel=$4 crossbuildcanrunhostbinaries" \
        dpkg-buildpackage --host-arch="$2" --build-profiles=cross -us -uc -b >/out/build.log 2>&1 ||
        { tail -80 /out/build.log; exit 1; }
    ctest --test-dir "obj-$(dpkg-architecture -a"$2" -qDEB_HOST_GNU_TYPE)" -N >/out/tests
    mv /build/*.deb /out/
    exit
fi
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

# uploads DIR FILE...: the array uploads, mmdebstrap's hooks that upload each FILE to DIR.
uploads() {
    local dir=$1 file
    shift
    uploads=(--customize-hook="mkdir -p \"\$1$dir\"")
    for file; do
        uploads+=(--customize-hook="upload $(printf '%q' "$file") $dir/$(basename "$file")")
    done
}
# chroot_of LOG NAME VARIANT OPTIONS... -- HOOKS...: HOOKS in a throw-away chroot of a cached tarball.
chroot_of() {
    local log=$1.log name=$2 variant=$3 options=() chroot
    shift 3
    while [[ $1 != -- ]]; do options+=("$1"); shift; done
    shift
    : >"$log"
    chroot=$(CHROOT_LOG=$log cached_chroot "$codename-$name.tar.zst" "$variant" "${options[@]}" 2>>"$log") &&
        in_chroot "$chroot" "$@" >>"$log" 2>&1 || { grep -v '^I: ' "$log" | tail -80; return 1; }
}
# buildd ARCH: sbuild's chroot of ARCH, its package lists kept; minbase.
buildd() { CHROOT_LOG=/dev/stderr CHROOT_LISTS=keep cached_chroot "$codename-$1.tar" buildd --architectures="$1"; }
minbase() { CHROOT_LOG=/dev/stderr cached_chroot "$codename-$host_arch-minbase.tar.gz" minbase --architectures="$host_arch"; }
# one_file GLOB: the one file that GLOB matches.
one_file() {
    local files
    mapfile -t files < <(compgen -G "$1" || true)
    [[ ${#files[@]} -eq 1 ]] || { echo "debian: want one $1, found ${#files[@]}" >&2; return 1; }
    echo "${files[0]}"
}
changes() { one_file "$top/$1/expsum_*_$host_arch.changes"; }

# sbuild_in NAME SOURCE CHROOT SBUILD_OPTIONS...: $top/SOURCE's package built in $top/NAME.
sbuild_in() {
    local name=$1 dsc chroot=$3 status=0
    dsc=$(one_file "$top/$2/expsum_*.dsc")
    shift 3
    rm -rf "${top:?}/$name"
    mkdir -p "$top/$name"
    # sbuild runs some commands in the chroot as its caller, in the build user's group.
    [[ $(id -u) -eq 0 ]] || set -- --chroot-setup-commands="groupadd -f --system sbuild" \
        --chroot-setup-commands="useradd --system --gid sbuild --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin $(id -un)" \
        "$@"
    SBUILD_CONFIG=$source_dir/.ci/sbuild.conf sbuild --chroot-mode=unshare --chroot="$chroot" --dist=unstable --build-dir="$top/$name" \
        --no-run-lintian --no-run-piuparts --no-run-autopkgtest --no-apt-update --no-apt-upgrade --no-apt-distupgrade \
        "$@" "$dsc" >"$top/$name.sbuild.log" 2>&1 || status=$?
    cat "$top/$name"/*Z.build 2>/dev/null || true
    [[ $status -eq 0 ]] || { echo "debian: sbuild's own output:"; tail -40 "$top/$name.sbuild.log"; }
    return $status
}

case $job in
source)
    # dpkg-source keeps the modes it finds: 0644 and 0755, whatever the umask.
    umask 022
    rm -rf "$top/source" "$top/source-release" "$top/clone"
    mkdir -p "$top/source" "$top/source-release"
    git clone -q --shared --no-checkout "$source_dir" "$top/clone"
    git -C "$top/clone" checkout -q "$commit"
    version=$(basename "$(bash "$top/clone/packaging/tarball.sh" "$commit" "$top/source")" .tar.gz)
    version=${version#expsum-} upstream=${version%%+git*}
    git -C "$top/clone" tag -f "v$upstream" "$commit" >/dev/null
    bash "$top/clone/packaging/tarball.sh" --version "$upstream" "$commit" "$top/source-release" >/dev/null
    for tree in "$top/source/expsum-$version" "$top/source-release/expsum-$upstream"; do
        tar -xzf "$tree.tar.gz" -C "$(dirname "$tree")"
        cp "$tree.tar.gz" "$(dirname "$tree")/expsum_${tree##*/expsum-}.orig.tar.gz"
        cp -r "$tree/packaging/debian" "$tree/debian"
    done
    tree=$top/source/expsum-$version
    if [[ $version != "$upstream" ]]; then
        # The snapshot under its own version, dated as its commit, its entry
        # on top: no initial upload, whose tag the template's override is for.
        { printf 'expsum (%s-1) unstable; urgency=medium\n\n  * Snapshot %s.\n\n -- %s  %s\n\n' "$version" "$version" \
              "$(dpkg-parsechangelog -l "$tree/packaging/debian/changelog" -S Maintainer)" \
              "$(git -C "$source_dir" show -s --format=%cD "$commit")"
          cat "$tree/packaging/debian/changelog"; } >"$tree/debian/changelog"
        sed -i '/initial-upload-closes-no-bugs/d' "$tree/debian/expsum.lintian-overrides"
    fi
    for tree in "$tree" "$top/source-release/expsum-$upstream"; do (cd "$tree" && dpkg-source -b .); done
    ;;
build|build-release|i386)
    source=source arch=$host_arch
    [[ $job != build-release ]] || source=source-release
    [[ $job != i386 ]] || arch=i386
    chroot=$(buildd "$arch")
    # debian/rules clean, as the build user, leaves the tree as the source
    # package unpacks: diff's verdict.
    sbuild_in "$job" "$source" "$chroot" --source --arch="$arch" \
        --finished-build-commands="cd %SBUILD_PKGBUILD_DIR && runuser -u sbuild -- debian/rules clean && dpkg-source -x ../*.dsc /tmp/unpacked >/dev/null && diff -r --no-dereference -x .pc /tmp/unpacked . && echo 'debian: debian/rules clean restored the tree'"
    cp "$top/$source"/expsum_*.orig.tar.gz "$top/$job/"
    tests_ran "$(one_file "$top/$job/expsum_*_$arch-*Z.build")"
    package_files_are "$(one_file "$top/$job/expsum_*_$arch.deb")"
    ;;
lintian)
    # As nobody: any tag fails, pedantic ones and unused overrides too.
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
    uploads /logs "$(one_file "$top/build/expsum_*_$host_arch-*Z.build")"
    chroot_of "$top/blhc" blhc minbase --include=blhc -- "${uploads[@]}" \
        --customize-hook='chroot "$1" sh -c "blhc --version && blhc --all --debian --line-numbers /logs/*.build"'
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
    status=0
    # 0: every test ran and passed; 2, one skipped, fails too.
    autopkgtest -U "$(changes build)" -- unshare --release "$codename" --tarball "$(minbase)" \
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
    # A chroot of both architectures, kept with the cross compiler and the
    # cross profile's Build-Depends, which a hook writes from the source
    # package, so that it is made anew when they change.
    target=${job#cross-}
    triplet=$(dpkg-architecture -a"$target" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    dsc=$(one_file "$top/source/expsum_*.dsc")
    rm -rf "$top/$job"
    mkdir -p "$top/$job"
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/debian_jobs.sh"
    build_depends=$(sed -n '/^Build-Depends/,/^[^ ]/{/^Build-Depends/p;/^ /p}' "$dsc" | tr '\n' ' ')
    [[ $build_depends == Build-Depends:* && $build_depends != *"'"* ]] ||
        { echo "debian: no Build-Depends to write in a hook: '$build_depends'" >&2; exit 1; }
    chroot_of "$top/$job" "$job" buildd --architectures="$host_arch,$target" --include="g++-$triplet" \
        --customize-hook="printf '%s\\n' 'Source: expsum' '$build_depends' >\"\$1/build-depends.dsc\"" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --host-architecture=$target --build-profiles=cross /build-depends.dsc" \
        --customize-hook='rm "$1/build-depends.dsc"' \
        -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/debian_jobs.sh --cross-inside $target $(basename "$dsc") ${CTEST_PARALLEL_LEVEL:-1}" \
        --customize-hook="sync-out /out $(printf '%q' "$top/$job")"
    tests_of_native_build "$4" "$top/$job/tests"
    tests_ran "$top/$job/build.log" "$top/$job/tests"
    deb=$(one_file "$top/$job/expsum_*_$target.deb")
    built_for "$deb" "$target"
    package_files_are "$deb"
    ;;
reprotest)
    # As Salsa CI runs it on the .dsc, all varied but the file order, which
    # needs FUSE; its user comes from LOGNAME and USER, and its host name's
    # cleanup calls umount, which buildd leaves out.
    dsc=$(basename "$(one_file "$top/source/expsum_*.dsc")")
    uploads /build "$top"/source/expsum_*
    CHROOT_LISTS=keep chroot_of "$top/reprotest" reprotest buildd \
        --include=reprotest,faketime,locales-all,sudo,diffoscope-minimal,mount -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" sh -c 'cd /build && dpkg-source -x $dsc /tmp/src >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q /tmp/src >/dev/null && LOGNAME=root USER=root reprotest --verbosity=2 --vary=+all,-fileordering,user_group.available+=nobody:nogroup,domain_host.use_sudo=1 $dsc'"
    grep -E '^Reproduction' "$top/reprotest.log"
    ;;
*) echo "debian: no job $job" >&2; exit 2 ;;
esac
