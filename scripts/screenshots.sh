#!/usr/bin/env bash
# Makes the pictures of docs/USER_GUIDE.md (docs/images/) afresh: builds and runs the tests
# that take screenshots (they write build/screenshots/) and copies the ones the guide shows.
# Usage: [JOBS=N] scripts/screenshots.sh [BUILD_DIR]   (default: build, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
tests=(test_gui_screenshots test_gui_patterns test_gui_algo_screenshots test_gui_views)
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target zarn "${tests[@]}"
regex=$(IFS='|'; echo "^gui_(${tests[*]})\$")
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest -R "$regex" --output-on-failure)

# The guide's pictures, in the order it shows them.
pictures=(
    window_empty
    window_drawn_classes
    dialog_pattern_two_gaussian
    pattern_yin_yang
    surface_yin_yang_knn
    view_overlapping_gaussian_all
    window_compare_all
    dialog_export_picture
    dialog_import
    menu_file
    experiment_dialog
    experiment_knn_neighbor
    experiment_svm_gamma
    experiment_learning_curve
    forms_iris_lda
    forms_iris_qlda
    forms_toroidal_qda
    replay_mlp_yin_yang
    replay_kmeans_four_gaussian
    replay_rnf_toroidal
)
mkdir -p docs/images
for p in "${pictures[@]}"; do
    cp "$build/screenshots/$p.png" "docs/images/$p.png"
done
echo "docs/images: ${#pictures[@]} pictures from $build/screenshots"
