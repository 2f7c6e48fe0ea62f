// Training plus a 100 x 100 grid prediction on the default Two Gaussian pattern
// (10,000 points per class) for each library-backed classifier, with the catalogue's
// default parameters. Targets: KNN, NB and KMEANS under 100 ms; RNF (100 trees) under
// 2 s; MLP (100 hidden units, adam, 200 iterations) under 3 s.
//
// BM_ForestThreads grows the same 100 trees on 1 and 2 threads (the forest is the same on
// both): the second thread should nearly halve the time on an idle two-core machine.
//
// The k-means score of 600,000 points: the sampled silhouette, and how soon a cancel ends a
// silhouette under way, or a whole training (latency_ms; target: under 100 ms).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "support/tolv_run_control.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_knn.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_mlp.h"
#include "toolkit/tolv_alg_nb.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_alg_svm.h"
#include "toolkit/tolv_forest.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {
namespace {

Eigen::MatrixXd cloud(std::mt19937& gen, Eigen::Index n, double mx, double my) {
    std::normal_distribution<double> d(0.0, std::sqrt(0.025));
    Eigen::MatrixXd m(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        m(i, 0) = mx + d(gen);
        m(i, 1) = my + d(gen);
    }
    return m;
}

const MLToolData& two_gaussian() {
    static const MLToolData data = [] {
        std::mt19937 gen(2024);
        return MLToolData::from_zarn({cloud(gen, 10000, -0.5, 0.5), cloud(gen, 10000, 0.5, -0.5)});
    }();
    return data;
}

const MLToolData& grid() {
    static const MLToolData data = [] {
        const Eigen::Index side = 100;
        Eigen::MatrixXd g(side * side, 2);
        for (Eigen::Index i = 0; i < side; ++i)
            for (Eigen::Index j = 0; j < side; ++j) {
                g(i * side + j, 0) = -1.0 + 2.0 * static_cast<double>(j) / (side - 1);
                g(i * side + j, 1) = -1.0 + 2.0 * static_cast<double>(i) / (side - 1);
            }
        return MLToolData::from_zarn({g});
    }();
    return data;
}

template <class A>
void run(benchmark::State& state, const ParamBlock& params) {
    const MLToolData& data = two_gaussian();
    const MLToolData& probe = grid();
    double score = 0.0;
    for (auto _ : state) {
        A alg;
        alg.params_d.params = params;
        const auto trained = alg.train(data, false, "");
        // The model runner predicts the grid with a copy of the algorithm.
        const std::unique_ptr<AlgBase> copy = alg.clone();
        const auto predicted = copy->predict(probe, nullptr);
        if (!trained || !predicted) state.SkipWithError("training or prediction failed");
        score = trained ? trained->score : 0.0;
        benchmark::DoNotOptimize(predicted);
    }
    state.counters["score"] = score;
}

void BM_NB(benchmark::State& s) {
    run<NB>(s, {{"prior", std::string("ml")}});
}
void BM_KNN(benchmark::State& s) {
    run<KNN>(s, {{"neighbor", std::string("5")}});
}
void BM_RNF(benchmark::State& s) {
    run<RNF>(s, {{"estimator", std::string("100")},
                 {"max_depth", std::string("10")},
                 {"criterion", std::string("gini")},
                 {"random_state", std::string("27")}});
}
void BM_SVM(benchmark::State& s) {
    run<SVM>(
        s, {{"c", std::string("1")}, {"gamma", std::string("1")}, {"kernel", std::string("rbf")}});
}
void BM_KMEANS(benchmark::State& s) {
    run<KMEANS>(s, {{"n_cluster", std::string("2")},
                    {"random_state", std::string("27")},
                    {"n_init", std::string("10")},
                    {"max_iter", std::string("300")}});
}
void BM_MLP(benchmark::State& s) {
    run<MLP>(s, {{"hidden_size", std::string("100")},
                 {"activation", std::string("relu")},
                 {"solver", std::string("adam")},
                 {"batch_size", std::string("auto")},
                 {"learning_rate", std::string("constant")},
                 {"learning_rate_init", std::string("0.001")},
                 {"shuffle", std::string("true")},
                 {"random_state", std::string("27")},
                 {"momentum", std::string("0.9")},
                 {"early_stopping", std::string("false")},
                 {"validation_fraction", std::string("0.1")},
                 {"max_iter", std::string("200")}});
}

void BM_ForestThreads(benchmark::State& s) {
    const MLToolData& data = two_gaussian();
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);
    forest::Settings settings;
    settings.trees = 100;
    settings.max_depth = 10;
    settings.seed = 27;
    settings.threads = static_cast<int>(s.range(0));
    for (auto _ : s)
        benchmark::DoNotOptimize(forest::grow(data.data, coding.positions, 2, settings));
}

// The grid as the window predicts it: ten blocks of 1,000 points, each a predict call that
// reads the stored forest (100 trees) once.
void BM_RNFGridInBlocks(benchmark::State& s) {
    RNF rnf;
    rnf.params_d.params = {{"estimator", std::string("100")},
                           {"max_depth", std::string("10")},
                           {"criterion", std::string("gini")},
                           {"random_state", std::string("27")}};
    if (!rnf.train(two_gaussian(), false, "")) s.SkipWithError("training failed");
    MLToolData block = grid();
    for (auto _ : s)
        for (Eigen::Index first = 0; first < grid().data.rows(); first += 1000) {
            block.data = grid().data.middleRows(first, 1000);
            benchmark::DoNotOptimize(rnf.predict(block, nullptr));
        }
}

// 600,000 points in two clusters, as k-means assigns them.
struct ManyPoints {
    MLToolData data;
    std::vector<int> cluster;
};
const ManyPoints& many_points() {
    static const ManyPoints points = [] {
        std::mt19937 gen(600);
        ManyPoints p{
            MLToolData::from_zarn({cloud(gen, 300000, -0.5, 0.5), cloud(gen, 300000, 0.5, -0.5)}),
            {}};
        for (Eigen::Index r = 0; r < p.data.data.rows(); ++r)
            p.cluster.push_back(p.data.data(r, 0) > 0.0 ? 1 : 0);
        return p;
    }();
    return points;
}

// The k-means training score of 600,000 points: the silhouette of its sample.
void BM_SampledSilhouette600k(benchmark::State& s) {
    const ManyPoints& p = many_points();
    for (auto _ : s)
        benchmark::DoNotOptimize(sampled_silhouette_score(p.data.data, p.cluster));
}

// How soon a cancel ends a silhouette under way: the exact one of 600,000 points (minutes
// of work, as the training score was before it was sampled) or the sampled one. The counter
// latency_ms is the time from the request to the end of the call.
void BM_SilhouetteCancelLatency600k(benchmark::State& s) {
    const ManyPoints& p = many_points();
    const bool exact = s.range(0) == 1;
    double total_ms = 0.0;
    for (auto _ : s) {
        RunControl control;
        std::chrono::steady_clock::time_point ended;
        std::thread worker([&] {
            const RunControlScope scope(&control);
            try {
                if (exact)
                    (void)silhouette_score(p.data.data, p.cluster);
                else
                    (void)sampled_silhouette_score(p.data.data, p.cluster);
            } catch (const Cancelled&) {
            }
            ended = std::chrono::steady_clock::now();
        });
        // Under way: some rows done.
        while (control.progress().first == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto asked = std::chrono::steady_clock::now();
        control.request_cancel();
        worker.join();
        total_ms += std::chrono::duration<double, std::milli>(ended - asked).count();
    }
    s.counters["latency_ms"] = total_ms / static_cast<double>(s.iterations());
}

// A k-means training of 600,000 points with the catalogue's defaults, cancelled the given
// milliseconds after it began (among the attempts, or in the score): latency_ms is the mean
// time from the request to the end of the call over the runs it cancelled, finished counts
// the runs that ended before the request.
void BM_KMeansTrainCancelLatency600k(benchmark::State& s) {
    const ManyPoints& p = many_points();
    double total_ms = 0.0;
    int cancelled = 0;
    int finished = 0;
    for (auto _ : s) {
        KMEANS km;
        km.params_d.params = ParamBlock{{KMEANS_PRM_KEY_NCLUSTER, std::string("2")},
                                        {KMEANS_PRM_KEY_RANDOM, std::string("27")},
                                        {KMEANS_PRM_KEY_NINIT, std::string("10")},
                                        {KMEANS_PRM_KEY_MITER, std::string("300")}};
        RunControl control;
        std::chrono::steady_clock::time_point ended;
        bool heard = false;
        std::thread worker([&] {
            const RunControlScope scope(&control);
            try {
                (void)km.train(p.data, false, "");
            } catch (const Cancelled&) {
                heard = true;
            }
            ended = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(s.range(0)));
        const auto asked = std::chrono::steady_clock::now();
        control.request_cancel();
        worker.join();
        if (heard) {
            total_ms += std::chrono::duration<double, std::milli>(ended - asked).count();
            ++cancelled;
        } else {
            ++finished;
        }
    }
    s.counters["latency_ms"] = cancelled > 0 ? total_ms / cancelled : 0.0;
    s.counters["finished"] = finished;
}

BENCHMARK(BM_NB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KNN)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KMEANS)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RNF)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SVM)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MLP)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RNFGridInBlocks)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ForestThreads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SampledSilhouette600k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SilhouetteCancelLatency600k)
    ->ArgName("exact")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_KMeansTrainCancelLatency600k)
    ->ArgName("after_ms")
    ->Arg(100)
    ->Arg(500)
    ->Arg(1500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
