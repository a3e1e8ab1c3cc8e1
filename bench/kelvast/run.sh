#!/bin/sh
# Times kelvast against an awk one-liner that checks the same five formats
# ("d F5 S3 u f2+s3+") with regular expressions, on a 100 MB table.
# Usage: bench/kelvast/run.sh [BINDIR] [MEGABYTES]
set -eu
here=$(dirname "$0")
bin=${1:-build/bin}
mb=${2:-100}
table=${TMPDIR:-/tmp}/kelvast-table-$mb.txt
[ -f "$table" ] || python3 "$here/make_table.py" "$mb" >"$table"

awk_check='NF == 0 { print; next }
NF != 5 || $1 !~ /^[-+]?[0-9]+$/ || $2 !~ /^[-+]?[0-9]*\.[0-9][0-9][0-9][0-9][0-9]$/ ||
$3 !~ /^[-+]?0*[1-9][0-9][0-9][eE][-+]?[0-9]+$/ || $4 !~ /^(\+?[0-9]+|-0+)$/ ||
$5 !~ /^[-+]?([1-9][0-9]*\.[0-9][0-9]+|0*\.0*[1-9][0-9][0-9]+)$/ { print "bad line " NR > "/dev/stderr"; exit 1 }
{ print }'

# Both must accept the table.
"$bin/kelvast" d F5 S3 u f2+s3+ <"$table" | cmp - "$table"
mawk "$awk_check" <"$table" | cmp - "$table"

hyperfine --warmup 1 --runs 5 \
  "$bin/kelvast d F5 S3 u f2+s3+ <$table >/dev/null" \
  "mawk '$awk_check' <$table >/dev/null"
