// The status bar's view of a run that takes a while: its stage as the status message at once,
// and after a short delay a progress bar (real progress where the work reports it, a busy bar
// otherwise) with a Cancel button; Esc cancels too.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;

namespace zarn {

class RunControl;

class RunProgress : public QWidget {
    Q_OBJECT
  public:
    // Shows the bar this long after a run starts, so that quick runs do not flicker.
    static constexpr int DELAY_MS = 300;
    static constexpr int POLL_MS = 100;

    // Lives in the status bar of window, hidden until a run is followed; Esc in window cancels.
    RunProgress(QStatusBar* bar, QWidget* window);

    // Follows a run: title ("Training (key)"), the control the run reports to and reads its
    // cancel from, and the name of the stage it is in ("train").
    void start(const QString& title, const RunControl* control, std::function<QString()> stage);
    void stop();
    bool following() const { return control_ != nullptr; }

    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;

  signals:
    void cancel_requested();

  private:
    void refresh();

    QPointer<QStatusBar> status_;
    QShortcut* escape_ = nullptr;
    QTimer delay_;
    QTimer poll_;
    QString title_;
    const RunControl* control_ = nullptr;
    std::function<QString()> stage_;
};

}  // namespace zarn
