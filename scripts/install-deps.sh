#!/bin/sh
# Installs, with apt-get and only when missing, everything the build and the
# tests need. This script is the one place the project's dependencies come from.
set -eu

PACKAGES="g++ cmake ninja-build make pkg-config flex bison libgsl-dev \
libgtest-dev googletest python3 clang-14 libclang-rt-14-dev llvm-14 \
valgrind hyperfine mawk mandoc man-db dpkg-dev file spim gnuplot-nox"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "installing:$missing"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
