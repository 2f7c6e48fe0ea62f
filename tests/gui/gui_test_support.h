// Helpers that drive the real window the way a user does: menus, dialogs and the mouse.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>

#include "app/zarn_controller_probe.h"
#include "app/zarn_gui_events.h"
#include "support/tolv_num_tools.h"
#include "zarn_temp_dir.h"

namespace zarn::test {

inline QString log_text(const EventHandler& h) {
    return h.ui->process_desc->output->toPlainText();
}

// Classes > Add Class, optionally a colour from the combo box, the name, Submit.
inline bool add_class(EventHandler& h, const std::string& name, const QString& pick = {}) {
    h.ui->menu_bar->add_class_menu->trigger();
    Second* s = ControllerProbe(h).second();
    if (!s || !s->p_color || !s->submit) return false;
    if (!pick.isEmpty()) {
        const int i = s->p_color->findText(pick);
        if (i < 0) return false;
        s->p_color->setCurrentIndex(i);
    }
    s->add_class->setText(QString::fromStdString(name));
    s->submit->click();
    return true;
}

inline QAction* class_action(const EventHandler& h, const std::string& name) {
    for (QAction* a : h.ui->menu_bar->class_group->actions())
        if (a->objectName().toStdString() == name) return a;
    return nullptr;
}

inline const ClassEntry* entry(const PlotDisplay* d, const std::string& name) {
    return d->class_info.find(name);
}

inline QPoint pixel_of(PlotDisplay* d, double x, double y) {
    d->canvas->replot();  // lays out the axes so that data and pixels relate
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

inline void press(PlotDisplay* d, double x, double y) {
    send_mouse(d, QEvent::MouseButtonPress, pixel_of(d, x, y));
}
inline void move(PlotDisplay* d, double x, double y) {
    send_mouse(d, QEvent::MouseMove, pixel_of(d, x, y));
}
inline void release(PlotDisplay* d, double x, double y) {
    send_mouse(d, QEvent::MouseButtonRelease, pixel_of(d, x, y));
}
inline void click(PlotDisplay* d, double x, double y) {
    press(d, x, y);
    release(d, x, y);
}

// The offscreen platform warns on every top-level window that it cannot propagate size
// hints; that says nothing about the program, so it is kept out of the test output.
inline void quiet_platform_warnings() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.startsWith(QLatin1String("This plugin does not support"))) return;
            if (previous) previous(type, context, message);
        });
}

// Waits, answering events, until no Train or Evaluate run goes on: its worker is done and its
// results are applied. False when it took longer than the timeout.
inline bool wait_for_run(EventHandler& h, int timeout_ms = 120000) {
    const ControllerProbe probe(h);
    return QTest::qWaitFor([&] { return !probe.busy(); }, timeout_ms);
}

// Process > Train ... and Process > Evaluate ..., each run to its end.
inline void run_train(EventHandler& h) {
    h.ui->menu_bar->train_menu->trigger();
    QVERIFY(wait_for_run(h));
}
inline void run_eval(EventHandler& h) {
    h.ui->menu_bar->eval_menu->trigger();
    QVERIFY(wait_for_run(h));
}

// True when the C library really runs with a decimal comma (the locale exists here).
inline bool c_locale_has_decimal_comma() {
    const std::lconv* lc = std::localeconv();
    return lc && lc->decimal_point && std::string(lc->decimal_point) == ",";
}

// The base of the window tests: a fresh controller, and so a fresh window, before every test
// function, gone after it. A test class derives from it; an init() of its own calls
// WindowFixture::init() first.
class WindowFixture : public QObject {
    Q_OBJECT

  protected:
    std::unique_ptr<EventHandler> h;
    MenuBar* menus() const { return h->ui->menu_bar; }
    InputDisplay* train() const { return h->ui->input_display; }
    OutputDisplay* eval() const { return h->ui->output_display; }
    QString log() const { return log_text(*h); }
    // The controller's own state, for what the window does not show.
    ControllerProbe probe() const { return ControllerProbe(*h); }

  protected slots:
    void initTestCase() { quiet_platform_warnings(); }
    void init() {
        use_fresh_settings();
        h = std::make_unique<EventHandler>();
    }
    void cleanup() {
        h.reset();
        settings_dir.reset();
    }

  protected:
    // Every test starts with no remembered settings, in a folder of its own (never the
    // user's): what one window remembers must not reach the next test.
    void use_fresh_settings() {
        settings_dir = std::make_unique<TempDir>("zarn_settings");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings_dir->path().string()));
    }
    std::unique_ptr<TempDir> settings_dir;
};

}  // namespace zarn::test
