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
#                   binary packages; a backport's suffix is the chroot's
#                   VERSION_ID; debian/rules clean restores each path,
#                   its type, each file's size and checksum (as Salsa CI
#                   validates the cleanup in place of building twice);
#                   every test of the build's ctest run passed, none
#                   skipped but the architecture's allowed skips; the
#                   package holds exactly the program, man page, copyright
#                   and changelogs;
#   i386            the build for i386, natively (sbuild --arch=i386 in
#                   the chroot of i386), judged as build;
#   lintian         lintian of SUITE, --pedantic -I -E, on the source and
#                   binary packages, in a chroot of its own; no tag;
#   blhc            blhc of SUITE, in a chroot of its own, on the build log;
#   piuparts        install and purge, on the minbase chroot;
#   autopkgtest     debian/tests against the installed package, in the
#                   minbase chroot: every declared test, and only those,
#                   passes, each with its own checks run;
#   nocheck         a build with DEB_BUILD_OPTIONS=nocheck, without
#                   GoogleTest; its binary packages are build's, byte for byte;
#   cross           the package cross-built for arm64 (amd64 on arm64) by
#                   dpkg-buildpackage -a in a chroot of both architectures,
#                   its program an ELF file of that machine;
#   reprotest       reprotest of the source package in a chroot of SUITE,
#                   the tests run in both builds, the user and the host
#                   name varied too;
#   version         packaging/debian's upstream version is packaging/changelog's.
# The archive is the one this machine's apt uses, as apt reports it.  Needs
# root (or subordinate ids), sbuild, mmdebstrap, uidmap, piuparts,
# autopkgtest and devscripts.
# Usage: .ci/debian_test.sh JOB COMMIT DIR SUITE
#        .ci/debian_test.sh releases - - -
set -euo pipefail
# A signal ends this script once the command it runs has ended, so that
# an interrupt waits for what the command cleans up.
trap 'exit 130' INT
trap 'exit 143' TERM
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 4 ]] || { echo "usage: .ci/debian_test.sh JOB COMMIT DIR SUITE" >&2; exit 2; }
job=$1
commit=$2
mkdir -p "$3"
top=$(cd "$3" && pwd)
suite=$4
host_arch=$(dpkg --print-architecture)
source "$source_dir/.ci/network.sh"
chroot_scratch
source "$source_dir/.ci/package_checks.sh"
debian_mirror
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
    echo "debian_test: $suite is $codename${release_number:+ (Debian $release_number)} in $mirror"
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
# tarball VARIANT: the path of the chroot tarball of the suite (buildd,
# minbase, or i386, a buildd of i386).  Under CI a job takes only one it
# declares (its FIXTURES_REQUIRED or _SETUP, which CI passes as EXPSUM_NEEDS),
# so that a tarball cached by an earlier run cannot stand in for one this
# run did not make.
tarball() {
    local file
    case $1 in
    buildd) file=$cache/$codename-$host_arch.tar ;;
    minbase) file=$cache/$codename-$host_arch-minbase.tar.gz ;;
    i386) file=$cache/$codename-i386.tar ;;
    *) echo "debian_test: no chroot $1" >&2; return 2 ;;
    esac
    if [[ -v EXPSUM_NEEDS && " $EXPSUM_NEEDS " != *" ${codename}_$1 "* ]]; then
        echo "debian_test: this job uses $(basename "$file") but does not declare ${codename}_$1 (it declares: ${EXPSUM_NEEDS:-nothing})" >&2
        return 1
    fi
    echo "$file"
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
    [[ ${#files[@]} -eq 1 ]] || { echo "debian_test: want one $1, found ${#files[@]}" >&2; return 1; }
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
    cat "$top/$name"/*Z.build 2>/dev/null || tail -30 "$top/$name.sbuild.log"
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
        (cd "$tree" && DEBFULLNAME=${maintainer% <*} DEBEMAIL=${maintainer##*<} DEBEMAIL=${DEBEMAIL%>} \
            dch --force-bad-version --force-distribution --distribution "$to" \
            --newversion "$(dpkg-parsechangelog -S Version)~bpo$release_number+1" "Rebuild for $to.")
        # It is no initial upload, whose tag the example overrides, and an
        # older lintian knows none of the tags that unstable's overrides
        # for the backports' sake.
        sed -i '/initial-upload-closes-no-bugs/d' "$tree/debian/expsum.lintian-overrides"
        sed -i '/^# One packaging serves unstable and the backports/,/^$/d' "$tree/debian/source/lintian-overrides"
        (cd "$tree" && DEBFULLNAME=${maintainer% <*} DEBEMAIL=${maintainer##*<} DEBEMAIL=${DEBEMAIL%>} \
            dch --append "Drop the lintian overrides of unstable's newer tags.")
        # Dated by the commit, a second after it (the snapshot's entry has
        # the commit's own date), not by the clock: the same commit gives
        # the same backport.
        date=$(TZ=UTC date -R -d "@$(($(git -C "$source_dir" show -s --format=%ct "$commit") + 1))")
        sed -i "0,/^ -- .*  .*\$/s//$(sed 's/[&/\]/\\&/g' <<<" -- $maintainer  $date")/" "$tree/debian/changelog"
    fi
    cp "$tree/debian/changelog" "$top/source/debian-changelog"
    (cd "$tree" && dpkg-source -b .)
    echo "debian_test: $(basename "$(source_package)") for $codename, to $(dpkg-parsechangelog -l "$tree/debian/changelog" -S Distribution)"
    ;;
build|i386)
    sbuild --version | head -1
    since=()
    # A backport's .changes carries every entry of the changelog.
    [[ $(dpkg-parsechangelog -l "$top/source/debian-changelog" -S Version) == *~bpo* ]] && since=(--debbuildopt=-v0)
    if [[ $job == i386 ]]; then arch=i386 chroot=$(tarball i386); else arch=$host_arch chroot=$(tarball buildd); fi
    # Each path of the tree, its type, and each regular file's size and
    # checksum, before the build and after debian/rules clean, as the
    # build user, which sbuild builds as.
    list='find . -path ./.pc -prune -o -print0 | LC_ALL=C sort -z | xargs -0 stat -c "%%F %%N"; find . -path ./.pc -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 stat -c "%%s %%n"; find . -path ./.pc -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum'
    arch_options=()
    [[ $arch != "$host_arch" ]] && arch_options=(--arch="$arch")
    sbuild_in "$job" "$chroot" --source "${since[@]}" "${arch_options[@]}" \
        --starting-build-commands="cd %SBUILD_PKGBUILD_DIR && ($list) >../files-before" \
        --finished-build-commands="cd %SBUILD_PKGBUILD_DIR && echo \"debian_test: built by \$(stat -c %%U debian/expsum)\" && runuser -u sbuild -- debian/rules clean && ($list) >../files-after-clean && echo 'debian_test: the tree after debian/rules clean:' && diff ../files-before ../files-after-clean && echo \"debian_test: cleanup validated: each path, its type, each file's size and checksum as before the build, \$(grep -c . ../files-before) lines\""
    # The upload is whole with the upstream tarball, which a backport's
    # .changes leaves out.
    cp "$top"/source/expsum_*.orig.tar.gz "$top/$job/"
    log=$(one_file "$top/$job/expsum_*_$arch-*Z.build")
    deb=$(one_file "$top/$job/expsum_*_$arch.deb")
    tar -xOf "$chroot" ./usr/lib/os-release >"$top/$job.os-release"
    checks_of_build "$log" "$deb" "$top/source/expsum-"*/debian/control "$arch" &&
        backport_fits "$(dpkg-deb -f "$deb" Version)" "$top/$job.os-release"
    ;;
lintian)
    changes=$(changes)
    # A backport's .changes does not name the upstream tarball, which
    # its .dsc needs beside it.
    mapfile -t files < <(dcmd "$changes")
    uploads /packages "$changes" "${files[@]}" "$top"/source/expsum_*.orig.tar.gz "$source_dir/.ci/lintian_inside.sh"
    chroot_of "$top/lintian" lintian minbase --include=lintian -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /packages/lintian_inside.sh $(basename "$changes")"
    grep -E '^(lintian|Lintian v)' "$top/lintian.log"
    lintian_passed "$top/lintian.log" "$top/source/expsum-"*/debian/{source/lintian-overrides,expsum.lintian-overrides}
    ;;
blhc)
    # blhc of the suite, in a chroot of it, on the build log and, to show
    # it able to fail, on one without Debian's flags.
    printf '%s\n' 'dpkg-buildpackage: info: host architecture amd64' \
        '/usr/bin/c++ -g -O2 -c src/expsum.cpp -o expsum.o' '/usr/bin/c++ -g -O2 expsum.o -o expsum' >"$top/unhardened.build"
    rm -rf "$top/blhc"
    mkdir -p "$top/blhc"
    cp "$(build_log)" "$top/blhc/package.build"
    cp "$top/unhardened.build" "$top/blhc/unhardened.build"
    uploads /logs "$top/blhc/package.build" "$top/blhc/unhardened.build"
    chroot_of "$top/blhc" blhc minbase --include=blhc -- "${uploads[@]}" \
        --customize-hook='chroot "$1" sh -c "blhc --version; for log in /logs/*.build; do status=0; blhc --all --debian --line-numbers \$log >\$log.blhc 2>&1 || status=\$?; echo \$status >\$log.status; done"' \
        --customize-hook="sync-out /logs $(printf '%q' "$top/blhc")"
    grep -i '^blhc' "$top/blhc.log" || true
    if blhc_passed "$top/blhc/unhardened.build" 2>/dev/null; then
        echo "debian_test: blhc passed a build log without hardening flags"
        exit 1
    fi
    echo "debian_test: blhc fails a build log without hardening flags"
    blhc_passed "$top/blhc/package.build"
    ;;
piuparts)
    minbase=$(tarball minbase)
    piuparts --version 2>/dev/null | head -1 || true
    network 900 piuparts piuparts --basetgz="$minbase" --distribution="$codename" --mirror="$mirror main" \
        --warn-on-leftovers-after-purge "$(changes)" >"$top/piuparts.log" 2>&1 || { tail -60 "$top/piuparts.log"; exit 1; }
    piuparts_passed "$top/piuparts.log"
    ;;
autopkgtest)
    minbase=$(tarball minbase)
    echo "autopkgtest $(dpkg-query -W -f '${Version}' autopkgtest)"
    status=0
    network 900 autopkgtest autopkgtest -U "$(changes)" -- unshare --release "$codename" --tarball "$minbase" \
        >"$top/autopkgtest.log" 2>&1 || status=$?
    sed -n '/^installed-/p; /@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$top/autopkgtest.log"
    [[ $status -eq 0 ]] || { tail -60 "$top/autopkgtest.log"; exit 1; }
    autopkgtest_passed "$top/autopkgtest.log" "$top/source/expsum-"*/debian/tests/control
    ;;
nocheck)
    DEB_BUILD_OPTIONS=nocheck sbuild_in nocheck "$(tarball buildd)" --profiles=nocheck
    built_without_googletest "$(one_file "$top/nocheck/expsum_*_$host_arch-*Z.build")"
    # Build profiles must not change the binary packages.
    same_packages "$top/build" "$top/nocheck" && echo "debian_test: the nocheck build's packages are the build's, byte for byte"
    ;;
cross)
    # sbuild --host needs the resolver to see both architectures; Debian
    # 12's sbuild resolves with the machine's apt and cannot for Debian 13
    # ("libapt-pkg.so.6.0: cannot open shared object file"), so the cross
    # build is dpkg-buildpackage -a in a chroot of both architectures.
    target=arm64
    [[ $host_arch == arm64 ]] && target=amd64
    rm -rf "$top/cross"
    mkdir -p "$top/cross"
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/cross_build_inside.sh"
    CHROOT_LISTS=keep chroot_of "$top/cross" "cross-package-$target" buildd --architectures="$host_arch,$target" \
        --include="crossbuild-essential-$target" -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/cross_build_inside.sh $target $(basename "$(source_package)")" \
        --customize-hook="sync-out /out $(printf '%q' "$top/cross")"
    built_for "$(one_file "$top/cross/expsum_*_$target.deb")" "$target"
    ;;
reprotest)
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/reprotest_inside.sh"
    # reprotest's cleanup of the host name's variation calls umount, which
    # Debian 13's mmdebstrap leaves out of buildd (no Priority: required).
    CHROOT_LISTS=keep chroot_of "$top/reprotest" reprotest buildd \
        --include=reprotest,faketime,locales-all,sudo,diffoscope-minimal,mount -- "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/reprotest_inside.sh $(basename "$(source_package)")"
    grep -E '^reprotest |^INFO:reprotest:build "experiment-1"|^Reproduction|^No differences' "$top/reprotest.log"
    reprotest_ran_tests "$top/reprotest.log"
    bash "$source_dir/.ci/reprotest_varied.sh" "$top/reprotest.log" environment build_path kernel aslr \
        num_cpus time user_group domain_host home locales exec_path timezone umask
    ;;
version)
    git -C "$source_dir" show "$commit:packaging/debian/changelog" >"$top/debian-changelog"
    git -C "$source_dir" show "$commit:packaging/changelog" >"$top/changelog"
    packaging_version_is_upstream "$top/debian-changelog" "$top/changelog"
    ;;
*)
    echo "debian_test: no job $job" >&2
    exit 2
    ;;
esac
