// Helpers shared by the widgets and the controller.
#pragma once

#include <QApplication>
#include <QLabel>
#include <functional>
#include <optional>

namespace zarn {

// Runs a command so that no exception leaves a Qt slot: a failure is printed as an error line.
void run_guarded(const std::function<void()>& command);

// The application of a program or a window test. Qt's start-up (QApplication's constructor)
// makes the platform's screen and never deletes it; the sanitizer build's leak check leaves
// out what is allocated meanwhile, so that it needs no full allocation stacks to tell Qt's
// own apart (recording those made the window's tests five times slower). Nothing changes in
// other builds.
void make_application(std::optional<QApplication>& app, int& argc, char** argv);

// A one-line label that gives up width without pushing its neighbours: a text longer than
// its room ends in "…" (the whole text stays in text() and in the tooltip).
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void set_text(const QString& text);
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zarn
