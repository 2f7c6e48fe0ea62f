// Edit > Undo and Redo of a 40,000-point pattern (Two Gaussian, 20,000 points per class, on
// the Train display), and Undo of a stroke drawn over it, redraw included. Goal: under 20 ms.
#include <QLineEdit>

#include "app/zarn_undo.h"
#include "bench_gui_support.h"

using namespace zarn;

namespace {

constexpr int PER_CLASS = 20000;

std::size_t train_points(const EventHandler& h) {
    std::size_t n = 0;
    for (const auto& [name, e] : h.ui->input_display->class_info)
        n += e.x.size();
    return n;
}

// A shown window with the pattern generated through its dialog (one step).
std::unique_ptr<EventHandler> with_pattern(benchmark::State& state) {
    auto h = bench::shown_window();
    h->ui->menu_bar->demo(PatternId::TwoGaussian).train->trigger();
    Second* s = ControllerProbe(*h).second();
    for (QLineEdit* e : {s->num_points, s->num_size})
        if (e) e->setText(QString::number(PER_CLASS));
    s->submit->click();
    QCoreApplication::processEvents();
    if (train_points(*h) != 2 * PER_CLASS) state.SkipWithError("the pattern has other points");
    return h;
}

void undo_and_redraw(EventHandler& h) {
    h.undo();
    QCoreApplication::processEvents();
}

void redo_and_redraw(EventHandler& h) {
    h.redo();
    QCoreApplication::processEvents();
}

// Undo takes the pattern's classes and points away.
void BM_undo_pattern_40k(benchmark::State& state) {
    auto h = with_pattern(state);
    for (auto _ : state) {
        undo_and_redraw(*h);
        state.PauseTiming();
        if (train_points(*h) != 0) state.SkipWithError("undo left points");
        redo_and_redraw(*h);
        state.ResumeTiming();
    }
}

// Redo brings the 40,000 points back from the history.
void BM_redo_pattern_40k(benchmark::State& state) {
    auto h = with_pattern(state);
    for (auto _ : state) {
        state.PauseTiming();
        undo_and_redraw(*h);
        state.ResumeTiming();
        redo_and_redraw(*h);
        state.PauseTiming();
        if (train_points(*h) != 2 * PER_CLASS) state.SkipWithError("redo lost points");
        state.ResumeTiming();
    }
}

// A slip of the brush over the pattern, undone: the 40,000 points are drawn again.
void BM_undo_stroke_over_40k(benchmark::State& state) {
    auto h = with_pattern(state);
    h->set_gauss();
    InputDisplay* d = h->ui->input_display;
    const QPoint at = bench::pixel_of(d, 0.1, 0.1);
    for (auto _ : state) {
        state.PauseTiming();
        bench::send_mouse(d, QEvent::MouseButtonPress, at);
        bench::send_mouse(d, QEvent::MouseButtonRelease, at);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        undo_and_redraw(*h);
        state.PauseTiming();
        if (train_points(*h) != 2 * PER_CLASS) state.SkipWithError("undo left the stroke");
        state.ResumeTiming();
    }
    state.counters["history_MB"] =
        static_cast<double>(ControllerProbe(*h).history().memory_used()) / (1 << 20);
}

BENCHMARK(BM_undo_pattern_40k)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_redo_pattern_40k)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_undo_stroke_over_40k)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
