// One Gaussian-brush stroke of 1,000 mouse moves with 25 points each, redraws included.
// Goal: under 1 s. The event loop runs once per batch of moves, as it does when the mouse
// reports faster than the screen repaints; each run carries out the one queued redraw.
#include "bench_gui_support.h"

using namespace zarn;

namespace {

void BM_gauss_stroke_1000_moves(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto h = bench::shown_window();
        h->retrieve_class_parameters("A", std::nullopt);
        h->set_gauss();
        InputDisplay* d = h->ui->input_display;
        std::vector<QPoint> path;
        for (int i = 0; i < 1000; ++i) {
            const double t = i / 1000.0;
            path.push_back(bench::pixel_of(d, -0.8 + 1.6 * t, 0.6 * std::sin(12.0 * t)));
        }
        state.ResumeTiming();

        bench::send_mouse(d, QEvent::MouseButtonPress, path.front());
        for (int i = 0; i < 1000; ++i) {
            bench::send_mouse(d, QEvent::MouseMove, path[static_cast<std::size_t>(i)]);
            if ((i + 1) % batch == 0) QCoreApplication::processEvents();
        }
        bench::send_mouse(d, QEvent::MouseButtonRelease, path.back());
        QCoreApplication::processEvents();

        state.PauseTiming();
        const std::size_t points = d->class_info.find("A")->x.size();
        if (points != 25 * 1001) state.SkipWithError("the stroke lost points");
        h.reset();
        state.ResumeTiming();
    }
    state.counters["redraws"] = 1000.0 / batch + 1;
}

// Moves per turn of the event loop: 10 (about a 1 kHz mouse on a 100 Hz screen) and 1 (a
// redraw after every single move, the slowest case).
BENCHMARK(BM_gauss_stroke_1000_moves)
    ->Arg(10)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
