#!/usr/bin/env bash
# Long fuzz runs: scripts/fuzz.sh TARGET [RUNS]
#   TARGET  fuzz_model_file, fuzz_model_predict, fuzz_param_file, fuzz_csv,
#           fuzz_xlsx_members, fuzz_catalogue or fuzz_class_data
#   RUNS    inputs to run (default 1000000)
# Runs one libFuzzer process (mind the shared cores) on the program built into
# ${ZARN_BUILD_DIR:-build}/fuzz, starting from the committed corpus and the build's seeds. New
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
fuzz=${ZARN_BUILD_DIR:-build}/fuzz
if [ ! -x "$fuzz/$target" ] || [ ! -f "$fuzz/$target.corpora" ]; then
    echo "no fuzz program $fuzz/$target: build with clang first (scripts/build.sh)" >&2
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
