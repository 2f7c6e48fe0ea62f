// Process > Train on the default Two Gaussian (20,000 points) in the real window, end to end:
// data preparation, training, prediction of the training points, the 10,000-point surface,
// painting (a full replot) and logging. Goal: under 150 ms for PCA, LDA, QDA, QLDA,
// EUCLIDEAN, NB and KNN.
#include "bench_gui_support.h"
#include "demo/zarn_model.h"
#include "patterns/zarn_pattern_math.h"

using namespace zarn;

namespace {

void train_end_to_end(benchmark::State& state, const std::string& key) {
    auto h = bench::shown_window();
    InputDisplay* d = h->ui->input_display;
    bench::put_points(*h, d,
                      generate_gaussian_pattern(PatternId::TwoGaussian,
                                                std::numeric_limits<double>::quiet_NaN(), {}, {}));
    if (!bench::choose(*h, key)) {
        state.SkipWithError("no dialog");
        return;
    }
    for (auto _ : state) {
        bench::train(*h);
        d->canvas->replot();
        if (ControllerProbe(*h).error()) {
            state.SkipWithError("training failed");
            return;
        }
    }
    state.counters["points"] =
        static_cast<double>(ControllerProbe(*h).model()->ml_train->data.rows());
}

}  // namespace

BENCHMARK_CAPTURE(train_end_to_end, PCA, "PCA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, LDA, "LDA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, QDA, "QDA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, QLDA, "QLDA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, EUCLIDEAN, "EUCLIDEAN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, NB, "NB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, KNN, "KNN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, RNF, "RNF")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(train_end_to_end, SVM, "SVM")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(train_end_to_end, KMEANS, "KMEANS")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(train_end_to_end, MLP, "MLP")->Unit(benchmark::kMillisecond)->Iterations(1);

ZARN_GUI_BENCHMARK_MAIN();
