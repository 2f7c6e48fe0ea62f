// Helpers shared by the widgets and the controller.
#pragma once

#include <QLabel>
#include <functional>

namespace zarn {

// Runs a command so that no exception leaves a Qt slot: a failure is printed as an error line.
void run_guarded(const std::function<void()>& command);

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
