// File > Export Picture..., Copy Picture, Save Log As... and Copy Log: the files are read
// back (SVG parsed, PDF taken apart, PNG compared with the screen) and the clipboard checked.
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QXmlStreamReader>
#include <deque>
#include <map>

#include "fake_dialogs.h"
#include "gui/zarn_gui_export.h"
#include "gui_test_main.h"
#include "gui_test_support.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// The bytes as text, NUL bytes included (QString::fromLatin1 of a QByteArray stops at one).
QString latin1(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fill colour to the number of shapes drawn in it: the marks of a class are its colour's
// shapes. The generator puts a fill on the group around the shapes, so it is inherited.
std::map<QString, int> svg_shapes_by_fill(const QByteArray& svg, QString* error) {
    std::map<QString, int> count;
    std::vector<QString> fills{QStringLiteral("none")};
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto attrs = xml.attributes();
            fills.push_back(attrs.hasAttribute("fill") ? attrs.value("fill").toString()
                                                       : fills.back());
            const auto name = xml.name();
            if (name == QLatin1String("rect") || name == QLatin1String("path") ||
                name == QLatin1String("polygon") || name == QLatin1String("ellipse"))
                ++count[fills.back()];
        } else if (xml.isEndElement()) {
            fills.pop_back();
        }
    }
    if (xml.hasError()) *error = xml.errorString();
    return count;
}

int total(const std::map<QString, int>& shapes) {
    int n = 0;
    for (const auto& [fill, count] : shapes)
        n += count;
    return n;
}

// The PDF's page content (the page's /Contents object), inflated. QPdfWriter deflates it;
// qUncompress takes zlib data behind a four-byte length hint, which it enlarges as needed.
QByteArray pdf_content(const QByteArray& pdf) {
    const auto page = QRegularExpression(QStringLiteral("/Contents (\\d+) 0 R")).match(latin1(pdf));
    if (!page.hasMatch()) return {};
    const qsizetype object = pdf.indexOf("\n" + page.captured(1).toLatin1() + " 0 obj");
    const qsizetype begin = pdf.indexOf("stream\n", object);
    const qsizetype end = pdf.indexOf("endstream", begin);
    if (object < 0 || begin < 0 || end < 0) return {};
    QByteArray packed(4, '\0');
    packed[0] = 0x01;  // a 16 MiB hint
    packed += pdf.mid(begin + 7, end - begin - 7);
    return qUncompress(packed);
}

// Painted rectangles ("x y w h re" and a fill) in the page content: one per point mark.
int pdf_rectangles(const QByteArray& content) {
    return static_cast<int>(latin1(content).count(QRegularExpression(QStringLiteral("\\sre\\b"))));
}

// The bounding box and the number of the pure red pixels (a class's marks).
std::pair<QRect, int> red_pixels(const QImage& image) {
    QRect box;
    int n = 0;
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c)
            if ((image.pixel(c, r) & 0xffffff) == 0xff0000) {
                box |= QRect(c, r, 1, 1);
                ++n;
            }
    return {box, n};
}

// How many pixels of two pictures of one size differ by more than a shade in any channel.
int differing_pixels(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r);
            const QRgb q = y.pixel(c, r);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                std::abs(qBlue(p) - qBlue(q)) > 8)
                ++n;
        }
    return n;
}

}  // namespace

class ExportTest : public WindowFixture {
    Q_OBJECT

    FakeDialogs dialogs;
    std::unique_ptr<TempDir> tmp;

  private slots:
    void init() {
        WindowFixture::init();
        h->ui->resize(1200, 700);
        h->ui->show();
        QVERIFY(QTest::qWaitForWindowExposed(h->ui.get()));
        dialogs = {};
        dialogs.install();
        tmp = std::make_unique<TempDir>("zarn_export");
    }
    void cleanup() {
        DataIO::set_file_dialog({});
        tmp.reset();
        WindowFixture::cleanup();
    }

  private:
    QString file(const char* name) const { return QString::fromStdString(tmp->path(name)); }

    // n points of a class in a display, each on a pixel of its own, 6 pixels apart, starting
    // at a column of the axes so that classes do not share pixels either.
    void put_points(PlotDisplay* d, const std::string& name, const char* color, int n, int column) {
        if (!d->class_info.contains(name)) h->retrieve_class_parameters(name, color);
        PlotCanvas* c = d->canvas;
        c->replot();
        const QRect area = c->axisRect()->rect();
        ClassEntry* e = d->class_info.find(name);
        QVERIFY(e);
        e->x.clear();
        e->y.clear();
        const int rows = (area.height() - 20) / 6;
        for (int i = 0; i < n; ++i) {
            e->x.push_back(c->xAxis->pixelToCoord(area.left() + 10 + 6 * (column + i / rows)));
            e->y.push_back(c->yAxis->pixelToCoord(area.top() + 10 + 6 * (i % rows)));
        }
        d->clear_result_plot();
        c->replot();
    }

    // Export Picture... with the given choices, saved as path; no error box unless failing.
    void export_via_dialog(PictureSource source, PictureFormat format, const QString& path,
                           QSize size = {}, int scale_index = 0, bool failing = false) {
        menus()->export_menu->trigger();
        auto* dialog = h->ui->findChild<ExportDialog*>();
        QVERIFY(dialog);
        dialog->source->setCurrentIndex(static_cast<int>(source));
        dialog->format->setCurrentIndex(static_cast<int>(format));
        if (!size.isEmpty()) {
            dialog->width->setValue(size.width());
            dialog->height->setValue(size.height());
        }
        dialog->scale->setCurrentIndex(scale_index);
        dialogs.answers.push_back(path);
        dialog->export_button->click();
        QCOMPARE(probe().error() != nullptr, failing);
    }

  private slots:
    void svg_holds_every_point_mark_and_the_surface_as_shapes() {
        put_points(train(), "A", "red", 70, 0);
        put_points(train(), "B", "blue", 45, 30);
        put_points(eval(), "A", "red", 25, 0);
        put_points(eval(), "B", "blue", 0, 30);
        export_via_dialog(PictureSource::Both, PictureFormat::Svg, file("both"));
        // The ending is added to a name without it.
        const QByteArray svg = read_all(file("both.svg"));
        QVERIFY(svg.startsWith("<?xml"));
        QString error;
        auto shapes = svg_shapes_by_fill(svg, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(shapes[QStringLiteral("#ff0000")], 70 + 25);
        QCOMPARE(shapes[QStringLiteral("#0000ff")], 45);

        // Only the Train display, at twice its width: the same marks, a wider drawing.
        const QSize twice(train()->canvas->width() * 2, train()->canvas->height());
        export_via_dialog(PictureSource::Train, PictureFormat::Svg, file("train.svg"), twice);
        const QByteArray wide = read_all(file("train.svg"));
        shapes = svg_shapes_by_fill(wide, &error);
        QCOMPARE(shapes[QStringLiteral("#ff0000")], 70);
        QCOMPARE(shapes[QStringLiteral("#0000ff")], 45);
        QVERIFY(wide.contains(QStringLiteral("width=\"%1").arg(twice.width()).toLatin1()));

        // Decision regions stay shapes as well: one more per band, no picture inside.
        const int drawn = total(shapes);
        const Eigen::MatrixXd z = (Eigen::MatrixXd(2, 2) << 0, 1, 0, 1).finished();
        QVERIFY(train()->canvas->contourf({-1, 1}, {-1, 1}, z, "winter", 0.4));
        export_via_dialog(PictureSource::Train, PictureFormat::Svg, file("regions.svg"));
        const QByteArray regions = read_all(file("regions.svg"));
        QVERIFY(!regions.contains("<image"));
        shapes = svg_shapes_by_fill(regions, &error);
        QCOMPARE(total(shapes), drawn + 2);
        QCOMPARE(shapes[QStringLiteral("#ff0000")], 70);
    }

    void pdf_is_one_page_of_the_plot_with_a_mark_per_point() {
        put_points(train(), "A", "red", 0, 0);
        export_via_dialog(PictureSource::Train, PictureFormat::Pdf, file("empty.pdf"));
        put_points(train(), "A", "red", 120, 0);
        put_points(train(), "B", "blue", 80, 30);
        export_via_dialog(PictureSource::Train, PictureFormat::Pdf, file("points.pdf"));

        const QByteArray empty = read_all(file("empty.pdf"));
        const QByteArray pdf = read_all(file("points.pdf"));
        for (const QByteArray& doc : {empty, pdf}) {
            QVERIFY(doc.startsWith("%PDF-1."));
            QVERIFY(doc.trimmed().endsWith("%%EOF"));
            QCOMPARE(latin1(doc).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
                     1);
        }
        // The page is the display's size (screen pixels at the screen's resolution, in points).
        const double dpi = train()->canvas->logicalDpiX();
        const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([\\d.]+) ([\\d.]+)\\]"));
        const auto m = box.match(latin1(pdf));
        QVERIFY(m.hasMatch());
        QVERIFY(std::abs(m.captured(1).toDouble() - train()->canvas->width() * 72.0 / dpi) < 1);
        QVERIFY(std::abs(m.captured(2).toDouble() - train()->canvas->height() * 72.0 / dpi) < 1);
        // Every point is one more painted rectangle.
        const QByteArray drawn = pdf_content(pdf);
        QVERIFY(!drawn.isEmpty());
        QCOMPARE(pdf_rectangles(drawn) - pdf_rectangles(pdf_content(empty)), 200);
    }

    void png_has_the_chosen_size_times_scale_and_the_screens_pixels() {
        put_points(train(), "A", "red", 90, 0);
        put_points(eval(), "A", "red", 40, 10);
        PlotCanvas* t = train()->canvas;
        PlotCanvas* e = eval()->canvas;

        // At 1x and the screen's size, the Train picture is what the screen shows.
        export_via_dialog(PictureSource::Train, PictureFormat::Png, file("train.png"));
        const QImage shot = t->grab().toImage();
        const QImage png(file("train.png"));
        QCOMPARE(png.size(), t->size());
        QVERIFY2(differing_pixels(png, shot) < png.width() * png.height() / 500,
                 qPrintable(QString::number(differing_pixels(png, shot))));

        // Both side by side: the two screens next to each other.
        export_via_dialog(PictureSource::Both, PictureFormat::Png, file("both.png"));
        const QImage both(file("both.png"));
        QCOMPARE(both.size(), QSize(t->width() + e->width(), std::max(t->height(), e->height())));
        QImage screens(both.size(), QImage::Format_RGB32);
        screens.fill(Qt::white);
        {
            QPainter p(&screens);
            p.drawImage(0, 0, shot);
            p.drawImage(t->width(), 0, e->grab().toImage());
        }
        QVERIFY(differing_pixels(both, screens) < both.width() * both.height() / 500);

        // A chosen size and scale: size times scale pixels, drawn larger, not stretched.
        struct Case {
            QSize size;
            int scale_index;
            QSize pixels;
        };
        for (const Case& c : {Case{{400, 300}, 1, {800, 600}}, Case{{320, 200}, 2, {960, 600}},
                              Case{{640, 480}, 0, {640, 480}}}) {
            export_via_dialog(PictureSource::Train, PictureFormat::Png, file("sized.png"), c.size,
                              c.scale_index);
            const QImage sized(file("sized.png"));
            QCOMPARE(sized.size(), c.pixels);
            if (c.scale_index == 1) {
                // 2x draws every mark twice as large at twice the place, nothing stretched.
                const auto [box1, n1] = red_pixels(picture_image({t}, c.size, 1));
                const auto [box2, n2] = red_pixels(sized);
                QVERIFY(n1 > 0);
                QCOMPARE(n2, 4 * n1);
                QCOMPARE(box2, QRect(box1.topLeft() * 2, box1.size() * 2));
            }
        }
        // The screen was laid out again for itself: a data point still maps to its pixel.
        const QImage again = t->grab().toImage();
        QCOMPARE(differing_pixels(again, shot), 0);
    }

    void dialog_follows_the_choices() {
        menus()->export_menu->trigger();
        auto* d = h->ui->findChild<ExportDialog*>();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("Export Picture"));
        // A second command shows the same dialog.
        menus()->export_menu->trigger();
        QCOMPARE(h->ui->findChildren<ExportDialog*>().size(), 1);
        d->source->setCurrentIndex(static_cast<int>(PictureSource::Eval));
        QCOMPARE(d->chosen_size(), eval()->canvas->size());
        d->scale->setCurrentIndex(2);
        QCOMPARE(d->pixels->text(), QStringLiteral("%1 \u00d7 %2 pixels")
                                        .arg(eval()->canvas->width() * 3)
                                        .arg(eval()->canvas->height() * 3));
        d->width->setValue(PICTURE_MAX_SIDE);
        d->height->setValue(PICTURE_MAX_SIDE);
        QVERIFY(d->pixels->text().endsWith(QStringLiteral("(too large)")));
        d->format->setCurrentIndex(static_cast<int>(PictureFormat::Pdf));
        QVERIFY(!d->scale->isEnabled());
        QCOMPARE(d->chosen_scale(), 1);
        // Cancelled in the save dialog: nothing written, no message.
        d->export_button->click();
        QVERIFY(!probe().error());
        QVERIFY(QDir(QString::fromStdString(tmp->path().string())).isEmpty());
    }

    // The extension typed decides the format, whatever the dialog's choice; a name without a
    // known one gets the choice's. The save dialog offers the three types, the choice first.
    void the_extension_typed_decides_the_format() {
        const struct {
            PictureFormat chosen;
            const char* typed;
            const char* written;
            QByteArray starts;
        } cases[] = {
            {PictureFormat::Png, "picture.svg", "picture.svg", "<?xml"},
            {PictureFormat::Png, "picture.PDF", "picture.PDF", "%PDF"},
            {PictureFormat::Svg, "picture.png", "picture.png", "\x89PNG"},
            {PictureFormat::Pdf, "plain", "plain.pdf", "%PDF"},
            {PictureFormat::Png, "name.txt", "name.txt.png", "\x89PNG"},
        };
        for (const auto& c : cases) {
            export_via_dialog(PictureSource::Train, c.chosen, file(c.typed));
            QVERIFY2(read_all(file(c.written)).startsWith(c.starts), c.typed);
            const QString filter = dialogs.asked.back().filter;
            QCOMPARE(filter.split(QStringLiteral(";;")).size(), 3);
            QVERIFY(filter.startsWith(QString::fromLatin1(picture_filter(c.chosen))));
        }
        // Nothing else was written: no second extension after a known one.
        QCOMPARE(QDir(QString::fromStdString(tmp->path().string())).entryList(QDir::Files).size(),
                 int(std::size(cases)));
    }

    void clipboard_gets_both_displays_and_the_log() {
        put_points(train(), "A", "red", 50, 0);
        h->ui->process_desc->append(QStringLiteral("first line\nsecond line"));
        menus()->copy_picture_menu->trigger();
        const QImage copied = QApplication::clipboard()->image();
        PlotCanvas* t = train()->canvas;
        PlotCanvas* e = eval()->canvas;
        QCOMPARE(copied.size(), QSize(t->width() + e->width(), std::max(t->height(), e->height())));
        QCOMPARE(differing_pixels(copied.copy(0, 0, t->width(), t->height()), t->grab().toImage()) <
                     t->width() * t->height() / 500,
                 true);
        menus()->copy_log_menu->trigger();
        QCOMPARE(QApplication::clipboard()->text(), log());
        QVERIFY(log().contains(QStringLiteral("first line\nsecond line")));
    }

    void saved_log_is_the_logs_text() {
        h->ui->process_desc->append(QStringLiteral("Training (LDA):\n0.25 \u00b5"));
        dialogs.answers.push_back(file("log.txt"));
        menus()->save_log_menu->trigger();
        QCOMPARE(QString::fromUtf8(read_all(file("log.txt"))), log() + "\n");
        // The next save dialog of a log opens in that folder.
        menus()->save_log_menu->trigger();
        QCOMPARE(dialogs.asked.back().default_name, file("zarn_log.txt"));
    }

    void unwritable_places_give_a_message() {
        h->ui->process_desc->append(QStringLiteral("a line"));
        const QString before = log();
        // A folder that does not exist, and a folder where the file should be.
        QVERIFY(QDir().mkdir(file("folder.png")));
        for (const QString& where : {file("missing/log.txt"), file("folder.png")}) {
            dialogs.answers.push_back(where);
            menus()->save_log_menu->trigger();
            QVERIFY(probe().error());
            QVERIFY(probe().error()->informativeText().contains(where));
            probe().error()->close();
            delete probe().error();
        }
        dialogs.answers.push_back(file("folder.png"));
        menus()->export_menu->trigger();
        h->ui->findChild<ExportDialog*>()->export_button->click();
        QVERIFY(probe().error());
        QVERIFY(probe().error()->informativeText().startsWith(
            QStringLiteral("The picture could not be written to ")));
        delete probe().error();
        // Beyond what a raster picture can hold: said so, nothing written.
        export_via_dialog(PictureSource::Both, PictureFormat::Png, file("huge.png"),
                          {PICTURE_MAX_SIDE, PICTURE_MAX_SIDE}, 1, true);
        QCOMPARE(probe().error()->informativeText(),
                 QStringLiteral("A picture of 20000 \u00d7 20000 pixels is too large (at most 64 "
                                "million); choose a smaller size or scale."));
        QVERIFY(!QFile::exists(file("huge.png")));
        QCOMPARE(log(), before);
    }
};

ZARN_GUI_TEST_MAIN(ExportTest)
#include "test_gui_export.moc"
