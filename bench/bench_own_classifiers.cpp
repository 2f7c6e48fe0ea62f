// Training on 20,000 points of two Gaussian classes plus predicting a 100 x 100 grid, for
// each of the toolkit's own classifiers.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "toolkit/tolv_alg_euclidean.h"
#include "toolkit/tolv_ml_tools.h"

namespace {

using zarn::MLToolData;

// The generator starts from the constant seed 42, so every algorithm trains on the same 20,000
// points. The variance is 0.025, a standard deviation of about 0.158 around centres (-0.5, 0.5)
// and (0.5, -0.5).
MLToolData training_data() {
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, std::sqrt(0.025));
    Eigen::MatrixXd a(10000, 2), b(10000, 2);
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        a.row(i) << -0.5 + noise(gen), 0.5 + noise(gen);
        b.row(i) << 0.5 + noise(gen), -0.5 + noise(gen);
    }
    return MLToolData::from_zarn({a, b});
}

MLToolData grid_data() {
    Eigen::MatrixXd g(100 * 100, 2);
    // The steps of 0.02 start at -1 and end at -1 + 0.02 * 99 = 0.98, so the edge at 1 is not
    // reached. Row i * 100 + j holds the point (i, j).
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j)
            g.row(i * 100 + j) << -1 + 0.02 * i, -1 + 0.02 * j;
    return MLToolData::from_zarn({g});
}

zarn::ParamBlock params_for(const std::string& key) {
    if (key == zarn::EUCLIDEAN_NAME)
        return zarn::ParamBlock{{"weights", std::vector<std::string>{"1", "1"}}};
    return zarn::ParamBlock{{"prior", "ml"},
                            {"ctype", "full"},
                            {"center", "untied"},
                            {"scale", "biased"},
                            {"n_components", "2"}};
}

void train_and_predict_grid(benchmark::State& state, const std::string& key) {
    const MLToolData train = training_data();
    const MLToolData grid = grid_data();
    zarn::Alg alg;
    if (!alg.set_parameters(zarn::ParamSet{key, params_for(key)})) {
        state.SkipWithError("unknown algorithm");
        return;
    }
    // Both data sets are built before this loop and stay out of the measured time. One object is
    // trained again in each iteration, and the prediction uses the model just trained.
    for (auto _ : state) {
        const auto trained = alg.train(train);
        const auto predicted = alg.predict(grid);
        if (!trained || !predicted) {
            state.SkipWithError("training or prediction failed");
            // SkipWithError does not leave the loop by itself, so the return is needed.
            return;
        }
        benchmark::DoNotOptimize(predicted->posteriors.data());
    }
}

// The second argument only labels the benchmark; the string is the key that picks the algorithm.
BENCHMARK_CAPTURE(train_and_predict_grid, PCA, std::string("PCA"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_and_predict_grid, LDA, std::string("LDA"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_and_predict_grid, QDA, std::string("QDA"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_and_predict_grid, QLDA, std::string("QLDA"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_and_predict_grid, EUCLIDEAN, std::string("EUCLIDEAN"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
