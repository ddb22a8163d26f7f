#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks the compressed man page against the program: what it documents of
# the line, the exit statuses and the error message is what the program
# does, also when its line cannot be written, and gzip stored no name or
# time (content); man and groff render it without a warning (render).
# Usage: manpage_test.sh content PAGE.gz [EMULATOR...] PROGRAM
#        manpage_test.sh render PAGE.gz
set -u
mode=$1
page=$2
shift 2
program=("$@")
source "$(dirname "$0")/check.sh"

# The page's roff source, and its section $1 up to the next heading.
zcat "$page" >"$work/page" || { echo "FAIL: $page is not a gzip file"; exit 1; }
section() {
    sed -n "/^\.SH $1\$/,/^\.SH /p" "$work/page" | sed '1d;$d'
}

# gzip's header: ID1 ID2 CM FLG MTIME(4).  No name (FLG's FNAME bit) and
# no time: the bytes 4 to 8 are zero.
stores_no_name_or_time() {
    local header
    header=$(od -An -tx1 -j3 -N5 "${1:-$page}" | tr -d ' \n')
    [[ $header == 0000000000 ]] || { echo "gzip header bytes 4-8: $header"; false; }
}

# The line the page says the program prints, "\(dq0.000000\ \en\(dq", as
# bytes.
documented_line() {
    sed -n '/^For this sum the line is$/{n;p;q}' "$work/page" |
        sed -n 's/^\.BR \\(dq\(.*\)\\(dq ,$/\1/p' | sed 's/\\en/\\n/g; s/\\ / /g'
}
documents_the_line() {
    local documented
    documented=$(documented_line)
    [[ -n $documented ]] && "${program[@]}" >"$work/printed" &&
        cmp "$work/printed" <(printf '%b' "$documented")
}

# The statuses under EXIT STATUS, in their order: the first for a line
# written, the second for a line that could not be.
documented_statuses() {
    section 'EXIT STATUS' | sed -n '/^\.TP$/{n;s/^\.B \([0-9]*\)$/\1/p}' | tr '\n' ' '
}
# The message the page quotes, as ".RB \(dq "PREFIX" ...".
documented_prefix() {
    section 'EXIT STATUS' | sed -n 's/^\.RB \\(dq "\([^"]*\)".*/\1/p'
}
actual_statuses() {
    local written=0 full=0
    "${program[@]}" >/dev/null 2>&1 || written=$?
    "${program[@]}" >/dev/full 2>"$work/full.err" || full=$?
    echo "$written $full "
}
statuses_are_the_programs() {
    local documented actual
    documented=$(documented_statuses)
    actual=$(actual_statuses)
    [[ $documented == "$actual" ]] ||
        { echo "documented: '$documented'; the program, writing and failing to write: '$actual'"; false; }
}
# message_is_the_documented FILE: FILE, the program's standard error on a
# full standard output, is one line: the documented prefix, a blank and a
# reason.
message_is_the_documented() {
    local prefix message
    prefix=$(documented_prefix)
    message=$(cat "$1")
    [[ -n $prefix && $message == "$prefix "?* && $(wc -l <"$1") -eq 1 ]] ||
        { echo "documented: '$prefix REASON'; the program wrote: '$message'"; false; }
}

# The value NOTES names, "the double nearest to the exact sum, ties to even:
# V.", is the double nearest the exact sum of the README's figure data
# (doc/partial_sums.dat, GMP's, 17 digits at the count 300; the terms past
# it are below 1e-200): that double is the nearest of the whole interval
# the 17 digits leave, one unit of the last either side, and V's too.
# awk reads and prints numbers as C doubles.
nearest_double() { awk -v value="$1" 'BEGIN { printf "%.17g\n", value + 0 }'; }
notes_value_is_the_exact_sums() {
    local named exact digits exponent low high
    named=$(section NOTES | tr '\n' ' ' | sed -n 's/.*ties to even: \([0-9.e\\-]*[0-9]\)\..*/\1/p' | sed 's/\\-/-/g')
    exact=$(awk '$1 == 300 { print $4 }' "$(dirname "$0")/../doc/partial_sums.dat")
    [[ -n $named && $exact =~ ^([0-9])\.([0-9]{16})e(-[0-9]+)$ ]] ||
        { echo "NOTES names '$named'; the data's exact sum at 300 is '$exact'"; return 1; }
    digits=$((10#${BASH_REMATCH[1]}${BASH_REMATCH[2]})) exponent=$((-10#${BASH_REMATCH[3]#-}))
    low=$(nearest_double "$((digits - 1))e$((exponent - 16))")
    high=$(nearest_double "$((digits + 1))e$((exponent - 16))")
    [[ $low == "$high" && $(nearest_double "$named") == "$low" ]] ||
        { echo "NOTES names $named ($(nearest_double "$named")); the exact sum $exact rounds to $low (from below) and $high (from above)"; false; }
}

# renders_cleanly PAGE.gz: man renders it, and groff, every warning on,
# warns of nothing in it.
renders_cleanly() {
    man -l "$1" >"$work/man.out" 2>"$work/man.err" && [[ ! -s $work/man.err ]] && grep -q 'EXIT STATUS' "$work/man.out" &&
        zcat "$1" | groff -man -ww -z 2>"$work/groff.err" && [[ ! -s $work/groff.err ]] ||
        { cat "$work/man.err" "$work/groff.err" 2>/dev/null; false; }
}
# warns_of TEXT: the page with TEXT added does not render cleanly.
warns_of() {
    { cat "$work/page"; printf '%s\n' "$1"; } | gzip -n >"$work/bad.1.gz"
    ! renders_cleanly "$work/bad.1.gz" >/dev/null
}

case $mode in
content)
    name=$(basename "${program[-1]}")
    check "gzip stored no name and no time" stores_no_name_or_time
    # The same page with its name stored, of time 0, and with its time
    # (the file's, gzip's from standard input) and no name.
    { printf '\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03expsum.1\x00'; gzip -n -c "$work/page" | tail -c +11; } >"$work/named.1.gz"
    gzip -c <"$work/page" >"$work/timed.1.gz"
    stores_more() { zcat "$1" | cmp -s - "$work/page" && ! stores_no_name_or_time "$1" >/dev/null; }
    for gz in named timed; do
        check "a page gzipped with its ${gz%d} does not" stores_more "$work/$gz.1.gz"
    done
    check ".TH names the program and section 1" grep -Eq "^\.TH ${name^^} 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"$name [0-9.]+\" \"User Commands\"\$" "$work/page"
    check "NAME begins with the program's name" bash -c \
        'sed -n "/^\.SH NAME$/{n;p;q}" "$1" | grep -q "^$2 \\\\- "' - "$work/page" "$name"
    check "SYNOPSIS is the program's name alone" test "$(section SYNOPSIS)" = ".B $name"
    check "the line the page documents is the line the program prints" documents_the_line
    check "the exit statuses it documents are the program's" statuses_are_the_programs
    check "the error message it documents is the program's" message_is_the_documented "$work/full.err"
    printf '%s\n' "$(documented_prefix)" >"$work/without-a-reason.err"
    printf '%s\n' "$(head -1 "$work/full.err")" "$(head -1 "$work/full.err")" >"$work/of-two-lines.err"
    not_the_documented() { ! message_is_the_documented "$1" >/dev/null; }
    for message in without-a-reason of-two-lines; do
        check "a message $message is not" not_the_documented "$work/$message.err"
    done
    check "the value NOTES names is the double nearest the exact sum" notes_value_is_the_exact_sums
    ;;
render)
    check "man page renders without warnings" renders_cleanly "$page"
    check "a page with an undefined macro does not" warns_of '.XYZ'
    check "a page with an unknown font does not" warns_of 'a \fQword\fR'
    ;;
*)
    echo "usage: manpage_test.sh content|render PAGE.gz [EMULATOR...] PROGRAM" >&2
    exit 2
    ;;
esac
finish
