#!/usr/bin/env bash
# Configures Release into build/ and builds the targets named (zarn, zarn-ml, ...), or all.
set -euo pipefail
cd "$(dirname "$0")/.."
# Ninja keeps both cores busy across targets; a build/ made earlier keeps its generator.
generator=()
[ -f build/CMakeCache.txt ] || generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
targets=()
for t in "$@"; do
    targets+=(--target "$t")
done
cmake --build build -j"$(nproc)" "${targets[@]}"
