// File > Export Picture... of both displays, 40,000 points each (Two Gaussian, 20,000 a class)
// with the trained LDA regions under them, in each format at the displays' size on screen.
// Goal: PDF under 1 s.
#include "bench_gui_support.h"
#include "gui/zarn_gui_export.h"
#include "patterns/zarn_pattern_math.h"

using namespace zarn;

namespace {

void export_both(benchmark::State& state, PictureFormat format) {
    auto h = bench::shown_window();
    std::vector<PlotCanvas*> both;
    for (PlotDisplay* d : {static_cast<PlotDisplay*>(h->ui->input_display),
                           static_cast<PlotDisplay*>(h->ui->output_display)}) {
        bench::put_points(*h, d, generate_gaussian_pattern(PatternId::TwoGaussian, 20000, {}, {}));
        both.push_back(d->canvas);
    }
    if (!bench::choose(*h, "LDA")) {
        state.SkipWithError("no dialog");
        return;
    }
    bench::train(*h);
    h->ui->menu_bar->eval_menu->trigger();
    bench::finish_run(*h);
    const QSize size = picture_size(both);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray file = picture_file(both, format, size, 1);
        if (file.isEmpty()) {
            state.SkipWithError("nothing drawn");
            return;
        }
        bytes = static_cast<std::size_t>(file.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(export_both, PDF, PictureFormat::Pdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_both, SVG, PictureFormat::Svg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(export_both, PNG, PictureFormat::Png)->Unit(benchmark::kMillisecond);

ZARN_GUI_BENCHMARK_MAIN();
