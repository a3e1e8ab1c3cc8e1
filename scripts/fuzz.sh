#!/bin/sh
# Builds the fuzz harnesses with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-libfuzzer/), then fuzzes one harness.
#
#   sh scripts/fuzz.sh HARNESS [SECONDS [libFuzzer options...]]
#   sh scripts/fuzz.sh list
#
# HARNESS is one of the names of fuzz/*.cpp (tarvo_program, pirsel_text,
# dolvek_tables, fendra_lines, kelvast_fields); SECONDS defaults to 600.
# The fuzzer starts from the harness's corpus in fuzz/corpus/HARNESS/ and
# keeps what it finds in build-libfuzzer/corpus/HARNESS/; a failing input is
# written to build-libfuzzer/artifacts/HARNESS/. To keep one for good, copy
# it into fuzz/corpus/HARNESS/ under a name that says what it found: CTest
# replays that folder in every build. The fuzzer runs at nice 10 and
# discards what the code under test writes to its standard streams.
set -eu
cd "$(dirname "$0")/.."

harnesses=$(ls fuzz/*.cpp | sed -n 's#fuzz/\(.*\)\.cpp#\1#p' | grep -v '^replay_main$' | grep -v '^wrap_read$')
if [ $# -lt 1 ] || [ "$1" = list ]; then
    echo "harnesses:" $harnesses
    [ $# -ge 1 ]
    exit
fi
harness=$1
seconds=${2:-600}
[ $# -ge 2 ] && shift 2 || shift 1
if ! echo "$harnesses" | grep -qx "$harness"; then
    echo "unknown harness '$harness'; harnesses:" $harnesses >&2
    exit 2
fi

dir=build-libfuzzer
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DTOOLKIT_LIBFUZZER=ON >/dev/null
fi
nice -n 10 cmake --build "$dir" --target "fuzz_$harness"

mkdir -p "$dir/corpus/$harness" "$dir/artifacts/$harness"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec nice -n 10 "$dir/fuzz/fuzz_$harness" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$harness/" \
    "$@" "$dir/corpus/$harness" "fuzz/corpus/$harness"
