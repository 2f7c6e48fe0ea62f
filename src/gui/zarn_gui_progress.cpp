/*
 * Turns a run's progress reports into a status bar row of text, bar and Cancel button. start arms
 * a single-shot delay; if a run is still followed when it fires, the row appears and a repeating
 * timer calls refresh. stop ends both timers and clears the control pointer, which is what
 * following() tests, so the control must stay alive from start until stop. A cancel request only
 * emits a signal; the row says "cancelling" once the control itself reports the request.
 */
#include "gui/zarn_gui_progress.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <limits>

#include "gui/zarn_gui_common.h"
#include "support/tolv_run_control.h"

namespace zarn {

namespace {

constexpr int BAR_WIDTH = 100;
constexpr const char* SEPARATOR = " \u00b7 ";  // " · "

QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

QString progress_text(const Progress& progress) {
    if (progress.unit.empty()) return {};
    QString text = text_of(progress.unit) + QLatin1Char(' ') + QString::number(progress.done);
    // A total of 0 means that no end is known and adds nothing here or below. A known end gives
    // "tree 12 of 100"; an upper limit comes last, after the note.
    if (progress.total > 0 && !progress.at_most)
        text += QStringLiteral(" of ") + QString::number(progress.total);
    if (!progress.note().empty()) text += QString::fromUtf8(SEPARATOR) + text_of(progress.note());
    if (progress.total > 0 && progress.at_most)
        text += QStringLiteral(" (stops when it converges, at most %1)").arg(progress.total);
    return text;
}

RunProgress::RunProgress(QStatusBar* status, QWidget* window) : QWidget(status) {
    text = new ElidedLabel(this);
    bar = new QProgressBar(this);
    bar->setFixedWidth(BAR_WIDTH);
    bar->setTextVisible(false);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancel->setToolTip(QStringLiteral("Stop the run at its next safe point (Esc)"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text, 1);
    row->addWidget(bar);
    row->addWidget(cancel);
    // The text gives way (elided) where the status bar is short; the bar and Cancel do not.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    status->addPermanentWidget(this, 12);
    hide();

    // The shortcut belongs to the window, so Esc works wherever the focus is in it; it is enabled
    // only between start and stop, which leaves the key free otherwise.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape_->setEnabled(false);
    const auto request = [this] {
        if (following()) emit cancel_requested();
    };
    connect(cancel, &QPushButton::clicked, this, request);
    connect(escape_, &QShortcut::activated, this, request);

    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, [this] {
        if (!following()) return;
        show();
        refresh();
        poll_.start(POLL_MS);
    });
    connect(&poll_, &QTimer::timeout, this, [this] { run_guarded([this] { refresh(); }); });
}

void RunProgress::start(const QString& title, const RunControl* control,
                        std::function<QString()> stage) {
    title_ = title;
    control_ = control;
    stage_ = std::move(stage);
    // refresh disables the button once a cancel is requested, so a new run has to enable it again.
    cancel->setEnabled(true);
    escape_->setEnabled(true);
    bar->setRange(0, 0);
    refresh();
    delay_.start(DELAY_MS);
}

void RunProgress::stop() {
    delay_.stop();
    poll_.stop();
    control_ = nullptr;
    escape_->setEnabled(false);
    hide();
    text->set_text({});
}

void RunProgress::refresh() {
    if (!following()) return;
    const Progress report = control_->report();
    if (control_->cancel_requested()) {
        cancel->setEnabled(false);
        text->set_text(title_ + QStringLiteral(": cancelling ..."));
    } else {
        const QString detail = progress_text(report);
        // The stage is asked for anew at every refresh, so whatever stage_ captures must stay
        // valid until stop.
        text->set_text(
            title_ + QStringLiteral(": ") + stage_() +
            (detail.isEmpty() ? QStringLiteral(" ...") : QString::fromUtf8(SEPARATOR) + detail));
    }
    // QProgressBar counts in int; a total beyond that range would not survive the cast, so it is
    // shown as busy.
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (report.total == 0 || report.at_most || report.total > most) {
        bar->setRange(0, 0);  // the end is not known: a busy bar
    } else {
        bar->setRange(0, static_cast<int>(report.total));
        bar->setValue(static_cast<int>(report.done));
    }
}

}  // namespace zarn
