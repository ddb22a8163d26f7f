#!/bin/bash
# Checks what a user installs: the install rule, the man page and the Debian
# package built from this build tree.
# Usage: package_test.sh install|manpage|package BUILD_DIR VERSION CMAKE CPACK
set -u
mode=$1 build=$2 version=$3 cmake=$4 cpack=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passes=$((passes + 1))
    else
        echo "FAIL: $name"
        failures=$((failures + 1))
    fi
}

# The program at $1 writes exactly its ten bytes and exits 0.
runs_right() {
    local status=0
    "$1" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] && cmp -s "$work/out" <(printf '0.000000 \n') && [[ ! -s $work/err ]]
}

# No warnings from man (which passes them on from groff) or from groff itself.
renders_cleanly() {
    local page=$1
    man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" &&
        [[ ! -s $work/man.err ]] && grep -q 'EXIT STATUS' "$work/man.out" &&
        groff -man -ww -z "$page" 2>"$work/groff.err" && [[ ! -s $work/groff.err ]] ||
        { cat "$work/man.err" "$work/groff.err" 2>/dev/null; false; }
}

field_is() { [[ $(dpkg-deb -f "$deb" "$1") == "$2" ]] || { echo "$1: $(dpkg-deb -f "$deb" "$1")"; false; }; }
field_matches() { dpkg-deb -f "$deb" "$1" | grep -Eq "$2" || { echo "$1: $(dpkg-deb -f "$deb" "$1")"; false; }; }

case $mode in
install)
    "$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
    check "installed files are the program and its man page" \
        diff <(cd "$work/prefix" && find . -type f | sort) \
        <(printf './bin/expsum\n./share/man/man1/expsum.1\n')
    check "installed program runs" runs_right "$work/prefix/bin/expsum"
    check "installed man page renders" renders_cleanly "$work/prefix/share/man/man1/expsum.1"
    ;;
manpage)
    check "man page renders without warnings" renders_cleanly "$build/expsum.1"
    check "man page carries the project version" grep -q "expsum $version" "$build/expsum.1"
    ;;
package)
    (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
    debs=("$work"/package/*.deb)
    deb=${debs[0]}
    check "one package is built" test "${#debs[@]}" -eq 1 -a -f "$deb"
    check "package name" field_is Package expsum
    check "package version" field_is Version "$version"
    check "package architecture" field_is Architecture "$(dpkg --print-architecture)"
    check "dependency on GMP's shared library, found by the package tools" \
        field_matches Depends '(^|, )libgmp10 \(>= [^)]+\)'
    check "one-line description" field_matches Description '^[a-z].{10,79}$'
    check "longer description" test "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3
    check "package files are the program and its man page" \
        diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort) \
        <(printf './usr/bin/expsum\n./usr/share/man/man1/expsum.1\n')
    dpkg-deb -x "$deb" "$work/root"
    check "packaged program runs" runs_right "$work/root/usr/bin/expsum"
    check "packaged man page renders" renders_cleanly "$work/root/usr/share/man/man1/expsum.1"
    ;;
*)
    echo "usage: package_test.sh install|manpage|package BUILD_DIR VERSION CMAKE CPACK" >&2
    exit 2
    ;;
esac

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
