// The status bar's view of a run that takes a while: after a short delay, what the run does
// ("Training (MLP): train · epoch 44 · loss 0.231 (stops when it converges, at most 10000)"),
// a progress bar (filled where the end is known, busy where it is not) and a Cancel button;
// Esc cancels too.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;

namespace zarn {

class ElidedLabel;
class RunControl;
struct Progress;

// What a report says to a person: "tree 12 of 100", "epoch 44 · loss 0.231 (stops when it
// converges, at most 10000)", "epoch 44"; empty when the work names no unit.
QString progress_text(const Progress& progress);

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

    ElidedLabel* text = nullptr;  // the title, the stage and what the report says
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;

  signals:
    void cancel_requested();

  private:
    void refresh();

    QShortcut* escape_ = nullptr;
    QTimer delay_;
    QTimer poll_;
    QString title_;
    const RunControl* control_ = nullptr;
    std::function<QString()> stage_;
};

}  // namespace zarn
