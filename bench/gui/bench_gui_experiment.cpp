// The result window of an experiment of 50 steps: built and painted (chart, strip of five
// surfaces over 1,000 Train points, table). Goal: under 100 ms.
#include <QCoreApplication>
#include <cmath>

#include "bench_gui_support.h"
#include "gui/zarn_gui_display.h"
#include "gui/zarn_gui_experiment.h"

using namespace zarn;

namespace {

// Numbers of the shape a sweep gives: the training error falling, the evaluation error
// falling and rising again, on a logarithmic scale.
ExperimentView fifty_steps() {
    ExperimentView v;
    v.algorithm = QStringLiteral("SVM");
    v.vary = "gamma";
    v.logarithmic = true;
    v.measure = QStringLiteral("5-fold cross-validation");
    for (int i = 0; i < 50; ++i) {
        ExperimentRow r;
        r.value = 0.01 * std::pow(10.0, 4.0 * i / 49.0);
        r.text = std::to_string(r.value);
        r.train_error = 20.0 * std::exp(-i / 10.0);
        r.eval_error = 5.0 + 15.0 * std::exp(-i / 8.0) + 0.004 * i * i;
        r.eval_sd = 1.0 + 0.02 * i;
        r.train_ms = 10.0 + i;
        v.result.rows.push_back(r);
    }
    v.result.best = 22;
    v.result.measurements = 5;
    const std::vector<double> axis = linspace(-1.0, 1.0, 100);
    for (const std::size_t step : pictured_steps(50, 22)) {
        ExperimentPicture p;
        p.step = step;
        p.xx = axis;
        p.yy = axis;
        p.z = Eigen::MatrixXd(100, 100);
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j)
                p.z(i, j) =
                    std::sin(3.0 * axis[static_cast<std::size_t>(j)] +
                             0.05 * static_cast<double>(step)) > axis[static_cast<std::size_t>(i)]
                        ? 1.0
                        : 0.0;
        v.pictures.push_back(std::move(p));
    }
    reseed_pattern_engine(5);
    const PatternPoints points = generate_gaussian_pattern(PatternId::TwoGaussian, 500, {}, {});
    const char* colors[] = {"blue", "red"};
    for (std::size_t k = 0; k < points.size(); ++k)
        v.classes.push_back({points[k].x, points[k].y, QColor(colors[k % 2])});
    v.cmap = SURFACE_COLOR;
    v.x_min = v.y_min = -1.0;
    v.x_max = v.y_max = 1.0;
    return v;
}

void BM_result_window_50_steps(benchmark::State& state) {
    const ExperimentView view = fifty_steps();
    for (auto _ : state) {
        auto* w = new ExperimentWindow(view);
        w->show();
        const QPixmap painted = w->grab();  // every child painted once
        benchmark::DoNotOptimize(painted.cacheKey());
        state.PauseTiming();
        delete w;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_result_window_50_steps)->Unit(benchmark::kMillisecond);

}  // namespace

ZARN_GUI_BENCHMARK_MAIN()
