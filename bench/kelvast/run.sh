#!/bin/sh
# Times kelvast against an awk one-liner that checks the same five formats
# ("d F5 S3 u f2+s3+") with regular expressions (check.awk), on a 100 MB table.
# Usage: bench/kelvast/run.sh [BINDIR] [MEGABYTES]
set -eu
here=$(dirname "$0")
bin=${1:-build/bin}
mb=${2:-100}
table=${TMPDIR:-/tmp}/kelvast-table-$mb.txt
[ -f "$table" ] || python3 "$here/make_table.py" "$mb" >"$table"

# Both must accept the table.
"$bin/kelvast" d F5 S3 u f2+s3+ <"$table" | cmp - "$table"
mawk -f "$here/check.awk" <"$table" | cmp - "$table"

hyperfine --warmup 1 --runs 5 \
  "$bin/kelvast d F5 S3 u f2+s3+ <$table >/dev/null" \
  "mawk -f $here/check.awk <$table >/dev/null"
