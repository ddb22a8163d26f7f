#!/bin/bash
# SPDX-License-Identifier: MIT
# Debian's packaging jobs, one a call, with Debian's own tools, on the
# release tarball of COMMIT with packaging/debian as debian/, for the
# Debian SUITE of the archive (unstable, testing, stable or oldstable; its
# code name and number come from the archive's Release file): unstable
# and testing build the changelog's own entry, as uploaded to unstable;
# stable a backport's (~bpoN+1, to CODENAME-backports), as dch --bpo makes
# it.  The jobs of a
# suite share DIR (one per suite); each reads what the jobs before it left
# there, and judges what it made:
#   releases        prints SUITE CODENAME NUMBER for each suite of the
#                   archive, for CI's list of jobs (DIR and COMMIT unused);
#   chroot-buildd, chroot-minbase, chroot-i386
#                   the chroot tarball of SUITE (mmdebstrap: buildd for
#                   sbuild, minbase for piuparts and autopkgtest, buildd
#                   of i386 for the i386 build) in
#                   ~/.cache/sbuild, where sbuild looks; kept while the
#                   archive's Release file is the one it was made from;
#   source          the source package, from COMMIT's release tarball;
#   build           sbuild, as the chroot's user sbuild: the source and
#                   binary packages; debian/rules clean restores each
#                   path, its type, each file's size and checksum (as
#                   Salsa CI validates the cleanup in place of building
#                   twice); the build's tests ran; the package holds
#                   exactly the program, man page, copyright and changelogs;
#   i386            the build for i386, natively (sbuild --arch=i386 in
#                   the chroot of i386), judged as build;
#   lintian         lintian of SUITE, in a chroot of its own, on the
#                   source and binary packages, failing on a tag of any
#                   severity;
#   blhc            blhc of SUITE, in a chroot of its own, on the build log;
#   piuparts        install and purge, on the minbase chroot;
#   autopkgtest     debian/tests against the installed package, in the
#                   minbase chroot: every test beside the control file is
#                   declared, and each passes with its own checks run;
#   nocheck         a build with DEB_BUILD_OPTIONS=nocheck, without
#                   GoogleTest; its binary packages are build's, byte for byte;
#   cross-ARCH      the package cross-built for ARCH, another architecture
#                   of SUITE's Release file, by dpkg-buildpackage -a in a
#                   chroot of both architectures, its tests run under
#                   qemu-user, the same tests as the native build in
#                   EXPSUM_NATIVE_BUILD (ctest -N), its files the native
#                   package's, its program an ELF file of that machine; a
#                   skip (77) that names the file
#                   where the archive does not serve a package of ARCH
#                   that its index names;
#   architectures   prints the architectures of SUITE's Release file
#                   but this machine's and i386, which build natively;
#   reprotest       reprotest of the source package in a chroot of SUITE,
#                   the user and the host name varied too;
#   backport        a backport's package has unstable's control fields
#                   (EXPSUM_UNSTABLE_BUILD's), but those its entry changes;
#   version         packaging/debian's upstream version is packaging/changelog's.
# The archive is the one this machine's apt uses, as apt reports it.  Needs
# root (or subordinate ids), sbuild, mmdebstrap, uidmap,
# autopkgtest and devscripts.
# Usage: .ci/debian_jobs.sh JOB COMMIT DIR SUITE
#        .ci/debian_jobs.sh releases - - -
set -euo pipefail
# A signal ends this script once the command it runs has ended, so that
# an interrupt waits for what the command cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 4 ]] || { echo "usage: .ci/debian_jobs.sh JOB COMMIT DIR SUITE" >&2; exit 2; }
job=$1
commit=$2
mkdir -p "$3"
top=$(cd "$3" && pwd)
suite=$4
host_arch=$(dpkg --print-architecture)
source "$source_dir/.ci/archive.sh"
chroot_scratch
source "$source_dir/.ci/judgements.sh"
debian_mirror
if [[ $job == architectures ]]; then
    archive_release "$suite" 2>/dev/null
    tr ' ' '\n' <<<"$release_architectures" | grep -vx -e all -e "$host_arch" -e i386
    exit 0
fi
if [[ $job == releases ]]; then
    for suite in unstable testing stable oldstable; do
        archive_release "$suite" 2>/dev/null
        echo "$suite $release_codename ${release_number:--}"
    done
    exit 0
fi
codename=-
if [[ $suite != - ]]; then
    archive_release "$suite"
    codename=$release_codename
    # A backport is built with its release's overlay, as on the buildds.
    [[ $suite != stable ]] || release_overlay
    echo "debian: $suite is $codename${release_number:+ (Debian $release_number)} in $mirror"
fi

# uploads DIR FILE...: mmdebstrap's hooks that make DIR in the chroot and
# upload each FILE into it, as the array uploads.  The special hooks split
# their arguments as a shell does.
uploads() {
    local dir=$1 file
    shift
    uploads=(--customize-hook="mkdir \"\$1$dir\"")
    for file; do
        uploads+=(--customize-hook="upload $(printf '%q' "$file") $dir/$(basename "$file")")
    done
}
cache=${SBUILD_CACHE:-$HOME/.cache/sbuild}
# The release's lintian, and its debhelper, which a backport asks.
lintian_chroot=(minbase --include=lintian,debhelper)
# tarball VARIANT: the path of the chroot tarball of the suite (buildd,
# minbase, or i386, a buildd of i386).
tarball() {
    case $1 in
    buildd) echo "$cache/$codename-$host_arch.tar" ;;
    minbase) echo "$cache/$codename-$host_arch-minbase.tar.gz" ;;
    i386) echo "$cache/$codename-i386.tar" ;;
    *) echo "debian: no chroot $1" >&2; return 2 ;;
    esac
}
# chroot_of DIR NAME VARIANT OPTIONS... -- HOOKS...: a throw-away chroot
# of the suite, unpacked from its cached tarball NAME (cached_chroot: of
# VARIANT with OPTIONS), with the mmdebstrap hooks HOOKS run in it; the
# output in DIR.log.
chroot_of() {
    local log=$1.log name=$2 variant=$3 options=() chroot
    shift 3
    while [[ $1 != -- ]]; do options+=("$1"); shift; done
    shift
    : >"$log"
    chroot=$(CHROOT_LOG=$log cached_chroot "$codename-$name.tar.zst" "$variant" "${options[@]}" 2>>"$log") &&
        in_chroot "$chroot" "$@" >>"$log" 2>&1 ||
        { grep -v '^I: ' "$log" | tail -80; return 1; }
}
# The newest .changes, .build and binary package of a build in $top/NAME.
one_file() {
    local files
    mapfile -t files < <(compgen -G "$1" || true)
    [[ ${#files[@]} -eq 1 ]] || { echo "debian: want one $1, found ${#files[@]}" >&2; return 1; }
    echo "${files[0]}"
}
source_package() { one_file "$top/source/expsum_*.dsc"; }
build_log() { one_file "$top/build/expsum_*_$host_arch-*Z.build"; }
changes() { one_file "$top/build/expsum_*_$host_arch.changes"; }

# sbuild_in NAME CHROOT SBUILD_OPTIONS...: the source package built by
# sbuild in $top/NAME, in the tarball CHROOT (whose lists are those of the
# Release file in force: no update), for the suite its changelog names;
# the .build log is shown.
sbuild_in() {
    local name=$1 chroot=$2 dsc status=0
    shift 2
    [[ -n $chroot ]] || return 1
    dsc=$(source_package)
    rm -rf "${top:?}/$name"
    mkdir -p "$top/$name"
    # sbuild runs some of its own commands (du, dpkg) in the chroot as its
    # caller, who must be there, in the build user's group.
    [[ $(id -u) -eq 0 ]] || set -- --chroot-setup-commands="groupadd -f --system sbuild" \
        --chroot-setup-commands="useradd --system --gid sbuild --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin $(id -un)" \
        "$@"
    SBUILD_CONFIG=$source_dir/.ci/sbuild.conf network 1800 "sbuild $name" \
        sbuild --chroot-mode=unshare --chroot="$chroot" --dist="$(dpkg-parsechangelog -l "$top/source/debian-changelog" -S Distribution)" \
        --build-dir="$top/$name" --no-run-lintian --no-run-piuparts --no-run-autopkgtest \
        --no-apt-update --no-apt-upgrade --no-apt-distupgrade \
        "$@" "$dsc" >"$top/$name.sbuild.log" 2>&1 || status=$?
    cat "$top/$name"/*Z.build 2>/dev/null || true
    # What sbuild says of a session it could not make is not in the .build.
    [[ $status -eq 0 ]] || { echo "debian: sbuild's own output:"; tail -40 "$top/$name.sbuild.log"; }
    return $status
}

case $job in
chroot-buildd|chroot-minbase|chroot-i386)
    variant=${job#chroot-}
    file=$(tarball "$variant")
    architecture=$host_arch
    [[ $variant == i386 ]] && { variant=buildd; architecture=i386; }
    # A buildd chroot keeps its Release file's package lists, so that
    # sbuild need not fetch them again for each build.
    [[ $variant != buildd ]] || export CHROOT_LISTS=keep
    CHROOT_LOG=/dev/stderr cached_chroot "$(basename "$file")" "$variant" --architectures="$architecture" >/dev/null
    ;;
source)
    # Its files 0644 and 0755, as a maintainer's tree has them, whatever
    # the caller's umask: dpkg-source keeps the modes it finds.
    umask 022
    rm -rf "$top/source"
    mkdir -p "$top/source"
    tarball=$(bash "$source_dir/packaging/tarball.sh" "$commit" "$top/source")
    version=$(basename "$tarball" .tar.gz)
    version=${version#expsum-}
    cp "$tarball" "$top/source/expsum_$version.orig.tar.gz"
    tar -xzf "$tarball" -C "$top/source"
    tree=$top/source/expsum-$version
    cp -r "$tree/packaging/debian" "$tree/debian"
    if [[ $version == *+git* ]]; then
        # A snapshot is packaged under its own version, as Salsa CI does,
        # dated as its commit, so that a later entry (a backport's) is
        # newer; no initial upload then, whose tag the example overrides.
        { printf 'expsum (%s-1) %s; urgency=medium\n\n  * Snapshot %s.\n\n -- %s  %s\n\n' "$version" \
              "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Distribution)" "$version" \
              "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Maintainer)" \
              "$(git -C "$source_dir" show -s --format=%cD "$commit")"
          cat "$tree/debian/changelog"; } >"$tree/debian/changelog.new"
        mv "$tree/debian/changelog.new" "$tree/debian/changelog"
        sed -i '/initial-upload-closes-no-bugs/d' "$tree/debian/expsum.lintian-overrides"
    fi
    to=
    [[ $suite != stable ]] || to=$codename-backports
    if [[ -n $to ]]; then
        # A backport's entry, as dch --bpo makes it; this machine's dch
        # knows no release after its own, so the number is the archive's.
        maintainer=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Maintainer)
        email=${maintainer##*<}
        email=${email%>}
        (cd "$tree" && DEBFULLNAME=${maintainer% <*} DEBEMAIL=$email \
            dch --force-bad-version --force-distribution --distribution "$to" \
            --newversion "$(dpkg-parsechangelog -S Version)~bpo$release_number+1" "Rebuild for $to.")
        # No initial upload: the template's override goes.
        sed -i '/initial-upload-closes-no-bugs/d' "$tree/debian/expsum.lintian-overrides"
        # What the release's own tools know, a backporter lowers to: the
        # highest stable compat level of its debhelper, which its apt
        # installs, the newest policy that its lintian knows, the fields
        # that lintian recommends.
        : >"$top/source/tools.log"
        chroot=$(CHROOT_LOG=$top/source/tools.log cached_chroot "$codename-lintian.tar.zst" "${lintian_chroot[@]}") &&
            in_chroot "$chroot" --customize-hook='chroot "$1" dh_assistant supported-compat-levels' >>"$top/source/tools.log" 2>&1 ||
            { tail -40 "$top/source/tools.log"; exit 1; }
        compat=$(sed -n 's/.*"HIGHEST_STABLE_COMPAT_LEVEL" *: *\([0-9]*\).*/\1/p' "$top/source/tools.log")
        policy=$(tar -xOf "$chroot" ./usr/share/lintian/data/debian-policy/releases.json |
            grep -o '"version" *: *"[0-9.]*"' | grep -o '[0-9][0-9.]*' | sort -V | tail -1 | cut -d. -f1-3)
        [[ $compat =~ ^[0-9]+$ && $policy =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
            { echo "debian: $codename's debhelper or lintian names no compat level or policy ('$compat', '$policy')" >&2; exit 1; }
        control=$tree/debian/control
        packaged_compat=$(sed -n 's/.*debhelper-compat (= \([0-9]*\)).*/\1/p' "$control")
        packaged_policy=$(sed -n 's/^Standards-Version: //p' "$control")
        lowered=()
        if [[ $packaged_compat -gt $compat ]]; then
            sed -i "s/debhelper-compat (= $packaged_compat)/debhelper-compat (= $compat)/" "$control"
            lowered+=("Debhelper compat level $compat, the highest stable level of $codename's debhelper.")
        fi
        if dpkg --compare-versions "$packaged_policy" gt "$policy"; then
            sed -i "s/^Standards-Version: .*/Standards-Version: $policy/" "$control"
            lowered+=("Standards-Version $policy, the newest that $codename's lintian knows.")
        fi
        # An older lintian wants the Priority that newer tools take as read.
        if ! grep -q '^Priority:' "$control" &&
            ! tar -tf "$chroot" ./usr/share/lintian/tags/r/redundant-priority-optional-field.tag >/dev/null 2>&1; then
            sed -i '/^Section:/a Priority: optional' "$control"
            lowered+=("Priority: optional, which $codename's lintian recommends.")
        fi
        # An older lintian knows no format 5 watch file, which unstable's asks for.
        if grep -q '^Version: 5$' "$tree/debian/watch" &&
            ! tar -xOf "$chroot" ./usr/share/perl5/Lintian/Check/Debian/Watch.pm 2>/dev/null | grep -q Untrackable; then
            printf '%s\n' "# $codename's lintian knows no format 5 watch file." \
                'expsum source: missing-debian-watch-file-standard [debian/watch]' >>"$tree/debian/source/lintian-overrides"
            lowered+=("Override missing-debian-watch-file-standard: $codename's lintian knows no format 5 watch file.")
        fi
        for change in "${lowered[@]}"; do
            (cd "$tree" && DEBFULLNAME=${maintainer% <*} DEBEMAIL=$email \
                dch --append "$change")
        done
        # Dated by the commit, a second after it (the snapshot's entry has
        # the commit's own date), not by the clock: the same commit gives
        # the same backport.
        date=$(TZ=UTC date -R -d "@$(($(git -C "$source_dir" show -s --format=%ct "$commit") + 1))")
        sed -i "0,/^ -- .*  .*\$/s//$(sed 's/[&/\]/\\&/g' <<<" -- $maintainer  $date")/" "$tree/debian/changelog"
    fi
    cp "$tree/debian/changelog" "$top/source/debian-changelog"
    (cd "$tree" && dpkg-source -b .)
    echo "debian: $(basename "$(source_package)") for $codename, to $(dpkg-parsechangelog -l "$tree/debian/changelog" -S Distribution)"
    ;;
build|i386)
    sbuild --version | head -1
    since=()
    # A backport's .changes carries every entry of the changelog.
    [[ $(dpkg-parsechangelog -l "$top/source/debian-changelog" -S Version) == *~bpo* ]] && since=(--debbuildopt=-v0)
    if [[ $job == i386 ]]; then arch=i386 chroot=$(tarball i386); else arch=$host_arch chroot=$(tarball buildd); fi
    # Each path of the tree, its type, and each regular file's size and
    # checksum, before the build and after debian/rules clean, as the
    # build user, which sbuild builds as, into the log (cleanup_restored).
    list='find . -path ./.pc -prune -o -print0 | LC_ALL=C sort -z | xargs -0 stat -c "%%F %%N"; find . -path ./.pc -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 stat -c "%%s %%n"; find . -path ./.pc -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum'
    arch_options=()
    [[ $arch != "$host_arch" ]] && arch_options=(--arch="$arch")
    sbuild_in "$job" "$chroot" --source "${since[@]}" "${arch_options[@]}" \
        --starting-build-commands="cd %SBUILD_PKGBUILD_DIR && ($list) >../files-before" \
        --finished-build-commands="cd %SBUILD_PKGBUILD_DIR && runuser -u sbuild -- debian/rules clean && ($list) >../files-after-clean && echo 'debian: the tree before the build:' && cat ../files-before && echo 'debian: the tree after debian/rules clean:' && cat ../files-after-clean && echo 'debian: end of the trees'"
    # The upload is whole with the upstream tarball, which a backport's
    # .changes leaves out.
    cp "$top"/source/expsum_*.orig.tar.gz "$top/$job/"
    log=$(one_file "$top/$job/expsum_*_$arch-*Z.build")
    deb=$(one_file "$top/$job/expsum_*_$arch.deb")
    checks_of_build "$log" "$deb"
    ;;
lintian)
    changes=$(changes)
    # A backport's .changes does not name the upstream tarball, which
    # its .dsc needs beside it.
    mapfile -t files < <(dcmd "$changes")
    uploads /packages "$changes" "${files[@]}" "$top"/source/expsum_*.orig.tar.gz
    # lintian's verdict, as nobody: any tag fails, pedantic ones and unused
    # overrides too.
    chroot_of "$top/lintian" lintian "${lintian_chroot[@]}" -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" sh -c 'runuser -u nobody -- lintian --version &&
            runuser -u nobody -- lintian --pedantic -I -E --show-overrides --fail-on error,warning,info,pedantic /packages/$(basename "$changes")'" ||
        exit 1
    grep -E '^(Lintian v|[EWIPNXO]: expsum)' "$top/lintian.log" || true
    ;;
blhc)
    cp "$(build_log)" "$top/package.build"
    uploads /logs "$top/package.build"
    chroot_of "$top/blhc" blhc minbase --include=blhc -- "${uploads[@]}" \
        --customize-hook='chroot "$1" sh -c "blhc --version && blhc --all --debian --line-numbers /logs/package.build"' ||
        exit 1
    grep '^blhc' "$top/blhc.log"
    ;;
piuparts)
    # The release's piuparts, in a chroot of the release, on its minbase.
    changes=$(changes)
    mapfile -t files < <(dcmd "$changes")
    uploads /packages "$changes" "${files[@]}"
    extra=()
    for source in "${release_sources[@]:1}"; do extra+=("--extra-repo=$(printf '%q' "$source")"); done
    chroot_of "$top/piuparts" piuparts minbase --include=piuparts -- "${uploads[@]}" \
        --customize-hook="upload $(printf '%q' "$(tarball minbase)") /packages/base.tar.gz" \
        --customize-hook="chroot \"\$1\" sh -c 'piuparts --version && piuparts --basetgz=/packages/base.tar.gz \
            --distribution=$codename --mirror=\"$mirror main\" ${extra[*]} --warn-on-leftovers-after-purge \
            /packages/$(basename "$changes")'" || exit 1
    grep -E '^piuparts |INFO: PASS' "$top/piuparts.log"
    ;;
autopkgtest)
    minbase=$(tarball minbase)
    echo "autopkgtest $(dpkg-query -W -f '${Version}' autopkgtest)"
    status=0
    network 900 autopkgtest autopkgtest -U "$(changes)" -- unshare --release "$codename" --tarball "$minbase" \
        >"$top/autopkgtest.log" 2>&1 || status=$?
    sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$top/autopkgtest.log"
    # 0: every test ran and passed; 2, a skipped one, fails too.
    [[ $status -eq 0 ]] || { tail -60 "$top/autopkgtest.log"; echo "debian: autopkgtest exited $status"; exit 1; }
    autopkgtest_passed "$top/autopkgtest.log" "$top/source/expsum-"*/debian/tests/control
    ;;
nocheck)
    DEB_BUILD_OPTIONS=nocheck sbuild_in nocheck "$(tarball buildd)" --profiles=nocheck
    built_without_googletest "$(one_file "$top/nocheck/expsum_*_$host_arch-*Z.build")"
    # Build profiles must not change the binary packages.
    same_packages "$top/build" "$top/nocheck" && echo "debian: the nocheck build's packages are the build's, byte for byte"
    ;;
cross-*)
    # The package cross-built for another architecture of the release by
    # dpkg-buildpackage -a with the cross profile, its tests run under
    # qemu-user (debian/rules), in a chroot of both architectures: sbuild
    # --host needs a resolver that sees both, and Debian 12's sbuild
    # resolves with the machine's apt, which cannot for Debian 13.
    target=${job#cross-}
    native_build=$EXPSUM_NATIVE_BUILD
    grep -qw -- "$target" <<<"$release_architectures" ||
        { echo "debian: $codename's Release file names no $target: $release_architectures" >&2; exit 1; }
    triplet=$(dpkg-architecture -a"$target" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    # What the archive did not serve for this Release file, it will not
    # serve while the file is in force.
    unserved=$cache/$codename-cross-$target.unserved
    if missing=$(unserved_when "$unserved" "$release_digest"); then
        echo "ci: skipped: the archive's $codename index names ${missing}which it does not serve (404, when this Release file was first read)"
        exit 77
    fi
    rm -rf "$top/cross-$target"
    mkdir -p "$top/cross-$target"
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/cross_build_inside.sh"
    # The chroot, kept, holds the cross compiler and the Build-Depends of
    # the cross profile, as apt-get build-dep reads them from a stanza of
    # the source package's that the hook writes: the chroot is made anew
    # where they change, and only then.
    build_depends=$(sed -n '/^Build-Depends/,/^[^ ]/{/^Build-Depends/p;/^ /p}' "$(source_package)" | tr '\n' ' ')
    [[ $build_depends == Build-Depends:* && $build_depends != *"'"* ]] ||
        { echo "debian: no Build-Depends to write in a hook: '$build_depends'" >&2; exit 1; }
    status=0
    chroot_of "$top/cross-$target" "cross-$target" buildd --architectures="$host_arch,$target" --include="g++-$triplet" \
        --customize-hook="printf '%s\\n' 'Source: expsum' '$build_depends' >\"\$1/build-depends.dsc\"" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --host-architecture=$target --build-profiles=cross /build-depends.dsc" \
        --customize-hook='rm "$1/build-depends.dsc"' \
        -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/cross_build_inside.sh $target $(basename "$(source_package)") ${CTEST_PARALLEL_LEVEL:-1}" \
        --customize-hook="sync-out /out $(printf '%q' "$top/cross-$target")" || status=$?
    if [[ $status -ne 0 ]]; then
        # Where the archive's own index names a package of the target that
        # it does not serve, the release cannot be built here: a skip that
        # says which.
        if missing=$(unserved_packages "$status" "$top/cross-$target.log" "$target"); then
            missing="$(echo $missing) "
            printf '%s\n' "$release_digest" "$missing" >"$unserved.$$" && mv "$unserved.$$" "$unserved"
            echo "ci: skipped: the archive's $codename index names ${missing}which it does not serve (404)"
            exit 77
        fi
        exit 1
    fi
    log=$top/cross-$target/build.log
    grep -E '^(dpkg-buildpackage: info: host architecture|.*-- The CXX compiler identification|.*qemu)' "$log" | head -5 || true
    checks_of_cross_build "$log" "$top/cross-$target/tests" "$native_build" \
        "$(one_file "$top/cross-$target/expsum_*_$target.deb")" "$target"
    ;;
reprotest)
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/reprotest_inside.sh"
    # reprotest's cleanup of the host name's variation calls umount, which
    # Debian 13's mmdebstrap leaves out of buildd (no Priority: required).
    CHROOT_LISTS=keep chroot_of "$top/reprotest" reprotest buildd \
        --include=reprotest,faketime,locales-all,sudo,diffoscope-minimal,mount -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/reprotest_inside.sh $(basename "$(source_package)")"
    grep -E '^reprotest |^Reproduction' "$top/reprotest.log"
    # The file order needs FUSE, which the chroot lacks: the host job
    # reprotest varies it.
    reprotest_varies_all_but "$top/reprotest.log" fileordering
    ;;
backport)
    same_control_fields "$(one_file "$EXPSUM_UNSTABLE_BUILD/expsum_*_$host_arch.deb")" \
        "$(one_file "$top/build/expsum_*_$host_arch.deb")" "${backport_changes[@]}"
    ;;
version)
    packaging_version_is_upstream "$source_dir" "$commit"
    ;;
*)
    echo "debian: no job $job" >&2
    exit 2
    ;;
esac
