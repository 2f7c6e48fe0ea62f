// ZARN > User Guide: the user guide, rendered from its Markdown with its pictures, in a
// window of its own.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace zarn {

// The largest guide read; the guide is some ten kilobytes.
inline constexpr std::size_t GUIDE_MAX_BYTES = std::size_t{4} << 20;

class GuideWindow : public QWidget {
    Q_OBJECT
  public:
    // Shows the guide at path; its pictures are found relative to its folder. Throws
    // FileError (support/tolv_file_read.h) when the guide cannot be read.
    explicit GuideWindow(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return path_; }

    QTextBrowser* browser = nullptr;

  private:
    QString path_;
};

}  // namespace zarn
