// Live Training in the real window: the time from the end of a stroke (a click that adds one
// point to 2,000 Two Gaussian points) to the repainted surface, the live training on the
// worker included. Goal: under 50 ms for PCA, LDA, QDA, QLDA, EUCLIDEAN, NB and KNN, under
// 200 ms for SVM.
#include "bench_gui_support.h"
#include "demo/zarn_model.h"

using namespace zarn;

namespace {

// Waits as the program's event loop does until no live training runs.
void finish_live(EventHandler& h) {
    const ControllerProbe probe(h);
    while (probe.live_running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void live_repaint_after_a_stroke(benchmark::State& state, const std::string& key) {
    auto h = bench::shown_window();
    InputDisplay* d = h->ui->input_display;
    bench::put_points(*h, d, generate_gaussian_pattern(PatternId::TwoGaussian, 1000, {}, {}));
    if (!bench::choose(*h, key)) {
        state.SkipWithError("no dialog");
        return;
    }
    h->ui->menu_bar->live_training_menu->trigger();
    finish_live(*h);
    h->ui->menu_bar->class_group->actions().front()->trigger();
    int i = 0;
    for (auto _ : state) {
        const QPoint at = bench::pixel_of(d, -0.5 + 0.001 * (i % 1000), 0.1);
        ++i;
        bench::send_mouse(d, QEvent::MouseButtonPress, at);
        bench::send_mouse(d, QEvent::MouseButtonRelease, at);
        finish_live(*h);
        d->canvas->replot();
        if (!h->ui->menu_bar->live_training_menu->isChecked() || !d->result_shown) {
            state.SkipWithError("no live surface");
            return;
        }
    }
    state.counters["points"] =
        static_cast<double>(ControllerProbe(*h).results()[TRAIN].data.data.rows());
}

}  // namespace

BENCHMARK_CAPTURE(live_repaint_after_a_stroke, PCA, "PCA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, LDA, "LDA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, QDA, "QDA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, QLDA, "QLDA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, EUCLIDEAN, "EUCLIDEAN")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, NB, "NB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, KNN, "KNN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(live_repaint_after_a_stroke, SVM, "SVM")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

ZARN_GUI_BENCHMARK_MAIN()
