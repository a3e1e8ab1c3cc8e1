#!/bin/sh
# Installs a build into a temporary prefix and checks that the five programs,
# vostel and the manual pages are there, and that the installed programs run.
# usage: install_check.sh BUILDDIR CMAKE
set -u
build=$1
cmake=$2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; echo "FAIL: cmake --install"; exit 1; }
p=$tmp/prefix

for prog in tarvo dolvek pirsel fendra kelvast; do
    [ -x "$p/bin/$prog" ] || fail "bin/$prog not installed"
done
[ "$(readlink "$p/bin/vostel")" = fendra ] || fail "bin/vostel is not a link to fendra"

man1=$p/share/man/man1
for page in tarvo dolvek pirsel fendra kelvast; do
    [ -f "$man1/$page.1.gz" ] || [ -f "$man1/$page.1" ] || fail "no manual page for $page"
done
case $(readlink "$man1/vostel.1.gz" || readlink "$man1/vostel.1") in
fendra.1.gz|fendra.1) ;;
*) fail "the vostel page is not a link to fendra's" ;;
esac
[ -x "$p/share/doc/graders-toolkit/examples/grading/grade.sh" ] ||
    fail "the grading walkthrough is not installed"

# The installed programs run, vostel in line mode through its link.
out=$(printf 'init @0\nld r1 #42\nemit r1\nreturn\n' | "$p/bin/tarvo")
[ "$out" = "OUTPUT 42" ] || fail "installed tarvo wrote '$out'"
out=$(printf 'OUTPUT 1 2\n' | "$p/bin/vostel")
[ "$out" = "1 2" ] || fail "installed vostel wrote '$out'"

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "install tree complete"
