#!/bin/sh
# Installs a build into a temporary prefix and checks that the programs,
# vostel and the manual pages are there, and that the installed programs run:
# gradekit grades the installed walkthrough with the programs beside it.
# usage: install_check.sh BUILDDIR CMAKE
set -u
build=$1
cmake=$2
. "$(dirname "$0")/../checklib.sh"

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; echo "FAIL: cmake --install"; exit 1; }
p=$tmp/prefix

for prog in tarvo dolvek pirsel fendra kelvast gradekit; do
    [ -x "$p/bin/$prog" ] || fail "bin/$prog not installed"
done
[ "$(readlink "$p/bin/vostel")" = fendra ] || fail "bin/vostel is not a link to fendra"

man1=$p/share/man/man1
for page in tarvo dolvek pirsel fendra kelvast gradekit; do
    [ -f "$man1/$page.1.gz" ] || [ -f "$man1/$page.1" ] || fail "no manual page for $page"
done
case $(readlink "$man1/vostel.1.gz" || readlink "$man1/vostel.1") in
fendra.1.gz|fendra.1) ;;
*) fail "the vostel page is not a link to fendra's" ;;
esac
ex=$p/share/doc/graders-toolkit/examples/grading
[ -f "$ex/README.md" ] && [ -d "$ex/reference" ] ||
    fail "the grading walkthrough is not installed"
compiled=$p/share/doc/graders-toolkit/examples/compiled
[ -x "$compiled/reference-compiler/mycc" ] && [ -f "$compiled/reference/gradekit.toml" ] ||
    fail "the compiled walkthrough is not installed"
[ -x "$p/share/doc/graders-toolkit/examples/autograder/run_autograder" ] ||
    fail "the autograder's scripts are not installed"

# The web build, where it has been built, in the share folder.
web=$p/share/graders-toolkit/web
if [ -d "$build/web" ]; then
    for f in "$build"/web/*; do
        cmp -s "$f" "$web/${f##*/}" || fail "web/${f##*/} is not installed"
    done
else
    [ ! -e "$web" ] || fail "share/graders-toolkit/web is installed, but no web build was built"
fi

# The installed programs run, vostel in line mode through its link.
out=$(printf 'init @0\nld r1 #42\nemit r1\nreturn\n' | "$p/bin/tarvo")
[ "$out" = "OUTPUT 42" ] || fail "installed tarvo wrote '$out'"
out=$(printf 'OUTPUT 1 2\n' | "$p/bin/vostel")
[ "$out" = "1 2" ] || fail "installed vostel wrote '$out'"
out=$(cd "$ex" && "$p/bin/gradekit" submissions/alice 2>&1) || fail "installed gradekit: $out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "3 of 3 tests passed" ] ||
    fail "installed gradekit on alice: $out"

finish "install tree complete"
