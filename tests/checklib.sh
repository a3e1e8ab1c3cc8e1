# Sourced by the shell test scripts: a temporary folder $tmp, removed at the
# end after the script's own cleanup (define cleanup() to stop what it
# started); fail MESSAGE counts a failed check and goes on; finish MESSAGE
# ends the script, with status 1 if a check failed.
tmp=$(mktemp -d) || exit 1
cleanup() { :; }
trap 'cleanup; rm -rf "$tmp"' EXIT
trap 'exit 2' HUP INT TERM
fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}
finish() {
    if [ "$fails" -ne 0 ]; then
        echo "$fails check(s) failed"
        exit 1
    fi
    echo "$*"
    exit 0
}
