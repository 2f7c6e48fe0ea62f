// A full replot of the Train display holding 40,000 points of four classes under a painted
// decision surface (a 100 x 100 label grid as filled contours). Goal: under 15 ms.
#include "bench_gui_support.h"

using namespace zarn;

namespace {

// Four Gaussian classes of 10,000 points and the surface of their nearest means; with
// noisy = true every grid label is perturbed, which makes many more boundary cells.
void fill_display(EventHandler& h, bool noisy) {
    InputDisplay* d = h.ui->input_display;
    const double mx[] = {-0.5, 0.5, -0.5, 0.5};
    const double my[] = {0.5, -0.5, -0.5, 0.5};
    Eigen::Matrix2d cov;
    cov << 0.025, 0.0, 0.0, 0.025;
    for (int k = 0; k < 4; ++k) {
        const std::string name = "Class" + std::to_string(k);
        h.retrieve_class_parameters(name, std::nullopt);
        const ClassPoints s = sample_bivariate_normal(10000, {mx[k], my[k]}, cov);
        ClassEntry* e = d->class_info.find(name);
        e->x = s.x;
        e->y = s.y;
    }
    d->clear_result_plot();  // one scatter item per class with all its points

    const std::vector<double> xs = linspace(-1, 1, 100);
    const std::vector<double> ys = linspace(-1, 1, 100);
    Eigen::MatrixXd z(100, 100);
    unsigned noise = 12345;
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j) {
            int best = 0;
            for (int k = 1; k < 4; ++k)
                if (std::hypot(xs[j] - mx[k], ys[i] - my[k]) <
                    std::hypot(xs[j] - mx[best], ys[i] - my[best]))
                    best = k;
            if (noisy) {
                noise = noise * 1103515245u + 12345u;
                if ((noise >> 16) % 3 == 0) best = static_cast<int>((noise >> 8) % 4);
            }
            z(i, j) = best;
        }
    }
    d->canvas->contourf(xs, ys, z, d->surface_color, 0.4);
}

void BM_replot_40000_points_and_surface(benchmark::State& state) {
    auto h =
        bench::shown_window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    fill_display(*h, state.range(2) != 0);
    const bool view_changes = state.range(3) != 0;
    PlotCanvas* canvas = h->ui->input_display->canvas;
    canvas->replot(QCustomPlot::rpImmediateRefresh);
    bool wide = false;
    for (auto _ : state) {
        // A new view makes the surface be filled again, as after a range change or a resize.
        if (view_changes) canvas->set_xlim(-1.0, (wide = !wide) ? 1.001 : 1.0);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["canvas_px"] = canvas->width() * canvas->height();
}

// Window width, height; surface 0 = smooth regions, 1 = noisy labels; view 0 = the same
// view again, 1 = a new view every time.
BENCHMARK(BM_replot_40000_points_and_surface)
    ->ArgNames({"w", "h", "noisy", "newview"})
    ->Args({800, 768, 0, 0})
    ->Args({800, 768, 0, 1})
    ->Args({800, 768, 1, 0})
    ->Args({800, 768, 1, 1})
    ->Args({1600, 1200, 0, 1})
    ->Args({1600, 1200, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Painting a surface: building the isobands of a 100 x 100 label grid and the first replot.
void BM_paint_surface(benchmark::State& state) {
    auto h = bench::shown_window();
    fill_display(*h, state.range(0) != 0);
    InputDisplay* d = h->ui->input_display;
    const std::vector<double> xs = linspace(-1, 1, 100);
    const std::vector<double> ys = linspace(-1, 1, 100);
    Eigen::MatrixXd z(100, 100);
    // Four quadrants, with a third of the labels random for a noisy surface.
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j)
            z(i, j) = (xs[j] > 0) + 2 * (ys[i] > 0);
    if (state.range(0) != 0) {
        unsigned noise = 12345;
        for (Eigen::Index k = 0; k < z.size(); ++k) {
            noise = noise * 1103515245u + 12345u;
            if ((noise >> 16) % 3 == 0) z.data()[k] = static_cast<int>((noise >> 8) % 4);
        }
    }
    for (auto _ : state) {
        d->clear_result_plot();
        d->canvas->contourf(xs, ys, z, d->surface_color, 0.4);
        d->canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_paint_surface)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
