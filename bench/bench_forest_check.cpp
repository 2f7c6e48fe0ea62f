// Reading a stored random forest back for 4 rows and a growing number of feature columns: the
// time must grow with the column count, not with its square. Doubling the columns should
// about double the time (the complexity lines at the end say O(N)). Two forms are read: our
// forest's node matrices, and the OpenCV forest text of earlier versions, whose check (then
// OpenCV's reader) took 14 s at 30,000 columns when it was quadratic.
#include <benchmark/benchmark.h>

#include <opencv2/ml.hpp>

#include <Eigen/Dense>

#include "toolkit/tolv_alg_cv.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {
namespace {

// Two rows of each class; only the first column tells them apart.
MLToolData wide_data(Eigen::Index columns) {
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2, columns);
    Eigen::MatrixXd b = Eigen::MatrixXd::Ones(2, columns);
    a(1, 0) = 0.1;
    b(1, 0) = 0.9;
    return MLToolData::from_zarn({a, b});
}

void read_back(benchmark::State& state, RNF& rnf, const ModelRecord& model) {
    const MLToolData probe = MLToolData::from_zarn({wide_data(state.range(0)).data.topRows(1)});
    for (auto _ : state)
        // A predict with a given model reads it from what is stored.
        benchmark::DoNotOptimize(rnf.predict(probe, &model));
    state.SetComplexityN(state.range(0));
}

void BM_ForestReadBack(benchmark::State& state) {
    RNF rnf;
    rnf.params_d.params = {{"estimator", std::string("2")},
                           {"max_depth", std::string("2")},
                           {"criterion", std::string("gini")},
                           {"random_state", std::string("27")}};
    if (!rnf.train(wide_data(state.range(0)), false, "")) state.SkipWithError("training failed");
    read_back(state, rnf, rnf.model_d);
}

// A model file of an earlier version: OpenCV's random trees trained as that version did (two
// trees of depth 2, nodes of two rows or more split), stored as the forest's text.
void BM_EarlierForestTextReadBack(benchmark::State& state) {
    const MLToolData data = wide_data(state.range(0));
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);
    cv::Mat responses(static_cast<int>(coding.positions.size()), 1, CV_32S);
    for (std::size_t i = 0; i < coding.positions.size(); ++i)
        responses.at<int>(static_cast<int>(i)) = coding.positions[i];
    const libalg::SeededCvRng seeded(27);
    const cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
    forest->setMaxDepth(2);
    forest->setMinSampleCount(2);
    forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 2, 0.0));
    forest->train(
        cv::ml::TrainData::create(libalg::to_cv_float(data.data), cv::ml::ROW_SAMPLE, responses));
    const ModelRecord model{
        "RNF", Value::map({{"classes", libalg::labels_value(coding.classes)},
                           {"n_features", Value(static_cast<std::int64_t>(data.data.cols()))},
                           {"forest", Value(libalg::storage_text(forest))}})};
    RNF rnf;
    read_back(state, rnf, model);
}

BENCHMARK(BM_ForestReadBack)
    ->RangeMultiplier(2)
    ->Range(15000, 240000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_EarlierForestTextReadBack)
    ->RangeMultiplier(2)
    ->Range(15000, 240000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
