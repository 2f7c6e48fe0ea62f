// A Qt application on the offscreen platform around Google Benchmark, and the window helpers
// the benchmarks share.
#pragma once

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/zarn_controller_probe.h"
#include "app/zarn_gui_events.h"
#include "gui/zarn_gui_params.h"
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

// Waits, answering events, until the Train or Evaluate run in progress has ended and its
// results are applied (the run goes on a worker thread). It sleeps between events as the
// program's event loop does: polling would take a core from the worker.
inline void finish_run(EventHandler& h) {
    const ControllerProbe probe(h);
    while (probe.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Process > Train ..., to its end.
inline void train(EventHandler& h) {
    h.ui->menu_bar->train_menu->trigger();
    finish_run(h);
}

// Classes "Class0".. with the points given, one scatter item each.
inline void put_points(EventHandler& h, PlotDisplay* d, const PatternPoints& points) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const std::string name = "Class" + std::to_string(k);
        if (!d->class_info.contains(name)) h.retrieve_class_parameters(name, std::nullopt);
        ClassEntry* e = d->class_info.find(name);
        e->x = points[k].x;
        e->y = points[k].y;
    }
    d->clear_result_plot();
}

// Chooses the algorithm through its dialog with the values it preselects, except that the
// named spin boxes get the values given; false when it cannot.
inline bool choose(EventHandler& h, const std::string& key,
                   const std::vector<std::pair<std::string, double>>& values = {}) {
    for (const auto& [k, item] : h.ui->menu_bar->WIDGET_KEYS)
        if (k == key) item->trigger();
    Second* s = ControllerProbe(h).second();
    if (!s || !s->submit) return false;
    for (const auto& [name, value] : values) {
        bool set = false;
        for (const auto& [field, widget] : s->selections)
            if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget); spin && field == name) {
                spin->setValue(value);
                set = spin->value() == value;
            }
        if (!set) return false;
    }
    s->submit->click();
    return true;
}

}  // namespace zarn::bench

#define ZARN_GUI_BENCHMARK_MAIN()                                         \
    int main(int argc, char** argv) {                                     \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))               \
            qputenv("QT_QPA_PLATFORM", "offscreen");                      \
        /* The windows' remembered settings never reach the user's. */    \
        const QTemporaryDir settings;                                     \
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());        \
        QApplication app(argc, argv);                                     \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
