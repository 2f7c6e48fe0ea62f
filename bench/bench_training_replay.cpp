// What recording a training for its replay costs: the same training with a recorder
// installed (recording:1) and without (recording:0), on 2,000 Yin-Yang points as the Demo
// menu samples them (1,000 per class). Goal: at most 1.3 times the time without, for MLP
// (the catalogue's parameters, 100 hidden units and Adam, for 200 epochs) and RNF (100 trees).
// KMEANS (the catalogue's 10 attempts) is shown beside them: the kept attempt's iterations
// are computed once more, so its cost grows with the iterations that attempt took.
//
// Counters: steps, the epochs, trees or iterations of the training; snapshots, those
// recorded.
//
// BM_RnfPredictions: what the window predicts of RNF, the training points and the 100 x 100
// display grid: by the final forest alone (snapshots:0, a Train without replay) and by the
// final forest with every snapshot before it, together (snapshots:1, a Train with replay).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <array>
#include <limits>

#include "patterns/zarn_pattern_math.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_mlp.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {
namespace {

const MLToolData& yin_yang() {
    static const MLToolData data = [] {
        reseed_pattern_engine(2024);
        const std::array<double, 2> counts{1000, 1000};
        const PatternPoints points = generate_yin_yang(counts, AxisLimits{});
        std::vector<Eigen::MatrixXd> classes;
        for (const ClassPoints& c : points) {
            Eigen::MatrixXd m(static_cast<Eigen::Index>(c.x.size()), 2);
            for (std::size_t i = 0; i < c.x.size(); ++i)
                m.row(static_cast<Eigen::Index>(i)) << c.x[i], c.y[i];
            classes.push_back(std::move(m));
        }
        return MLToolData::from_zarn(classes);
    }();
    return data;
}

// The catalogue's parameters, as the untouched dialogs submit them; the MLP's learning rate
// is 0.001 instead of 0.01, at which these points converge after 180 epochs: this one runs
// all 200.
ParamBlock mlp() {
    return {
        {MLP_PRM_KEY_HSIZE, "100"},    {MLP_PRM_KEY_ACT, "relu"},    {MLP_PRM_KEY_SOLVER, "adam"},
        {MLP_PRM_KEY_BSIZE, "auto"},   {MLP_PRM_KEY_LR, "constant"}, {MLP_PRM_KEY_LRINIT, "0.001"},
        {MLP_PRM_KEY_SHUFFLE, "true"}, {MLP_PRM_KEY_RANDOM, "27"},   {MLP_PRM_KEY_MOMENTUM, "0.9"},
        {MLP_PRM_KEY_STOP, "false"},   {MLP_PRM_KEY_VAL, "0.1"},     {MLP_PRM_KEY_MITER, "200"}};
}

ParamBlock rnf() {
    return {{RNF_PRM_KEY_ESTIMATOR, "100"},
            {RNF_PRM_KEY_MAXDEPTH, "10"},
            {RNF_PRM_KEY_CRITERION, "gini"},
            {RNF_PRM_KEY_RANDOM, "27"}};
}

ParamBlock kmeans() {
    return {{KMEANS_PRM_KEY_NCLUSTER, "2"},
            {KMEANS_PRM_KEY_RANDOM, "27"},
            {KMEANS_PRM_KEY_NINIT, "10"},
            {KMEANS_PRM_KEY_MITER, "300"}};
}

template <class A>
void train(benchmark::State& state, const ParamBlock& params) {
    const bool recording = state.range(0) != 0;
    const MLToolData& data = yin_yang();
    std::size_t steps = 0;
    std::size_t snapshots = 0;
    for (auto _ : state) {
        A alg;
        alg.params_d.params = params;
        TrainingRecorder recorder;
        const TrainingRecorderScope scope(recording ? &recorder : nullptr);
        if (!alg.train(data, false, "")) state.SkipWithError("training failed");
        const TrainingHistory history = recorder.take();
        snapshots = history.snapshots.size();
        if (recording) steps = history.last;
        benchmark::DoNotOptimize(alg.model_d);
    }
    state.counters["snapshots"] = static_cast<double>(snapshots);
    if (recording) state.counters["steps"] = static_cast<double>(steps);
}

void BM_MlpTraining(benchmark::State& state) {
    train<MLP>(state, mlp());
}
void BM_RnfTraining(benchmark::State& state) {
    train<RNF>(state, rnf());
}
void BM_KmeansTraining(benchmark::State& state) {
    train<KMEANS>(state, kmeans());
}

void BM_RnfPredictions(benchmark::State& state) {
    const MLToolData& data = yin_yang();
    RNF alg;
    alg.params_d.params = rnf();
    TrainingRecorder recorder;
    {
        const TrainingRecorderScope scope(&recorder);
        if (!alg.train(data, false, "")) state.SkipWithError("training failed");
    }
    const TrainingHistory history = recorder.take();
    std::vector<const ModelRecord*> models;
    if (state.range(0) != 0)
        for (std::size_t i = 0; i + 1 < history.snapshots.size(); ++i)
            models.push_back(&history.snapshots[i].model);
    models.push_back(&alg.model_d);
    MLToolData grid = data;
    grid.data.resize(100 * 100, 2);
    for (Eigen::Index c = 0; c < grid.data.rows(); ++c)
        grid.data.row(c) << -1.0 + 0.02 * static_cast<double>(c % 100),
            -1.0 + 0.02 * static_cast<double>(c / 100);
    grid.labels.assign(static_cast<std::size_t>(grid.data.rows()), Label(std::int64_t{0}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(predict_snapshots(alg, data, models));
        benchmark::DoNotOptimize(predict_snapshots(alg, grid, models));
    }
    state.counters["models"] = static_cast<double>(models.size());
}

BENCHMARK(BM_RnfPredictions)
    ->ArgName("snapshots")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MlpTraining)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RnfTraining)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KmeansTraining)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
