#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and runs every test; then builds the
# whole program and its tests once more with the address and undefined-behaviour sanitizers
# into build-asan/ and runs them all again there (benchmarks and the libFuzzer programs are
# left out of that build: the fuzzers carry the sanitizers themselves, and the benchmarks test
# no behaviour). Ends with a failure when either build or either test run fails.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
scripts/deps.sh
scripts/build.sh
failed=0
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)") || failed=1

# Every report ends the process; leaks inside Qt itself are suppressed (tests/lsan.supp). The
# test programs also run while they are built (their tests are listed then), so the settings
# hold for the build too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON -DZARN_BUILD_BENCH=OFF \
    -DZARN_BUILD_FUZZERS=OFF -DCMAKE_CXX_FLAGS=-O1
cmake --build build-asan -j"$(nproc)"
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -LE gui) ||
    failed=1
# The window's tests with full allocation stacks, which the Qt suppressions need (see there).
(cd build-asan && ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 QT_QPA_PLATFORM=offscreen \
    ctest --output-on-failure -j"$(nproc)" -L gui) || failed=1

if ((failed)); then
    echo "Some tests failed (see above)." >&2
    exit 1
fi
