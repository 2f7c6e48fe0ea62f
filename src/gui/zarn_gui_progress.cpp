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

RunProgress::RunProgress(QStatusBar* status, QWidget* window) : QWidget(status), status_(status) {
    bar = new QProgressBar(this);
    bar->setFixedWidth(160);
    bar->setTextVisible(false);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancel->setToolTip(QStringLiteral("Stop the run at its next safe point (Esc)"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bar);
    row->addWidget(cancel);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    status->addPermanentWidget(this);
    hide();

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
    if (status_) status_->clearMessage();
}

void RunProgress::refresh() {
    if (!following()) return;
    if (status_)
        status_->showMessage(title_ + QStringLiteral(": ") + stage_() + QStringLiteral(" ..."));
    if (control_->cancel_requested()) {
        cancel->setEnabled(false);
        if (status_) status_->showMessage(title_ + QStringLiteral(": cancelling ..."));
    }
    const auto [done, total] = control_->progress();
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (total == 0 || total > most) {
        bar->setRange(0, 0);  // the work cannot tell: a busy bar
    } else {
        bar->setRange(0, static_cast<int>(total));
        bar->setValue(static_cast<int>(done));
    }
}

}  // namespace zarn
