#!/bin/sh
# Formats the project's C and C++ sources by .clang-format, or with --check
# says which ones drift from it and fails. Sources that flex and bison
# generate live in the build folders and are not ours to format.
#
#   sh scripts/format.sh            rewrite the files in place
#   sh scripts/format.sh --check    change nothing; fail when a file differs
set -eu
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-14}
command -v "$formatter" >/dev/null || { echo "scripts/format.sh: $formatter is needed" >&2; exit 2; }

files=$(find alphabetencoding bench dolvek examples fuzz tarvo tests tools web \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)

case ${1:-} in
'') exec "$formatter" -i $files ;;
--check) exec "$formatter" --dry-run --Werror $files ;;
*) echo "usage: sh scripts/format.sh [--check]" >&2; exit 2 ;;
esac
