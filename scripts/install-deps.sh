#!/bin/sh
# Installs, with apt-get and only when missing, what the project needs. This
# script is the one place the project's dependencies come from.
#
#   sh scripts/install-deps.sh         what building and running the programs need
#   sh scripts/install-deps.sh --dev   that, and what the tests, the fuzzing,
#                                      the benchmarks and the web build need
set -eu
cd "$(dirname "$0")/.."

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
# The web build (cmake --build build --target web): emscripten compiles tarvo
# and GSL's random-number generators, from GSL's source package (fetched
# below with apt-get source, which needs dpkg-dev), to WebAssembly. Node.js
# runs the command-line build, and its package manager installs
# playwright-core, which drives chromium in the page's tests.
DEV_PACKAGES="$DEV_PACKAGES emscripten"
# Where GSL's source goes; the build's GSL_SOURCE_DIR names the same folder.
GSL_SOURCE_DIR=/usr/local/src/graders-toolkit/gsl

dev=false
case ${1:-} in
'') ;;
--dev) PACKAGES="$PACKAGES $DEV_PACKAGES"; dev=true ;;
*) echo "usage: sh scripts/install-deps.sh [--dev]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# Node.js and npm may come from elsewhere than Debian (whose nodejs and npm
# are two packages): what is on the path counts.
if $dev; then
    command -v node >/dev/null 2>&1 || missing="$missing nodejs"
    command -v npm >/dev/null 2>&1 || missing="$missing npm"
fi

if [ -n "$missing" ]; then
    echo "installing:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

$dev || exit 0

# GSL's source, with Debian's patches applied. apt-get source needs a source
# index: where none is set up, deb-src joins the Types of Debian 12's own
# debian.sources (deb822), or each one-line deb source of sources.list gets
# its deb-src line.
if [ ! -f "$GSL_SOURCE_DIR/rng/taus.c" ]; then
    if ! apt-cache showsrc gsl >/dev/null 2>&1; then
        sources=/etc/apt/sources.list.d/debian.sources
        if grep -qs -e '^deb-src ' -e '^Types:.*deb-src' /etc/apt/sources.list \
            /etc/apt/sources.list.d/*; then
            : # set up, but not read yet
        elif [ -f "$sources" ] && grep -q '^Types: *deb *$' "$sources"; then
            echo "adding deb-src to $sources"
            $SUDO sed -i 's/^Types: *deb *$/Types: deb deb-src/' "$sources"
        elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
            echo "adding deb-src lines to /etc/apt/sources.list"
            grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
                $SUDO tee -a /etc/apt/sources.list >/dev/null
        else
            echo "install-deps.sh: no Debian source to add deb-src to: set one up for apt-get source gsl" >&2
            exit 1
        fi
        $SUDO apt-get update -qq
    fi
    parent=$(dirname "$GSL_SOURCE_DIR")
    $SUDO mkdir -p "$parent"
    fetch=$($SUDO mktemp -d "$parent/fetch.XXXXXX")
    # apt's download user cannot write to a folder that root owns.
    (cd "$fetch" && $SUDO apt-get source -qq -o APT::Sandbox::User=root gsl)
    $SUDO rm -rf "$GSL_SOURCE_DIR"
    $SUDO mv "$fetch"/gsl-*/ "$GSL_SOURCE_DIR"
    $SUDO rm -rf "$fetch"
    echo "GSL's source is in $GSL_SOURCE_DIR"
fi

# playwright-core, at the version of tests/web/package-lock.json, in
# tests/web/node_modules.
version() { node -p "require('./tests/web/$1').version" 2>/dev/null || true; }
locked=$(node -p "require('./tests/web/package-lock.json').packages['node_modules/playwright-core'].version")
if [ "$(version node_modules/playwright-core/package.json)" != "$locked" ]; then
    npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
fi
