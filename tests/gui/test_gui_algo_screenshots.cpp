// Decision surfaces of every algorithm on Two Gaussian and Yin-Yang, saved as pictures in
// build/screenshots for a look; each run must paint a surface without an error box.
#include <QDir>
#include <QPixmap>
#include <array>
#include <memory>

#include "algo_test_support.h"

using namespace zarn;
using namespace zarn::test;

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
};

QTEST_MAIN(AlgoScreenshotsTest)
#include "test_gui_algo_screenshots.moc"
