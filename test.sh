#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and runs every test; then builds the
# program and its tests once more with the address and undefined-behaviour sanitizers into
# build-asan/ and runs them all again there (the benchmarks are left out of that build: they
# test no behaviour). Ends with a failure when either build or either test run fails, and
# prints where the time went.
#
# Where the time goes (fresh clone, 2 cores): in the two builds, not in the tests. The Release
# tests keep both cores busy, so they do not run beside the sanitizer build. What keeps the
# builds down, as measured on this machine:
# - Ninja: a target's sources compile while the libraries it links are still being built.
# - mold: a window test links in 1 s instead of 13 s (ld.bfd, same load).
# - The window's sources read Qt, QCustomPlot and Eigen precompiled (cmake/ZarnPch.cmake): a
#   window test compiles in half the time.
# - The libFuzzer programs are not built here: compiled by clang with three instrumentations,
#   they took a fifth of the Release build and their short random runs half of its tests. Every
#   committed corpus input still runs in both builds (test_robustness_model and the class data
#   file test replay them through the same entry points); scripts/fuzz.sh builds the fuzzers
#   and runs one for longer.
# - The sanitizer build makes only the programs and the tests, with line tables (-g1): 28% less
#   compile time per source than -g and a quarter of the object size.
# - The test programs' own code compiles at -O1 (-O0 in the sanitizer build), the libraries
#   they test at the build's level: a toolkit test source compiles a third faster. -O0 for the
#   sanitizer build's libraries would compile faster still, but makes its tests four times
#   slower (404 s instead of 93 s on 2 cores).
# - The GoogleTest programs read GoogleTest and Eigen precompiled, as the window's code reads Qt.
# - The leak check needs no full allocation stacks (make_application keeps Qt's start-up out
#   of it): with them, the sanitizer build's window tests took five times as long.
set -euo pipefail
cd "$(dirname "$0")"

# Wall and CPU seconds of each step, printed at the end.
timings=()
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
# `times` runs in this shell, not in a $(...) subshell, whose children are not ours.
cpu_seconds() {
    tail -1 "$cpu_file" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, a, "m");
        sub("s", "", a[2]); s += a[1] * 60 + a[2] } printf "%d", s }'
}
step() {
    local name=$1 start=$SECONDS cpu rc=0
    shift
    times >"$cpu_file"
    cpu=$(cpu_seconds)
    "$@" || rc=$?
    times >"$cpu_file"
    timings+=("$(printf '%-32s %5d s wall %6d s cpu   load %s' "$name" $((SECONDS - start)) \
        $(($(cpu_seconds) - cpu)) "$(cut -d' ' -f1-3 /proc/loadavg)")")
    return $rc
}
report() {
    echo "Time per step:"
    printf '  %s\n' "${timings[@]}"
}

step "packages" scripts/deps.sh
generator_release=()
[ -f build/CMakeCache.txt ] || generator_release=(-G Ninja)
# A build/ of earlier runs may have the fuzzers on: off here (scripts/fuzz.sh turns them on).
step "Release configure" cmake -S . -B build "${generator_release[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DZARN_BUILD_FUZZERS=OFF
step "Release build" scripts/build.sh
failed=0
step "Release tests" bash -c 'cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure \
    -j"$(nproc)"' || failed=1

# Every report ends the process. Qt's own start-up allocations stay out of the leak check
# (make_application), so the allocation stacks are the fast unwinder's. The test programs also
# run while they are built (their tests are listed then), so the settings hold for the build too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Line tables are all that the sanitizers' reports need (-g1): smaller objects, faster links.
# The libraries at -O1, the test programs' own code at -O0 (a third less to compile).
generator=()
[ -f build-asan/CMakeCache.txt ] || generator=(-G Ninja)
step "sanitizer configure" cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DZARN_SANITIZE=ON -DZARN_BUILD_BENCH=OFF -DZARN_BUILD_FUZZERS=OFF -DCMAKE_CXX_FLAGS=-O1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZARN_TEST_OPTIMIZATION=-O0
step "sanitizer build" cmake --build build-asan -j"$(nproc)"
step "sanitizer tests" bash -c 'cd build-asan && QT_QPA_PLATFORM=offscreen ctest \
    --output-on-failure -j"$(nproc)"' || failed=1

report
if ((failed)); then
    echo "Some tests failed (see above)." >&2
    exit 1
fi
