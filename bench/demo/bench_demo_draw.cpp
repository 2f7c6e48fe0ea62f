// Generating a demonstration pattern into the Train display and drawing it, on the offscreen
// platform. Goal: Four Gaussian with its presets (40,000 points) in under 100 ms.
#include <QApplication>
#include <QPushButton>

#include "../gui/bench_gui_support.h"

using namespace zarn;

namespace {

// The whole Demo command as Submit runs it (clear, read the form, classes, sample, new
// scatter items), then a full replot of the window's Train canvas.
void BM_four_gaussian_command_and_draw(benchmark::State& state) {
    auto h = bench::shown_window();
    h->ui->menu_bar->demo(PatternId::FourGaussian).train->trigger();
    Second* form = ControllerProbe(*h).second();
    PlotCanvas* canvas = h->ui->input_display->canvas;
    h->plot_four_gaus(WINDOW_TRAIN, form);  // the classes exist from here on
    for (auto _ : state) {
        h->plot_four_gaus(WINDOW_TRAIN, form);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_four_gaussian_command_and_draw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generator alone with its defaults, then the replot.
void BM_four_gaussian_generator_and_draw(benchmark::State& state) {
    auto h = bench::shown_window();
    for (const char* name : {"Class0", "Class1", "Class2", "Class3"})
        h->retrieve_class_parameters(name, std::nullopt);
    PlotCanvas* canvas = h->ui->input_display->canvas;
    DataGenerator train(h->ui->input_display);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto _ : state) {
        h->clear_input();
        train.set_four_gaussian(nan, Eigen::MatrixXd(), {});
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_four_gaussian_generator_and_draw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slowest sampler: the yin-yang's rejection loop with its presets, drawn.
void BM_yin_yang_command_and_draw(benchmark::State& state) {
    auto h = bench::shown_window();
    h->ui->menu_bar->demo(PatternId::YinYang).train->trigger();
    Second* form = ControllerProbe(*h).second();
    PlotCanvas* canvas = h->ui->input_display->canvas;
    for (auto _ : state) {
        h->plot_yin_yang(WINDOW_TRAIN, form);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_yin_yang_command_and_draw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
