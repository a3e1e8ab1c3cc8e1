#!/bin/sh
# Builds everything and runs every test. Pass SANITIZE=1 in the environment
# to build and test under AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-sanitize/).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh --dev
if [ "${SANITIZE:-0}" = 1 ]; then
    dir=build-sanitize
    cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
else
    dir=build
    cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON
fi
cmake --build "$dir"
# The web build and its tests (skipped where it is not built).
if [ "${SANITIZE:-0}" != 1 ]; then cmake --build "$dir" --target web; fi
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
