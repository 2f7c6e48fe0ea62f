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
#include <QSpinBox>
#include <array>
#include <memory>

#include "demo/zarn_model.h"
#include "gui/zarn_gui_compare.h"
#include "gui/zarn_gui_import.h"
#include "gui/zarn_gui_replay.h"
#include "gui_test_main.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_training_replay.h"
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

    // Process > Compare All Algorithms... on Yin-Yang, a sample in each display: the guide's
    // picture of the comparison, every row trained without a failure.
    void compare_all_yin_yang() {
        EventHandler h;
        put_classes(h, {"Yin", "Yang"}, generate_yin_yang(std::array<double, 2>{200, 200}, {}),
                    generate_yin_yang(std::array<double, 2>{200, 200}, {}));
        h.ui->menu_bar->compare_menu->trigger();
        QVERIFY(wait_for_run(h));
        ComparisonWindow* w = ControllerProbe(h).comparison();
        QVERIFY(w);
        QCOMPARE(std::size_t(w->table->rowCount()), h.ui->menu_bar->WIDGET_KEYS.size());
        for (int r = 0; r < w->table->rowCount(); ++r)
            QVERIFY2(
                w->table->item(r, 5)->text().isEmpty(),
                qPrintable(w->table->item(r, 0)->text() + ": " + w->table->item(r, 5)->text()));
        w->resize(1220, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->grab().save(shot(QStringLiteral("window_compare_all"))));
        w->close();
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

    // The training replay of MLP on Yin-Yang, KMEANS on Four Gaussian (Show Model: the
    // centres) and RNF on Toroidal, each from the Demo menu with its defaults: the Train
    // display with its timeline at the first, a middle and the last step side by side, and the
    // whole window at the middle step (the chart, the guide's picture).
    void training_replays_data() {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("show_model");
        QTest::addColumn<int>("clusters");  // KMEANS: 0 keeps the dialog's
        QTest::newRow("mlp_yin_yang") << int(PatternId::YinYang) << "MLP" << false << 0;
        // Four centres from one attempt whose seeding put two of them in one cloud: they walk.
        QTest::newRow("kmeans_four_gaussian")
            << int(PatternId::FourGaussian) << "KMEANS" << true << 4;
        QTest::newRow("rnf_toroidal") << int(PatternId::Toroidal) << "RNF" << false << 0;
    }
    void training_replays() {
        QFETCH(int, pattern);
        QFETCH(QString, key);
        QFETCH(bool, show_model);
        QFETCH(int, clusters);
        const TempDir settings("zarn_replay_settings");
        const QByteArray shared = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.path().string()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", shared); });
        EventHandler h;
        h.ui->resize(1100, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(h.ui.get()));
        MenuBar* m = h.ui->menu_bar;
        m->training_replay->trigger();
        if (show_model) m->show_model->trigger();
        // Train and Eval points, so that the chart shows both errors.
        for (QAction* entry :
             {m->demo(PatternId(pattern)).train, m->demo(PatternId(pattern)).eval}) {
            entry->trigger();
            Second* s = ControllerProbe(h).second();
            QVERIFY(s && s->submit);
            s->submit->click();
        }
        const auto train_with = [&](int random_state) {
            QAction* item = algo_item(h, key.toStdString());
            QVERIFY(item);
            item->trigger();
            Second* s = ControllerProbe(h).second();
            QVERIFY(s && s->submit);
            for (const auto& [param, widget] : s->selections)
                if (auto* spin = qobject_cast<QSpinBox*>(widget); spin && clusters) {
                    if (param == "n_cluster") spin->setValue(clusters);
                    if (param == "n_init") spin->setValue(1);
                    if (param == "random_state") spin->setValue(random_state);
                }
            s->submit->click();
            run_train(h);
            QVERIFY2(!ControllerProbe(h).error(), qPrintable(error_box_text(h)));
        };
        // KMEANS: of the first random states, the one whose centres walk farthest from the
        // first iteration to the last (found by the toolkit alone: the window would paint
        // every one).
        int chosen = 27;
        if (clusters) {
            const ClassArrays points =
                Model(nullptr, h.ui->input_display, h.ui->output_display, nullptr)
                    .prepare_data(*h.ui->input_display);
            const ZARN_MLToolData data(points.data, points.names);
            double farthest = -1;
            for (int random_state = 0; random_state < 20; ++random_state) {
                KMEANS alg;
                alg.params_d.params = {{KMEANS_PRM_KEY_NCLUSTER, std::to_string(clusters)},
                                       {KMEANS_PRM_KEY_RANDOM, std::to_string(random_state)},
                                       {KMEANS_PRM_KEY_NINIT, "1"},
                                       {KMEANS_PRM_KEY_MITER, "300"}};
                TrainingRecorder recorder;
                {
                    const TrainingRecorderScope scope(&recorder);
                    QVERIFY(alg.train(data, false, ""));
                }
                const TrainingHistory history = recorder.take();
                QVERIFY(history.snapshots.size() >= 2);
                const auto centres = [&](const TrainingSnapshot& s) {
                    return alg.describe(&s.model).at(DESC_KEY_CENTRES).as_matrix();
                };
                const double walked =
                    (centres(history.snapshots.back()) - centres(history.snapshots.front()))
                        .rowwise()
                        .norm()
                        .sum();
                if (walked > farthest) {
                    farthest = walked;
                    chosen = random_state;
                }
            }
            QVERIFY2(farthest > 0.05, qPrintable(QString::number(farthest)));
        }
        train_with(chosen);
        if (QTest::currentTestFailed()) return;
        ReplayTimeline* timeline = h.ui->replay;
        QVERIFY(timeline->isVisible());
        const int last = timeline->slider->maximum();
        QVERIFY2(last >= 2, qPrintable(QString::number(last)));
        std::vector<std::pair<QString, QImage>> parts;
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        for (const int step : {0, last / 2, last}) {
            timeline->set_step(step);
            h.ui->input_display->canvas->replot();
            timeline->chart->replot();
            const ReplayStep& shown = timeline->view().steps[std::size_t(step)];
            const QRect area =
                h.ui->input_display->geometry().united(timeline->geometry()).adjusted(-4, -4, 4, 4);
            // k-means is judged by its inertia: its clusters are numbered as it finds them, so
            // the error against the classes says little.
            const QString caption = clusters && shown.measure
                                        ? QStringLiteral("%1 (%2 centres), %3: inertia %4")
                                              .arg(key)
                                              .arg(clusters)
                                              .arg(shown.name)
                                              .arg(*shown.measure, 0, 'f', 1)
                                        : QStringLiteral("%1, %2: %3% training error")
                                              .arg(key, shown.name)
                                              .arg(shown.train_error, 0, 'f', 2);
            parts.emplace_back(caption, h.ui->central_widget->grab(area).toImage());
            if (step == last / 2)
                QVERIFY(h.ui->grab().save(shot(QStringLiteral("window_replay_") + name)));
        }
        QVERIFY(side_by_side(parts).save(shot(QStringLiteral("replay_") + name)));
        QVERIFY(timeline->grab().save(shot(QStringLiteral("replay_chart_") + name)));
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

ZARN_GUI_TEST_MAIN(AlgoScreenshotsTest)
#include "test_gui_algo_screenshots.moc"
