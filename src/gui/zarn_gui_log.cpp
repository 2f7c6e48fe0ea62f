#include "gui/zarn_gui_log.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace zarn {

ProcessDescription::ProcessDescription(QWidget* parent) : QWidget(parent) {
    output = new QTextEdit(this);
    label = new QLabel(this);

    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    // Small enough that a two-class confusion matrix fits the default window's log.
    font.setPointSize(9);
    output->setFont(font);
    output->setReadOnly(true);
    // The confusion-matrix tables are laid out in columns: scroll rather than wrap them.
    output->setLineWrapMode(QTextEdit::NoWrap);
    output->setStyleSheet(QStringLiteral("color: black;"));
    label->setText(QStringLiteral("Process Log:"));
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->setMaximumSize(124, 17);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(label);
    box->addWidget(output);
}

void ProcessDescription::append(const QString& text) {
    QScrollBar* bar = output->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    QTextCursor cursor(output->document());
    cursor.movePosition(QTextCursor::End);
    if (!output->document()->isEmpty()) cursor.insertBlock();
    // Plain text: a class name like "<b>" must not turn into markup.
    cursor.insertText(text);
    if (at_end) bar->setValue(bar->maximum());
}

void ProcessDescription::clear() {
    output->clear();
}

}  // namespace zarn
