#!/bin/sh
# Lints the manual pages with mandoc and with man's own formatter (groff),
# whichever are installed, and checks that every page documents each option
# its program's usage text lists.
# usage: lint_man.sh MANDIR BINDIR
# Exit status 77 (skipped) when neither mandoc nor man is installed.
set -u
mandir=$1
bin=$2
. "$(dirname "$0")/../checklib.sh"

have_mandoc=; command -v mandoc >/dev/null 2>&1 && have_mandoc=1
have_man=; command -v man >/dev/null 2>&1 && have_man=1
if [ -z "$have_mandoc" ] && [ -z "$have_man" ]; then
    echo "neither mandoc nor man is installed: nothing to lint with"
    exit 77
fi

for page in tarvo dolvek pirsel fendra vostel kelvast gradekit; do
    f=$mandir/$page.1
    [ -f "$f" ] || { fail "no page $f"; continue; }
    if [ -n "$have_mandoc" ]; then
        out=$(mandoc -T lint -W warning "$f" 2>&1) || fail "mandoc: $page.1"
        [ -z "$out" ] || fail "mandoc: $out"
    fi
    if [ -n "$have_man" ]; then
        err=$(MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null)
        [ -z "$err" ] || fail "man --warnings $page.1: $err"
    fi
done

# prog: its options. Each must head an entry of the page's OPTIONS section,
# in roff's spelling (\- for a minus), and all but -h and --help must be in
# the program's usage text.
while read -r prog options; do
    usage=$("$bin/$prog" -h 2>&1)
    tags=$(awk '/^\.SH/ { on = ($0 == ".SH OPTIONS"); next } on && /^\.B[IR]? /' "$mandir/$prog.1")
    for o in $options; do
        case $o in
        -h|--help) ;;
        *) case $usage in *"$o"*) ;; *) fail "$prog -h does not list $o" ;; esac ;;
        esac
        roff=$(printf '%s' "$o" | sed 's/-/\\-/g')
        printf '%s\n' "$tags" | grep -qF -e "$roff" || fail "$prog.1 does not document $o"
    done
done <<'EOF2'
tarvo -h --help -l -Nr -Nf -A --regs --bits --mem --cpu? -test -s -repl -precision
dolvek -h --help
pirsel -d -e -a -r -h
fendra -L -Z -h
kelvast -h --help
gradekit -h --help -j -t --max-steps --max-output -b -r --roster --sandbox -o --csv --gradebook --junit --gradescope --progress --one --merge --compare
EOF2

finish "manual pages lint clean${have_mandoc:+ (mandoc)}${have_man:+ (man --warnings)}"
