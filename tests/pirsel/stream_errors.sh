#!/bin/sh
# Failures of the standard streams themselves, which the case table cannot
# set up: each must be reported on one line with status 1, never as success.
# Usage: stream_errors.sh BINDIR
pirsel=$1/pirsel
fails=0

check() {  # check NAME EXPECTED-STDERR COMMAND...
  name=$1 want=$2
  shift 2
  got=$("$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 1 ] || [ "$got" != "$want" ]; then
    echo "FAIL $name: status $status, stderr '$got'"
    fails=1
  fi
}

check "arguments to a full device" "error: cannot write standard output: No space left on device" \
  sh -c "'$pirsel' a b >/dev/full"
check "-r to a full device" "error: cannot write standard output: No space left on device" \
  sh -c "echo abc | '$pirsel' -r 1 0.5 >/dev/full"
check "lines from a directory" "error: cannot read standard input: Is a directory" \
  sh -c "'$pirsel' a - b </"
check "-r from a directory" "error: cannot read standard input: Is a directory" \
  sh -c "'$pirsel' -r 1 0.5 </"
exit $fails
