// Watching a training in the real window.
// - Training Replay: a Train with View > Training Replay on against the same Train without it,
//   on the same 2,000 Yin-Yang points: MLP for 200 epochs (the catalogue's parameters but a
//   learning rate of 0.001, at which it runs all 200 epochs), RNF with 100 trees. Goal: at
//   most 1.3 times as long.
// - Scrubbing: moving the timeline to a step and repainting the Train display. Goal: under
//   16 ms.
// - Live Training: the time from the end of a stroke (a click that adds one point to 2,000
//   Two Gaussian points) to the repainted surface, the live training on the worker included.
//   Goal: under 50 ms for PCA, LDA, QDA, QLDA, EUCLIDEAN, NB and KNN, under 200 ms for SVM.
#include <array>

#include "bench_gui_support.h"
#include "demo/zarn_model.h"
#include "gui/zarn_gui_replay.h"

using namespace zarn;

namespace {

// Waits as the program's event loop does until no live training runs.
void finish_live(EventHandler& h) {
    const ControllerProbe probe(h);
    while (probe.live_running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// 1,000 Yin-Yang points a class in the Train display, the algorithm chosen, replay on or off.
std::unique_ptr<EventHandler> yin_yang_window(benchmark::State& state, const std::string& key,
                                              bool replay) {
    auto h = bench::shown_window();
    const std::array<double, 2> counts{1000, 1000};
    reseed_pattern_engine(2024);
    bench::put_points(*h, h->ui->input_display, generate_yin_yang(counts, AxisLimits{}));
    std::vector<std::pair<std::string, double>> values;
    if (key == "MLP") values.emplace_back("learning_rate_init", 0.001);
    if (!bench::choose(*h, key, values)) state.SkipWithError("no dialog");
    // The windows remember the view: it is set, not toggled.
    if (h->ui->menu_bar->training_replay->isChecked() != replay)
        h->ui->menu_bar->training_replay->trigger();
    return h;
}

void train_with_replay(benchmark::State& state, const std::string& key, bool replay) {
    auto h = yin_yang_window(state, key, replay);
    for (auto _ : state) {
        bench::train(*h);
        h->ui->input_display->canvas->replot();
        if (const QMessageBox* box = ControllerProbe(*h).error()) {
            state.SkipWithError(box->informativeText().toStdString().c_str());
            return;
        }
        if (h->ui->replay->isVisible() != replay) {
            state.SkipWithError("no replay");
            return;
        }
    }
    const ControllerProbe probe(*h);
    state.counters["steps"] = static_cast<double>(probe.replay_shots().size());
    if (replay && !probe.replay_shots().empty())
        state.counters["last"] = static_cast<double>(h->ui->replay->view().steps.back().at);
}

void scrub_to_a_step(benchmark::State& state) {
    auto h = yin_yang_window(state, "MLP", true);
    bench::train(*h);
    ReplayTimeline* timeline = h->ui->replay;
    const int steps = timeline->slider->maximum() + 1;
    int i = 0;
    for (auto _ : state) {
        // Far apart each time: every move repaints another surface.
        i = (i + steps / 2 + 1) % steps;
        timeline->set_step(i);
        h->ui->input_display->canvas->replot();
    }
    state.counters["steps"] = steps;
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

BENCHMARK_CAPTURE(train_with_replay, MLP_without, "MLP", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(train_with_replay, MLP_with, "MLP", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(train_with_replay, RNF_without, "RNF", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(train_with_replay, RNF_with, "RNF", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(scrub_to_a_step)->Unit(benchmark::kMillisecond);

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
