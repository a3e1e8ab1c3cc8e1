#!/bin/sh
# Builds the Debian package of a build with CPack, checks its control fields,
# its Depends against the libraries that its programs link, and its
# copyright file, unpacks it with dpkg-deb -x into a temporary folder and
# runs every program, the manual pages and the grading walkthrough from
# there. The package made without dpkg-shlibdeps has its Depends checked too.
# usage: deb_check.sh BUILDDIR CPACK
set -u
build=$1
cpack=$2
. "$(dirname "$0")/../checklib.sh"
src=$(cd "$(dirname "$0")/../.." && pwd)

# package DIR [CPACK OPTIONS...]: builds the package into DIR; sets $deb.
package() {
    dir=$1
    shift
    (cd "$build" && "$cpack" -G DEB -B "$dir" "$@") >"$tmp/log" 2>&1 ||
        { cat "$tmp/log"; echo "FAIL: cpack -G DEB $*"; exit 1; }
    set -- "$dir"/*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || { cat "$tmp/log"; echo "FAIL: no single .deb in $dir"; exit 1; }
    deb=$1
}

# in_list WORD LIST: WORD is one of the words of LIST.
in_list() { printf '%s\n' $2 | grep -qxF -- "$1"; }

# check_depends DEB ROOT: the package DEB, unpacked in ROOT, depends on a
# package that holds each shared library that one of its programs links
# (the NEEDED entries of the binaries; the installed packages that hold a
# file of that name), and on no other library package: a statically linked
# program needs none; on python3 (>= 3.11), for gradekit, which reads its
# settings with tomllib, new in Python 3.11; and on bubblewrap, the sandbox
# of the students' compilers.
check_depends() {
    depends=$(dpkg-deb -f "$1" Depends)
    printf '%s\n' "$depends" | tr ',' '\n' | grep -Eqx ' *python3 \(>= 3\.11\)' ||
        fail "${1##*/}: Depends does not name python3 (>= 3.11), for gradekit: '$depends'"
    printf '%s\n' "$depends" | tr ',' '\n' | grep -Eqx ' *bubblewrap' ||
        fail "${1##*/}: Depends does not name bubblewrap, for gradekit: '$depends'"
    names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//' | sort -u)
    needed=$(for f in "$2"/usr/bin/*; do
        [ -L "$f" ] || readelf -dW "$f" 2>/dev/null
    done | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | sort -u)
    holders=""
    for lib in $needed; do
        these=$(dpkg -S "*/$lib" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//')
        [ -n "$these" ] || { fail "${1##*/}: no installed package holds $lib"; continue; }
        holders="$holders $these"
        found=no
        for h in $these; do in_list "$h" "$names" && found=yes; done
        [ $found = yes ] ||
            fail "${1##*/}: Depends names no package that holds $lib ($(echo $these)): '$depends'"
    done
    for name in $names; do
        [ "$name" = python3 ] || [ "$name" = bubblewrap ] || in_list "$name" "$holders" ||
            fail "${1##*/}: Depends names $name, which holds no library that a program links ($(echo $needed))"
    done
}

package "$tmp/pkg"
echo "built ${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = graders-toolkit ] || fail "Package: $(field Package)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[^=]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] && [ "$(field Version)" = "$version" ] ||
    fail "Version: '$(field Version)', project version '$version'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
case ${deb##*/} in
graders-toolkit_"$(field Version)"_"$(field Architecture)".deb) ;;
*) fail "file name ${deb##*/} is not the Debian one" ;;
esac

root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
bin=$root/usr/bin
doc=$root/usr/share/doc/graders-toolkit
check_depends "$deb" "$root"

# The copyright file, whose licence is the repository's. python3-debian,
# which reads it, is a package of Debian's own Python.
if [ -f "$doc/copyright" ]; then
    /usr/bin/python3 "$src/tests/packaging/copyright_check.py" "$doc/copyright" "$src/COPYING" ||
        fail "copyright file"
else
    fail "no /usr/share/doc/graders-toolkit/copyright"
fi

# Every program, from the unpacked tree.
check() { # NAME EXPECTED ACTUAL
    [ "$3" = "$2" ] || fail "$1: expected '$2', got '$3'"
}
check tarvo "OUTPUT 42" "$(printf 'init @0\nld r1 #42\nemit r1\nreturn\n' | "$bin/tarvo")"
check "tarvo --cpu?" "ARC: the default architecture is 'A'" \
    "$("$bin/tarvo" '--cpu?' | grep default)"
check fendra "1 2" "$(printf 'OUTPUT 1 2\n' | "$bin/fendra" | paste -s -d ' ' -)"
check vostel "1 2" "$(printf 'OUTPUT 1 2\n' | "$bin/vostel")"
check pirsel "A B" "$("$bin/pirsel" x41 B)"
check kelvast "5 2.50" "$(printf '5 2.50\n' | "$bin/kelvast" d F2)"
printf -- '- 0 1\n+ 1 1\n' >"$tmp/a.tt"
printf -- '- 0 2\n+ 2 2\n' >"$tmp/b.tt"
"$bin/dolvek" "$tmp/a.tt" "$tmp/b.tt" 2>/dev/null || fail "dolvek: renamed table not equal"
"$bin/dolvek" -h 2>&1 | grep -q "usage: dolvek" || fail "dolvek -h: no usage text"

# The manual pages render, vostel's through its link.
man1=$root/usr/share/man/man1
for page in tarvo dolvek pirsel fendra vostel kelvast gradekit; do
    [ -e "$man1/$page.1.gz" ] || { fail "no $page.1.gz"; continue; }
    if command -v man >/dev/null 2>&1; then
        MANWIDTH=80 man -l "$man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" ||
            fail "man -l $page.1.gz does not render"
    else
        gzip -dc "$man1/$page.1.gz" | grep -q '^\.TH ' || fail "$page.1.gz is not a page"
    fi
done

# The walkthrough shipped in the package: the unpacked gradekit grades it
# with the programs beside it.
ex=$doc/examples/grading
python=$(sed -n 's/^GRADEKIT_PYTHON:[^=]*=//p' "$build/CMakeCache.txt")
[ "$(head -n 1 "$bin/gradekit")" = "#!${python:-/usr/bin/python3}" ] ||
    fail "gradekit: its first line is not #!${python:-/usr/bin/python3}"
out=$(cd "$ex" && "$bin/gradekit" submissions/alice 2>&1) ||
    fail "packaged walkthrough: $out"
check "packaged walkthrough" "3 of 3 tests passed" "$(printf '%s\n' "$out" | tail -n 1)"
# The compiled walkthrough, whose compilers the unpacked gradekit builds and
# runs in the sandbox (where this host lets bubblewrap start), and the
# autograder's scripts.
out=$(cd "$doc/examples/compiled" && "$bin/gradekit" submissions/erin 2>&1)
case $out in
*"the sandbox cannot start"*) echo "packaged compiled walkthrough not graded: $out" ;;
*) check "packaged compiled walkthrough" "5 of 5 tests passed" "$(printf '%s\n' "$out" | tail -n 1)" ;;
esac
[ -x "$doc/examples/autograder/run_autograder" ] || fail "no executable run_autograder in the package"

# The web build is not in the package, even where it has been built.
[ ! -e "$root/usr/share/graders-toolkit" ] || fail "the package holds /usr/share/graders-toolkit"

# Without dpkg-shlibdeps, the package names the libraries' packages itself.
echo "Depends: $(field Depends)"
package "$tmp/pkg-fallback" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF
dpkg-deb -x "$deb" "$tmp/root-fallback" || { echo "FAIL: dpkg-deb -x"; exit 1; }
check_depends "$deb" "$tmp/root-fallback"
echo "Depends without dpkg-shlibdeps: $(dpkg-deb -f "$deb" Depends)"

finish "package unpacks and runs"
