// Decision surfaces of every algorithm on Two Gaussian and Yin-Yang, saved as pictures in
// build/screenshots for a look; each run must paint a surface without an error box. Also
// the two forms of LDA, QLDA and QDA side by side, and the dialogs that choose them.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <array>
#include <memory>

#include "gui/zarn_gui_import.h"
#include "zarn_temp_dir.h"

#include "algo_test_support.h"

using namespace zarn;
using namespace zarn::test;

namespace {

QString shot(const QString& name) {
    return QStringLiteral(ZARN_BUILD_DIR "/screenshots/") + name + QStringLiteral(".png");
}

// The percentage of the log's last "Training Error Rate" line, or -1.
double last_train_error(const EventHandler& h) {
    static const QRegularExpression line(QStringLiteral("Training Error Rate = ([0-9.]+)%"));
    double error = -1;
    for (auto it = line.globalMatch(log_text(h)); it.hasNext();)
        error = it.next().captured(1).toDouble();
    return error;
}

// Pictures side by side, each with its caption above it.
QImage side_by_side(const std::vector<std::pair<QString, QImage>>& parts) {
    constexpr int GAP = 12, CAPTION = 28;
    int width = GAP, height = 0;
    for (const auto& [caption, image] : parts) {
        width += image.width() + GAP;
        height = std::max(height, image.height());
    }
    QImage out(width, height + CAPTION + GAP, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    QFont font = p.font();
    font.setPixelSize(16);
    p.setFont(font);
    int x = GAP;
    for (const auto& [caption, image] : parts) {
        p.drawText(QRect(x, 0, image.width(), CAPTION), Qt::AlignCenter, caption);
        p.drawImage(x, CAPTION, image);
        x += image.width() + GAP;
    }
    return out;
}

}  // namespace

class AlgoScreenshotsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        quiet_platform_warnings();
        reseed_pattern_engine(3);
        QDir().mkpath(QStringLiteral(ZARN_BUILD_DIR "/screenshots"));
    }

    void surfaces_data() {
        QTest::addColumn<QString>("pattern");
        for (const char* p : {"two_gaussian", "yin_yang"})
            QTest::newRow(p) << QString(p);
    }
    void surfaces() {
        QFETCH(QString, pattern);
        const std::array<double, 2> counts{1000, 1000};
        const PatternPoints train =
            pattern == "yin_yang" ? generate_yin_yang(counts, AxisLimits{})
                                  : generate_gaussian_pattern(PatternId::TwoGaussian, 1000, {}, {});
        EventHandler h;
        put_classes(h, {"Class0", "Class1"}, train, train);
        for (const auto& [key, item] : h.ui->menu_bar->WIDGET_KEYS) {
            QVERIFY(choose_algorithm(h, key));
            run_train(h);
            QVERIFY2(!ControllerProbe(h).error(),
                     qPrintable(QString::fromStdString(key) + ": " + error_box_text(h)));
            QCOMPARE(h.ui->input_display->canvas->contour_items().size(), std::size_t(1));
            h.ui->input_display->canvas->replot();
            const QString file = QStringLiteral(ZARN_BUILD_DIR "/screenshots/surface_%1_%2.png")
                                     .arg(pattern, QString::fromStdString(key).toLower());
            QVERIFY(h.ui->grab().save(file));
        }
    }

    // The specified and the textbook form of LDA and QLDA on Iris's petals (imported through
    // File > Import Data Set) and of QDA on Toroidal (from the Demo menu), each trained from
    // its dialog with the choice set there: the Train display of both forms side by side,
    // captioned with the choice and the error the log gives. The textbook forms err less.
    void textbook_forms() {
        // View > Mark Errors rings what each form gets wrong; the windows remember it in a
        // folder of their own, not in the one the other window tests share.
        const TempDir settings("zarn_forms_settings");
        const QByteArray shared = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.path().string()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", shared); });
        {
            EventHandler h;
            h.ui->resize(1100, 1000);
            QVERIFY(QTest::qWaitForWindowExposed(h.ui.get()));
            h.ui->menu_bar->mark_errors->trigger();
            ControllerProbe(h).open_import(QStringLiteral(ZARN_EXAMPLES_DIR "/iris.csv"), true);
            QVERIFY(wait_for_run(h));
            ImportDialog* d = ControllerProbe(h).import_dialog();
            QVERIFY(d);
            d->x_column->setCurrentText(QStringLiteral("petal_length"));
            d->y_column->setCurrentText(QStringLiteral("petal_width"));
            d->label_column->setCurrentText(QStringLiteral("species"));
            d->buttons->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(h.ui->input_display->class_info.names(),
                     (std::vector<std::string>{"setosa", "versicolor", "virginica"}));
            compare_forms(h, "forms_iris_lda", "LDA", "scaling", {"eigenvalue", "within-class"});
            compare_forms(h, "forms_iris_qlda", "QLDA", "scaling", {"eigenvalue", "within-class"});
        }
        EventHandler h;
        h.ui->resize(1100, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(h.ui.get()));
        if (!h.ui->menu_bar->mark_errors->isChecked()) h.ui->menu_bar->mark_errors->trigger();
        // As many points inside as on the ring, so that the regions show between them.
        h.ui->menu_bar->demo(PatternId::Toroidal).train->trigger();
        Second* s = ControllerProbe(h).second();
        QVERIFY(s && s->num_points && s->num_points_tor);
        s->num_points->setText(QStringLiteral("1000"));
        s->num_points_tor->setText(QStringLiteral("1000"));
        s->submit->click();
        compare_forms(h, "forms_toroidal_qda", "QDA", "determinant", {"none", "log"});
    }

  private:
    // Trains the algorithm once with each value of the choice, the default first, and saves
    // the Train displays side by side (and the dialog with the second value chosen).
    void compare_forms(EventHandler& h, const char* picture, const char* key, const char* choice,
                       const std::array<const char*, 2>& values) {
        std::vector<std::pair<QString, QImage>> parts;
        std::vector<double> errors;
        for (const char* value : values) {
            QAction* item = algo_item(h, key);
            QVERIFY(item);
            item->trigger();
            Second* s = ControllerProbe(h).second();
            QVERIFY(s && s->submit);
            QComboBox* combo = nullptr;
            for (const auto& [name, widget] : s->selections)
                if (name == choice) combo = qobject_cast<QComboBox*>(widget);
            QVERIFY2(combo, choice);
            QCOMPARE(combo->currentText(), QString(values[0]));  // the default
            combo->setCurrentText(value);
            QCOMPARE(combo->currentText(), QString(value));
            if (value == values[1]) {
                s->adjustSize();
                QCoreApplication::processEvents();
                QVERIFY(
                    s->grab().save(shot(QStringLiteral("dialog_algo_") + QString(key).toLower())));
            }
            s->submit->click();
            run_train(h);
            QVERIFY2(!ControllerProbe(h).error(), qPrintable(error_box_text(h)));
            errors.push_back(last_train_error(h));
            h.ui->input_display->canvas->replot();
            parts.emplace_back(QStringLiteral("%1, %2 = %3: %4% error")
                                   .arg(key, choice, value)
                                   .arg(errors.back(), 0, 'f', 2),
                               h.ui->input_display->grab().toImage());
        }
        QVERIFY2(errors[0] >= 0 && errors[1] >= 0 && errors[1] < errors[0],
                 qPrintable(log_text(h)));
        QVERIFY(side_by_side(parts).save(shot(picture)));
    }
};

QTEST_MAIN(AlgoScreenshotsTest)
#include "test_gui_algo_screenshots.moc"
