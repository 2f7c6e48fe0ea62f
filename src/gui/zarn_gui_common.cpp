/*
 * Starts the Qt application, contains exceptions thrown by commands, and paints labels that
 * shorten to fit their width.
 */
#include "gui/zarn_gui_common.h"

#include <QPainter>
#include <exception>

#include "support/tolv_debug_tools.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace zarn {

void make_application(std::optional<QApplication>& app, int& argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    // Lives until the function returns, so leak recording resumes even if the constructor below
    // throws.
    struct LeakCheckPaused {
        LeakCheckPaused() { __lsan_disable(); }
        ~LeakCheckPaused() { __lsan_enable(); }
    } const paused;
#endif
    // QApplication keeps references to argc and argv, so both must outlive app.
    app.emplace(argc, argv);
}

void run_guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        print_error("command failed", e.what());
    } catch (...) {
        print_error("command failed with an unknown exception");
    }
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::set_text(const QString& text) {
    setText(text);
    setToolTip(text);
}

QSize ElidedLabel::minimumSizeHint() const {
    // With zero minimum width, a layout can shrink the label below its text's width.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect room = contentsRect();
    // Elided afresh at each paint from the current width, so resizing never alters the stored
    // text.
    painter.drawText(room, static_cast<int>(alignment() | Qt::TextSingleLine),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

}  // namespace zarn
