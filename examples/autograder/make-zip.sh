#!/bin/sh
# Makes the zip to upload to the autograder platform: setup.sh and
# run_autograder at its top, the course's reference folder as reference/,
# and the toolkit's source, as committed, as toolkit.tar.gz.
# usage: sh make-zip.sh REFDIR [ZIP]      (ZIP: autograder.zip by default)
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: sh make-zip.sh REFDIR [ZIP]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
ref=$1
zip=${2:-autograder.zip}
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
if [ ! -d "$ref" ]; then
    echo "make-zip.sh: no reference folder '$ref'" >&2
    exit 2
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$here/setup.sh" "$here/run_autograder" "$stage/"
chmod 755 "$stage/setup.sh" "$stage/run_autograder"
cp -RL "$ref" "$stage/reference"
top=$(git -C "$here" rev-parse --show-toplevel)
git -C "$top" archive --format=tar.gz -o "$stage/toolkit.tar.gz" HEAD
rm -f "$zip"
(cd "$stage" && python3 -m zipfile -c "$zip" setup.sh run_autograder toolkit.tar.gz reference)
echo "make-zip.sh: wrote $zip"
