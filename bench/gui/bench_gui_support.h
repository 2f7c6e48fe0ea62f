// A Qt application on the offscreen platform around Google Benchmark, and the window helpers
// the benchmarks share.
#pragma once

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <memory>

#include "app/zarn_gui_events.h"
#include "patterns/zarn_pattern_math.h"
#include "support/tolv_num_tools.h"

namespace zarn::bench {

// A shown main window, laid out.
inline std::unique_ptr<EventHandler> shown_window(int width = WINDOW_X, int height = WINDOW_Y) {
    auto h = std::make_unique<EventHandler>();
    h->ui->resize(width, height);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    h->ui->input_display->canvas->replot();
    return h;
}

inline QPoint pixel_of(PlotDisplay* d, double x, double y) {
    return {static_cast<int>(std::lround(d->canvas->xAxis->coordToPixel(x))),
            static_cast<int>(std::lround(d->canvas->yAxis->coordToPixel(y)))};
}

inline void send_mouse(PlotDisplay* d, QEvent::Type type, QPoint p) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, p, d->canvas->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(d->canvas, &ev);
}

}  // namespace zarn::bench

#define ZARN_GUI_BENCHMARK_MAIN()                                         \
    int main(int argc, char** argv) {                                     \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))               \
            qputenv("QT_QPA_PLATFORM", "offscreen");                      \
        QApplication app(argc, argv);                                     \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
