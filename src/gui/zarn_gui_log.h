// The process log: a read-only panel that commands append their outcomes to.
#pragma once

#include <QLabel>
#include <QString>
#include <QTextEdit>
#include <QWidget>

namespace zarn {

class ProcessDescription : public QWidget {
    Q_OBJECT
  public:
    explicit ProcessDescription(QWidget* parent = nullptr);
    // One paragraph at the end, as plain text (a line break inside starts a new line).
    void append(const QString& text);
    void clear();

    QTextEdit* output = nullptr;
    QLabel* label = nullptr;
};

}  // namespace zarn
