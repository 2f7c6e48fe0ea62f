#include "gui/zarn_gui_guide.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "support/tolv_file_read.h"

namespace zarn {

namespace {

constexpr int GUIDE_WIDTH = 900;
constexpr int GUIDE_HEIGHT = 760;

}  // namespace

GuideWindow::GuideWindow(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(path) {
    // Read first: a guide that cannot be read makes no window.
    const std::string text = read_regular_file(path.toStdString(), GUIDE_MAX_BYTES);
    setWindowTitle(QStringLiteral("Zarn User Guide"));
    browser = new QTextBrowser(this);
    browser->setOpenExternalLinks(true);
    // Pictures are named relative to the guide's folder ("images/window_empty.png").
    const QString folder = QFileInfo(path).absolutePath();
    browser->setSearchPaths({folder});
    browser->document()->setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    browser->setMarkdown(QString::fromStdString(text));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    resize(GUIDE_WIDTH, GUIDE_HEIGHT);
}

}  // namespace zarn
