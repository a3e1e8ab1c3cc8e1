#!/bin/sh
# kelvast reports errors of its standard streams with the system's error
# text and status 1, never as success. Usage: stream_errors.sh BINDIR
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

check() {  # name expected-status expected-stderr actual-status stderr-file
    if [ "$4" != "$2" ] || [ "$(cat "$5")" != "$3" ]; then
        echo "FAIL $1: status $4, stderr '$(cat "$5")'"
        fail=1
    fi
}

mkdir "$tmp/dir"
"$bin/kelvast" d < "$tmp/dir" > "$tmp/out" 2> "$tmp/err"
check "stdin is a directory" 1 "stdin: Is a directory" $? "$tmp/err"

"$bin/kelvast" d <&- > "$tmp/out" 2> "$tmp/err"
check "stdin closed" 1 "stdin: Bad file descriptor" $? "$tmp/err"

if [ -w /dev/full ]; then
    printf '1\n2\n' | "$bin/kelvast" d > /dev/full 2> "$tmp/err"
    check "stdout full" 1 "stdout: No space left on device" $? "$tmp/err"
fi

exit $fail
