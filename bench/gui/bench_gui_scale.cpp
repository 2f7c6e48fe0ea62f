// The window with 200,000 points in the Train display (Four Gaussian, 50,000 per class).
// Goals: a brush redraw under 16 ms, a replot with a surface under 50 ms, Train of PCA, LDA,
// QDA, QLDA, EUCLIDEAN and NB under 300 ms end to end, and the program's peak memory
// (counter peak_rss_mb, for the whole run of this program) under 400 MB. Train's CPU column
// is the whole process's (the worker's included): on a busy machine the time waits for a
// core, the CPU time much less so.
#include <sys/resource.h>

#include "bench_gui_support.h"

using namespace zarn;

namespace {

constexpr double PER_CLASS = 50000;

std::unique_ptr<EventHandler> full_window() {
    auto h = bench::shown_window();
    reseed_pattern_engine(5);
    bench::put_points(*h, h->ui->input_display,
                      generate_gaussian_pattern(PatternId::FourGaussian, PER_CLASS, {}, {}));
    return h;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One coalesced redraw of a stroke: ten brush moves of 25 points each, then the one redraw
// the event loop carries out for them.
void BM_brush_redraw_200k(benchmark::State& state) {
    auto h = full_window();
    InputDisplay* d = h->ui->input_display;
    h->ui->menu_bar->class_group->actions().front()->trigger();
    h->set_gauss();
    d->canvas->replot(QCustomPlot::rpImmediateRefresh);
    bench::send_mouse(d, QEvent::MouseButtonPress, bench::pixel_of(d, 0.0, 0.0));
    double t = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i, t += 0.001)
            bench::send_mouse(d, QEvent::MouseMove,
                              bench::pixel_of(d, 0.8 * std::sin(t), 0.8 * std::cos(3 * t)));
        QCoreApplication::processEvents();
    }
    bench::send_mouse(d, QEvent::MouseButtonRelease, bench::pixel_of(d, 0.0, 0.0));
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_brush_redraw_200k)->Unit(benchmark::kMillisecond)->Iterations(200);

// A full replot of the 200,000 points under a painted surface, in a new view each time (as
// after a resize or a range change) or the same view again.
void BM_replot_200k_with_surface(benchmark::State& state) {
    auto h = full_window();
    if (!bench::choose(*h, "LDA")) return state.SkipWithError("no dialog");
    bench::train(*h);
    PlotCanvas* canvas = h->ui->input_display->canvas;
    const bool view_changes = state.range(0) != 0;
    bool wide = false;
    canvas->replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state) {
        if (view_changes) canvas->set_xlim(-1.0, (wide = !wide) ? 1.001 : 1.0);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_replot_200k_with_surface)
    ->ArgName("newview")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Process > Train end to end on the 200,000 points: data, training, prediction, surface,
// painting and the log.
void train_200k(benchmark::State& state, const std::string& key) {
    auto h = full_window();
    if (!bench::choose(*h, key)) return state.SkipWithError("no dialog");
    for (auto _ : state) {
        bench::train(*h);
        h->ui->input_display->canvas->replot(QCustomPlot::rpImmediateRefresh);
        if (ControllerProbe(*h).error()) return state.SkipWithError("training failed");
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK_CAPTURE(train_200k, PCA, "PCA")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(train_200k, LDA, "LDA")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(train_200k, QDA, "QDA")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(train_200k, QLDA, "QLDA")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(train_200k, EUCLIDEAN, "EUCLIDEAN")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(train_200k, NB, "NB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
