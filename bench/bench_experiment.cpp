// Experiments on two overlapping Gaussian classes, on one helper thread and on two. Goals (2
// cores): a KNN sweep of neighbor = 1..50 with 5-fold cross-validation on 2,000 points under
// 1 s; ten MLP hidden_size values with 5-fold cross-validation on 1,000 points under 10 s.
// The forest's sweep shows how the helpers share the cores with the forest's own threads:
// one helper lets each forest use both cores, two helpers run two forests of one thread each.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "support/tolv_param_file.h"
#include "toolkit/tolv_experiment.h"

namespace {

using namespace zarn;

MLToolData overlapping(int per_class) {
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, 0.35);
    Eigen::MatrixXd a(per_class, 2), b(per_class, 2);
    for (Eigen::Index i = 0; i < per_class; ++i) {
        a.row(i) << -0.3 + noise(gen), 0.2 + noise(gen);
        b.row(i) << 0.3 + noise(gen), -0.2 + noise(gen);
    }
    return MLToolData::from_zarn({a, b});
}

// The algorithm with the parameters its untouched dialog submits, varying `vary`.
ExperimentSetup setup(const std::string& key, const std::string& vary, const SweepRange& range,
                      int per_class, int threads) {
    ExperimentSetup s;
    if (!s.algorithm.set(key)) return s;
    s.algorithm = Alg(s.algorithm);
    const auto block = load_parameters(ZARN_CATALOGUE, key);
    if (!block) return s;
    s.params = catalogue_defaults(key, *block, 2);
    s.vary = vary;
    s.field = catalogue_field(*block->find(vary), 2);
    s.values = sweep_values(range, &*s.field);
    s.train = overlapping(per_class);
    s.folds = 5;
    s.threads = threads;
    return s;
}

void run(benchmark::State& state, const ExperimentSetup& s) {
    if (s.values.empty()) return state.SkipWithError("no setup");
    for (auto _ : state) {
        const ExperimentResult r = run_experiment(s);
        if (!r.best) return state.SkipWithError("no step ran");
        benchmark::DoNotOptimize(r.rows.data());
    }
    state.counters["steps"] = static_cast<double>(s.values.size());
}

void BM_knn_neighbor_1_to_50(benchmark::State& state) {
    run(state,
        setup("KNN", "neighbor", {1, 50, 50, false}, 1000, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_knn_neighbor_1_to_50)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_mlp_ten_hidden_sizes(benchmark::State& state) {
    run(state,
        setup("MLP", "hidden_size", {1, 200, 10, true}, 500, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_mlp_ten_hidden_sizes)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_forest_max_depth_1_to_10(benchmark::State& state) {
    run(state,
        setup("RNF", "max_depth", {1, 10, 10, false}, 500, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_forest_max_depth_1_to_10)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
