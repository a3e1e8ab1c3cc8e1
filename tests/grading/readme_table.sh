# Sourced by the walkthroughs' checks, after checklib.sh, with gradekit()
# defined: check_readme_table README [ALLOWED] grades the current folder
# with -j 4 and with -j 1, and checks that each run prints the table that
# README shows after "$ gradekit", with exit status 1 (some tests fail) and
# nothing on standard error but the line ALLOWED, when given. It returns 77
# when gradekit says that the sandbox of [compile] cannot start here.
check_readme_table() {
    awk '$0 == "$ gradekit" { on = 1; next } on && /^```/ { exit } on' "$1" >"$tmp/readme"
    [ -s "$tmp/readme" ] || fail "no table after '\$ gradekit' in $1"
    for jobs in 4 1; do
        gradekit -j "$jobs" >"$tmp/out" 2>"$tmp/err"
        st=$?
        if [ "$st" -eq 2 ] && grep -q "the sandbox cannot start: .*\(user namespaces\|is not installed\)" "$tmp/err"; then
            cat "$tmp/err"
            return 77
        fi
        [ "$st" -eq 1 ] || fail "-j $jobs: exit status $st, expected 1 (some tests fail): $(cat "$tmp/err")"
        if [ -s "$tmp/err" ] && [ "$(cat "$tmp/err")" != "${2:-}" ]; then
            fail "-j $jobs: unexpected standard error: $(cat "$tmp/err")"
        fi
        diff -u "$tmp/readme" "$tmp/out" || fail "-j $jobs: the table differs from ${1##*/}"
    done
}
