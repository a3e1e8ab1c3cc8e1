#!/usr/bin/env bash
# Builds the autograder's image: the platform runs this once, as root, in
# its Ubuntu 22.04 base image, with the zip unpacked in /autograder/source
# (see README.md). It installs what the toolkit needs, builds the toolkit
# from the source that the zip carries (the .deb is made for Debian 12), and
# installs it in /usr/local.
#
# Ubuntu 22.04's python3 is 3.10, which lacks tomllib: gradekit runs under
# python3.11 instead. Its CMake is 3.22, older than the toolkit's 3.25: a
# newer one comes from PyPI.
set -euo pipefail

root=${AUTOGRADER_ROOT:-/autograder}
source_dir=$root/source
prefix=/usr/local
work=/opt/graders-toolkit

if [ ! -f "$source_dir/toolkit.tar.gz" ] || [ ! -d "$source_dir/reference" ]; then
    echo "setup.sh: $source_dir must hold toolkit.tar.gz and reference/ (see README.md)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
# The toolkit: its compiler, build tools, scanner and parser generators,
# GSL, readline (with the terminfo library that a static tarvo links), the
# interpreter of gradekit, and the sandbox of the students' compilers.
# The students' builds: make and cc, which the class's Makefiles use; add
# what your course's compilers need (a JDK, Rust, ...).
apt-get install -y --no-install-recommends \
    python3.11 g++-12 cmake ninja-build flex bison libgsl-dev libreadline-dev \
    libncurses-dev pkg-config bubblewrap \
    make gcc python3 python3-pip ca-certificates

if ! dpkg --compare-versions "$(cmake --version | awk 'NR == 1 { print $3 }')" ge 3.25; then
    python3 -m pip install --no-cache-dir 'cmake>=3.25,<4'
    hash -r
fi

rm -rf "$work"
mkdir -p "$work/src"
tar -xzf "$source_dir/toolkit.tar.gz" -C "$work/src"
CC=gcc-12 CXX=g++-12 cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DGRADEKIT_PYTHON=/usr/bin/python3.11
cmake --build "$work/build"
cmake --install "$work/build"

# gradekit must start, under python3.11, and the reference folder's tests
# and settings must be ones it takes: a mistake there shows now, when the
# autograder is uploaded, rather than on every submission.
"$prefix/bin/gradekit" --help >/dev/null
"$prefix/bin/gradekit" -r "$source_dir/reference" --merge --expect-from /dev/null >/dev/null

# The students' compilers run as nobody, who must not read the reference
# folder: its expected values are the answers.
chown -R root:root "$source_dir"
chmod 700 "$source_dir"
