#!/bin/bash
# SPDX-License-Identifier: MIT
# The README at its word on a fresh minimal Debian SUITE, the tree COMMIT
# at /src/expsum: its apt-get lines as a user types them, and its commands.
# After the first line the program prints its line, and the install
# command installs the files the README names where it says, and no
# others; after the second the tests pass; after the third with every
# test, and man finds the installed page.
# Usage: .ci/readme_job.sh COMMIT DIR SUITE   (in the chroot: --inside)
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
    cd /src/expsum
    source .ci/judgements.sh
    export DEBIAN_FRONTEND=noninteractive
    # A missing tool fails a configure, but after the second line.
    export EXPSUM_REQUIRE_TOOLS=1
    build_and_run=$(readme_command "Build and run:" <README.md)
    build_and_test=$(readme_command "Build and test:" <README.md)
    install=$(readme_command "## Install" <README.md)
    [[ -n $build_and_run && -n $build_and_test && -n $install ]] || { echo "readme: no commands in README.md"; exit 1; }
    apt_lines=$(readme_apt_lines <README.md) || exit 1
    mapfile -t apt_lines <<<"$apt_lines"
    run_apt() {
        echo "readme: $1"
        bash -c "$1" < <(yes) >/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; return 1; }
    }
    # run_readme LOG COMMAND: COMMAND in a tree without build/.
    run_readme() {
        echo "readme: $2"
        rm -rf build
        bash -c "$2" >"$1" 2>&1 || { tail -40 "$1"; return 1; }
    }

    run_apt "${apt_lines[0]}"
    run_apt "${apt_lines[1]}"
    run_readme /tmp/run.log "$build_and_run"
    prints_the_line /tmp/run.log
    echo "readme: $install"
    bash -c "$install" >/tmp/install.log 2>&1 || { cat /tmp/install.log; exit 1; }
    mapfile -t installs < <(readme_installs <README.md)
    diff <(printf '%s\n' "${installs[@]}" | sort) <(sort build/install_manifest.txt) ||
        { echo "readme: the install command installed other files (>) than the README names (<)"; exit 1; }
    [[ " ${installs[*]} " == *" $(command -v expsum) "* ]] ||
        { echo "readme: expsum on the PATH is '$(command -v expsum)', not an installed file"; exit 1; }
    (cd / && expsum) >/tmp/installed.log
    prints_the_line /tmp/installed.log
    run_apt "${apt_lines[2]}"
    EXPSUM_REQUIRE_TOOLS=0 run_readme /tmp/test.log "$build_and_test"
    run_apt "${apt_lines[3]}"
    run_readme /tmp/tools.log "$build_and_test"
    [[ " ${installs[*]} " == *" $(realpath "$(man -w expsum)") "* ]] ||
        { echo "readme: man finds '$(man -w expsum)', not the installed page"; exit 1; }
    echo "readme: the README's lines and commands passed"
    exit 0
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
commit=$1
top=$2
mkdir -p "$top"
top=$(cd "$top" && pwd)
source "$source_dir/.ci/archive.sh"
chroot_scratch
release "$3"
git -C "$source_dir" archive --format=tar "$commit" >"$top/source.tar"
echo "readme: $release_codename from $mirror, minbase, the README's lines and commands"
mmdebstrap --mode=unshare --variant=minbase "${release_aptopts[@]}" \
    --customize-hook='mkdir -p "$1/src/expsum"' \
    --customize-hook="tar-in $(printf '%q' "$top/source.tar") /src/expsum" \
    --customize-hook='chroot "$1" bash /src/expsum/.ci/readme_job.sh --inside' \
    "$release_codename" /dev/null "${release_sources[@]}" >"$top/mmdebstrap.log" 2>&1 ||
    { grep -v '^I: ' "$top/mmdebstrap.log" | tail -60; echo "readme: FAILED"; exit 1; }
grep '^readme:' "$top/mmdebstrap.log"
