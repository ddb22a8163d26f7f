#!/bin/bash
# SPDX-License-Identifier: MIT
# Debian's packaging jobs, one a call, with Debian's own tools, on the
# release tarball of COMMIT with packaging/debian as debian/, for Debian
# SUITE (bookworm gets a backport's changelog entry, as dch --bpo writes
# it).  The jobs of a suite share DIR (one per suite); each reads what the
# jobs before it left there, and judges what it made:
#   chroot-buildd, chroot-minbase
#                   the chroot tarball of SUITE (mmdebstrap: buildd for
#                   sbuild, minbase for piuparts and autopkgtest) in
#                   ~/.cache/sbuild, where sbuild looks; made where missing
#                   or older than a day, else kept, since every job brings
#                   it up to date with apt;
#   source          the source package, from COMMIT's release tarball;
#   build           sbuild, as the chroot's user sbuild: the source and
#                   binary packages; debian/rules clean restores the tree
#                   (the files listed before the build and after
#                   debian/rules clean, compared, as Salsa CI validates the
#                   cleanup in place of building twice); every test of the
#                   build's ctest run passed; the package holds exactly the
#                   program, man page, copyright and changelogs;
#   lintian         lintian of SUITE, --pedantic -I -E, on the source and
#                   binary packages, in a chroot of its own; no tag;
#   blhc            on the build log;
#   piuparts        install and purge, on the minbase chroot;
#   autopkgtest     debian/tests against the installed package, in the
#                   minbase chroot: every declared test, and only those,
#                   passes, each with its own checks run;
#   nocheck         a build with DEB_BUILD_OPTIONS=nocheck, without GoogleTest;
#   cross           the package cross-built for arm64 (amd64 on arm64) by
#                   dpkg-buildpackage -a in a chroot of both architectures,
#                   its program an ELF file of that machine;
#   reprotest       reprotest of the source package in a chroot of SUITE,
#                   the user and the host name varied too;
#   version         packaging/debian's upstream version is packaging/changelog's.
# The archive is the one this machine's apt uses, as apt reports it.  Needs
# root (or subordinate ids), sbuild, mmdebstrap, uidmap, piuparts,
# autopkgtest and blhc.
# Usage: .ci/debian_test.sh JOB COMMIT DIR SUITE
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
buildd=$cache/$suite-$host_arch.tar
minbase=$cache/$suite-$host_arch-minbase.tar.gz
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

# sbuild_in NAME SBUILD_OPTIONS...: the source package built by sbuild in
# $top/NAME, in the buildd chroot of SUITE, for the suite its changelog
# names; the .build log is shown.
sbuild_in() {
    local name=$1 dsc status=0
    shift
    dsc=$(source_package)
    rm -rf "${top:?}/$name"
    mkdir -p "$top/$name"
    # sbuild runs some of its own commands (du, dpkg) in the chroot as its
    # caller, who must be there, in the build user's group.
    [[ $(id -u) -eq 0 ]] || set -- --chroot-setup-commands="groupadd -f --system sbuild" \
        --chroot-setup-commands="useradd --system --gid sbuild --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin $(id -un)" \
        "$@"
    SBUILD_CONFIG=$source_dir/.ci/sbuild.conf network 1800 "sbuild $name" \
        sbuild --chroot-mode=unshare --chroot="$buildd" --dist="$(dpkg-parsechangelog -l "$top/source/debian-changelog" -S Distribution)" \
        --build-dir="$top/$name" --no-run-lintian --no-run-piuparts --no-run-autopkgtest \
        "$@" "$dsc" >"$top/$name.sbuild.log" 2>&1 || status=$?
    cat "$top/$name"/*Z.build 2>/dev/null || tail -30 "$top/$name.sbuild.log"
    return $status
}

case $job in
chroot-buildd|chroot-minbase)
    variant=${job#chroot-}
    file=$buildd
    [[ $variant == minbase ]] && file=$minbase
    mkdir -p "$cache"
    # One CI makes it while another waits, and a tarball is replaced whole.
    exec 9>"$file.lock"
    flock 9
    if [[ -n $(find "$file" -mmin -1440 2>/dev/null) ]]; then
        echo "debian_test: $file is less than a day old: kept"
        exit 0
    fi
    # mmdebstrap 1.5 refuses a lowest free descriptor of 10 or more: the lock's is closed for it.
    network 900 "mmdebstrap $suite $variant" mmdebstrap --mode=unshare --variant="$variant" "${mirror_hooks[@]}" \
        "$suite" "$file.new.${file##*.}" "deb $mirror $suite main" 9>&-
    mv "$file.new.${file##*.}" "$file"
    echo "debian_test: made $file"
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
    if [[ $suite == bookworm ]]; then
        # A backport's entry, as dch --bpo makes it.
        { printf 'expsum (%s~bpo12+1) bookworm-backports; urgency=medium\n\n' "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)"
          printf '  * Rebuild for bookworm-backports.\n\n'
          printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Maintainer)" "$(date -R)"
          cat "$tree/debian/changelog"; } >"$tree/debian/changelog.new"
        mv "$tree/debian/changelog.new" "$tree/debian/changelog"
        # and it is no initial upload, whose tag the example overrides.
        sed -i '/initial-upload-closes-no-bugs/d' "$tree/debian/expsum.lintian-overrides"
    fi
    cp "$tree/debian/changelog" "$top/source/debian-changelog"
    (cd "$tree" && dpkg-source -b .)
    echo "debian_test: $(basename "$(source_package)") for $suite"
    ;;
build)
    # A backport's .changes carries every entry of the changelog.
    since=()
    [[ $suite == bookworm ]] && since=(--debbuildopt=-v0)
    # The tree's files before the build and after debian/rules clean, as
    # the build user, which sbuild builds as.
    files='find . -path ./.pc -prune -o -print | LC_ALL=C sort'
    sbuild_in build --source "${since[@]}" \
        --starting-build-commands="cd %SBUILD_PKGBUILD_DIR && $files >../files-before" \
        --finished-build-commands="cd %SBUILD_PKGBUILD_DIR && echo \"debian_test: built by \$(stat -c %%U debian/expsum)\" && runuser -u sbuild -- debian/rules clean && $files >../files-after-clean && echo 'debian_test: the tree after debian/rules clean:' && diff ../files-before ../files-after-clean && echo 'debian_test: cleanup validated: the same files as before the build'"
    # The upload is whole with the upstream tarball, which a backport's
    # .changes leaves out.
    cp "$top"/source/expsum_*.orig.tar.gz "$top/build/"
    log=$(build_log)
    deb=$(one_file "$top/build/expsum_*_$host_arch.deb")
    checks_of_build "$log" "$deb" "$top/source/expsum-"*/debian/control
    ;;
lintian)
    changes=$(changes)
    # A backport's .changes does not name the upstream tarball, which
    # its .dsc needs beside it.
    mapfile -t files < <(dcmd "$changes")
    uploads /packages "$changes" "${files[@]}" "$top"/source/expsum_*.orig.tar.gz "$source_dir/.ci/lintian_inside.sh"
    network 1800 "lintian of $suite" mmdebstrap --mode=unshare --variant=minbase --include=lintian \
        "${mirror_hooks[@]}" "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /packages/lintian_inside.sh $(basename "$changes")" \
        "$suite" /dev/null "deb $mirror $suite main" >"$top/lintian.log" 2>&1 || { grep -v '^I: ' "$top/lintian.log"; exit 1; }
    grep -E '^(lintian|Lintian v)' "$top/lintian.log"
    lintian_passed "$top/lintian.log" "$top/source/expsum-"*/debian/{source/lintian-overrides,expsum.lintian-overrides}
    ;;
blhc)
    # First shown able to fail, on a build log without Debian's flags.
    printf '%s\n' 'dpkg-buildpackage: info: host architecture amd64' \
        '/usr/bin/c++ -g -O2 -c src/expsum.cpp -o expsum.o' '/usr/bin/c++ -g -O2 expsum.o -o expsum' >"$top/unhardened.build"
    if blhc_passed "$top/unhardened.build" 2>/dev/null; then
        echo "debian_test: blhc passed a build log without hardening flags"
        exit 1
    fi
    echo "debian_test: blhc fails a build log without hardening flags"
    blhc_passed "$(build_log)"
    ;;
piuparts)
    network 900 piuparts piuparts --basetgz="$minbase" --distribution="$suite" --mirror="$mirror main" \
        --warn-on-leftovers-after-purge "$(changes)" >"$top/piuparts.log" 2>&1 || { tail -60 "$top/piuparts.log"; exit 1; }
    piuparts_passed "$top/piuparts.log"
    ;;
autopkgtest)
    status=0
    network 900 autopkgtest autopkgtest -U "$(changes)" -- unshare --release "$suite" --tarball "$minbase" \
        >"$top/autopkgtest.log" 2>&1 || status=$?
    sed -n '/^installed-/p; /@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$top/autopkgtest.log"
    [[ $status -eq 0 ]] || { tail -60 "$top/autopkgtest.log"; exit 1; }
    autopkgtest_passed "$top/autopkgtest.log" "$top/source/expsum-"*/debian/tests/control
    ;;
nocheck)
    DEB_BUILD_OPTIONS=nocheck sbuild_in nocheck --profiles=nocheck
    built_without_googletest "$(one_file "$top/nocheck/expsum_*_$host_arch-*Z.build")"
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
    network 1800 "the $target cross build" mmdebstrap --mode=unshare --variant=buildd \
        --architectures="$host_arch,$target" --include="crossbuild-essential-$target" "${mirror_hooks[@]}" \
        "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/cross_build_inside.sh $target $(basename "$(source_package)")" \
        --customize-hook="sync-out /out $(printf '%q' "$top/cross")" \
        "$suite" /dev/null "deb $mirror $suite main"
    built_for "$(one_file "$top/cross/expsum_*_$target.deb")" "$target"
    ;;
reprotest)
    uploads /build "$top"/source/expsum_* "$source_dir/.ci/reprotest_inside.sh"
    # reprotest's cleanup of the host name's variation calls umount, which
    # Debian 13's mmdebstrap leaves out of buildd (no Priority: required).
    network 1800 "reprotest in $suite" mmdebstrap --mode=unshare --variant=buildd \
        --include=reprotest,faketime,locales-all,sudo,diffoscope-minimal,mount "${mirror_hooks[@]}" \
        "${uploads[@]}" \
        --customize-hook="chroot \"\$1\" bash /build/reprotest_inside.sh $(basename "$(source_package)")" \
        "$suite" /dev/null "deb $mirror $suite main" >"$top/reprotest.log" 2>&1 ||
        { grep -v '^I: ' "$top/reprotest.log" | tail -80; exit 1; }
    grep -E '^INFO:reprotest:build "experiment-1"|^Reproduction|^No differences' "$top/reprotest.log"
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
