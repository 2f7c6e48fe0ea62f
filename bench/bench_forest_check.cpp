// Reading a stored random forest back (the check of its text, then OpenCV's reader) for 4 rows
// and a growing number of feature columns: the time must grow with the column count, not
// with its square. Doubling the columns should about double the time (the complexity line
// at the end says O(N)); a quadratic check took 14 s at 30,000 columns.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {
namespace {

void BM_ForestReadBack(benchmark::State& state) {
    const auto columns = static_cast<Eigen::Index>(state.range(0));
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2, columns);
    Eigen::MatrixXd b = Eigen::MatrixXd::Ones(2, columns);
    a(1, 0) = 0.1;
    b(1, 0) = 0.9;
    const MLToolData data = MLToolData::from_zarn({a, b});
    RNF rnf;
    rnf.params_d.params = {{"estimator", std::string("2")},
                           {"max_depth", std::string("2")},
                           {"criterion", std::string("gini")},
                           {"random_state", std::string("27")}};
    if (!rnf.train(data, false, "")) state.SkipWithError("training failed");
    const MLToolData probe = MLToolData::from_zarn({a.topRows(1)});
    for (auto _ : state) {
        // A predict with a given model reads it from its stored text.
        const ModelRecord model = rnf.model_d;
        benchmark::DoNotOptimize(rnf.predict(probe, &model));
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ForestReadBack)
    ->RangeMultiplier(2)
    ->Range(15000, 240000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
