#!/usr/bin/env bash
# Long fuzz runs: scripts/fuzz.sh TARGET [RUNS]
#   TARGET  fuzz_model_file, fuzz_model_predict, fuzz_param_file, fuzz_csv,
#           fuzz_xlsx_members, fuzz_catalogue or fuzz_class_data
#   RUNS    inputs to run (default 1000000)
# Builds the fuzzers (with clang) into ${ZARN_BUILD_DIR:-build}/fuzz when they are not there and
# runs one libFuzzer process (mind the shared cores) on the program, starting from the committed corpus and the build's seeds. New
# inputs go to the build tree's corpus; a crashing input is written to
# fuzz/artifacts_TARGET/ there: copy it into tests/fuzz/corpus/TARGET/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 1 || $# > 2)); then
    sed -n '2,9p' "$0" >&2
    exit 2
fi
target=$1
runs=${2:-1000000}
build=${ZARN_BUILD_DIR:-build}
fuzz=$build/fuzz
# ./test.sh leaves the fuzzers out of its build: turn them on and build them.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZARN_BUILD_FUZZERS=ON >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target zarn_fuzzers; then
    echo "the fuzzers did not build (they need clang: scripts/deps.sh installs it)" >&2
    exit 2
fi
if [ ! -x "$fuzz/$target" ] || [ ! -f "$fuzz/$target.corpora" ]; then
    echo "no fuzz program $fuzz/$target" >&2
    exit 2
fi
work=$fuzz/corpus_$target
artifacts=$fuzz/artifacts_$target
mkdir -p "$work" "$artifacts"
read -r -a corpora <"$fuzz/$target.corpora"
start=$(date +%s)
"$fuzz/$target" -runs="$runs" -rss_limit_mb=1024 -timeout=5 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "${corpora[@]}"
echo "$target: $runs inputs in $(($(date +%s) - start)) s"
