#!/bin/sh
# Installs, with apt-get and only when missing, what the project needs. This
# script is the one place the project's dependencies come from.
#
#   sh scripts/install-deps.sh         what building and running the programs need
#   sh scripts/install-deps.sh --dev   that, and what the tests, the fuzzing
#                                      and the benchmarks need
set -eu

# Building (compiler, CMake, Ninja, the emulator's scanner and parser
# generators, GSL) and running (gradekit is Python 3; it builds and runs the
# students' compilers in bubblewrap).
PACKAGES="g++ cmake ninja-build make pkg-config flex bison libgsl-dev python3 bubblewrap"
# tarvo --debug's line editing: GNU readline (its static library, and that
# of the terminfo library it needs, for the static Release link).
PACKAGES="$PACKAGES libreadline-dev libncurses-dev"

# The tests: GoogleTest; the case runner is Python 3. The manual pages are
# linted with mandoc and man; the Debian package is built with dpkg-dev and
# file (dpkg-shlibdeps), and its copyright file is read with python3-debian.
# gradekit's distributed runs are tested with GNU parallel and with a
# one-node Slurm cluster (slurm-wlm, munge), its class report in headless
# Chromium (chromium).
# The fuzzing: clang with libFuzzer and the sanitizers' run-time libraries
# (clang-14, libclang-rt-14-dev, llvm-14); the hostile-input cases run under
# valgrind. The benchmarks: hyperfine, and the programs the toolkit is
# timed against (mawk, spim, lua5.4, luajit); gnuplot draws their figures.
# clang-format-14 checks the source format.
DEV_PACKAGES="libgtest-dev googletest mandoc man-db dpkg-dev file python3-debian \
parallel slurm-wlm munge chromium clang-14 libclang-rt-14-dev llvm-14 valgrind hyperfine \
mawk spim lua5.4 luajit gnuplot-nox clang-format-14"
# The debugger's terminal test runs it in tmux.
DEV_PACKAGES="$DEV_PACKAGES tmux"

case ${1:-} in
'') ;;
--dev) PACKAGES="$PACKAGES $DEV_PACKAGES" ;;
*) echo "usage: sh scripts/install-deps.sh [--dev]" >&2; exit 2 ;;
esac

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
