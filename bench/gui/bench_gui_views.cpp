// The views of a result in the real window on the default Two Gaussian (20,000 points).
// Goals: the Confidence surface computed and painted under 40 ms for PCA, LDA, QDA, QLDA,
// EUCLIDEAN and NB; one hover read-out under 2 ms; Compare All over the eleven built-ins at
// most the sum of their single trainings (BM_single_trainings) plus 20%. Where a worker
// computes, the CPU column is the whole process's.
#include <QLabel>
#include <QStatusBar>
#include <limits>

#include "bench_gui_support.h"
#include "demo/zarn_model.h"
#include "gui/zarn_gui_compare.h"

using namespace zarn;

namespace {

std::unique_ptr<EventHandler> two_gaussian_window() {
    auto h = bench::shown_window();
    reseed_pattern_engine(11);
    bench::put_points(*h, h->ui->input_display,
                      generate_gaussian_pattern(PatternId::TwoGaussian,
                                                std::numeric_limits<double>::quiet_NaN(), {}, {}));
    return h;
}

// View > Surface > Confidence after a training with Regions: the confidence grid predicted
// from the kept model on the worker, then painted (a full replot). The kept grid is dropped
// before each round, so that every round computes it anew.
void confidence_surface(benchmark::State& state, const std::string& key) {
    auto h = two_gaussian_window();
    if (!bench::choose(*h, key)) return state.SkipWithError("no dialog");
    bench::train(*h);
    if (ControllerProbe(*h).error()) return state.SkipWithError("training failed");
    MenuBar* m = h->ui->menu_bar;
    PlotCanvas* canvas = h->ui->input_display->canvas;
    for (auto _ : state) {
        state.PauseTiming();
        m->surface_regions->trigger();
        ControllerProbe(*h).results().at(TRAIN).confidence.reset();
        canvas->replot(QCustomPlot::rpImmediateRefresh);
        state.ResumeTiming();
        m->surface_confidence->trigger();
        bench::finish_run(*h);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    if (canvas->image_items().size() != 1) state.SkipWithError("no confidence surface");
}
BENCHMARK_CAPTURE(confidence_surface, PCA, "PCA")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(confidence_surface, LDA, "LDA")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(confidence_surface, QDA, "QDA")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(confidence_surface, QLDA, "QLDA")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(confidence_surface, EUCLIDEAN, "EUCLIDEAN")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(confidence_surface, NB, "NB")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The pointer moving over the trained Train display: one mouse move, the read-out in the
// status bar (one point predicted with the kept model) and, with Show Model for KNN, the
// lines to its neighbours.
void hover_readout(benchmark::State& state, const std::string& key, bool show_model) {
    auto h = two_gaussian_window();
    if (!bench::choose(*h, key)) return state.SkipWithError("no dialog");
    if (show_model) h->ui->menu_bar->show_model->trigger();
    bench::train(*h);
    if (ControllerProbe(*h).error()) return state.SkipWithError("training failed");
    PlotDisplay* d = h->ui->input_display;
    d->canvas->replot(QCustomPlot::rpImmediateRefresh);
    double t = 0.0;
    for (auto _ : state) {
        t += 0.01;
        const QPoint p = bench::pixel_of(d, 0.8 * std::sin(t), 0.8 * std::cos(3 * t));
        QMouseEvent ev(QEvent::MouseMove, p, d->canvas->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(d->canvas, &ev);
    }
    const QLabel* readout = ControllerProbe(*h).readout();
    if (!readout || !readout->text().contains("Class")) state.SkipWithError("no read-out");
}
BENCHMARK_CAPTURE(hover_readout, QDA, "QDA", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hover_readout, KNN, "KNN", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hover_readout, KNN_neighbour_lines, "KNN", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hover_readout, RNF, "RNF", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hover_readout, SVM, "SVM", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hover_readout, MLP, "MLP", false)->Unit(benchmark::kMicrosecond);

// The eleven built-ins one after the other, each chosen with its presets and trained through
// Process > Train: the yardstick of Compare All.
void BM_single_trainings(benchmark::State& state) {
    auto h = two_gaussian_window();
    std::vector<std::string> keys;
    for (const auto& [key, item] : h->ui->menu_bar->WIDGET_KEYS)
        keys.push_back(key);
    for (auto _ : state) {
        for (const std::string& key : keys) {
            state.PauseTiming();
            const bool chosen = bench::choose(*h, key);
            state.ResumeTiming();
            if (!chosen) return state.SkipWithError("no dialog");
            bench::train(*h);
            if (ControllerProbe(*h).error()) return state.SkipWithError("training failed");
        }
    }
    state.counters["algorithms"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_single_trainings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Process > Compare All Algorithms... to its window, with the Eval display empty.
void BM_compare_all(benchmark::State& state) {
    auto h = two_gaussian_window();
    for (auto _ : state) {
        h->ui->menu_bar->compare_menu->trigger();
        bench::finish_run(*h);
        if (!ControllerProbe(*h).comparison()) return state.SkipWithError("no comparison window");
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_compare_all)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
