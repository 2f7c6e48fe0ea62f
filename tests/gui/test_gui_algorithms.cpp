// Training and evaluation end to end: the Algorithms menu, the parameter dialog, the Process
// commands, the log they write and the failures they report.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "algo_test_support.h"
#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_progress.h"
#include "gui_test_main.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_score.h"

using namespace zarn;
using namespace zarn::test;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// At this size neighbouring doubles are 16 apart, because 1e17 lies between 2^56 and 2^57 and a
// double keeps 53 significant bits. HUGE_LABEL and HUGE_LABEL + 16 are therefore two different
// doubles, while HUGE_LABEL + 1 rounds back to HUGE_LABEL.
constexpr std::int64_t HUGE_LABEL = 100000000000000000;  // 1e17

// An algorithm whose stages fail on request (parameter "mode"); it predicts class 0 left of
// x = 0 and class 1 right of it. In mode "hold" its training waits, at cancellation points,
// until the test releases it.
class FAILTEST : public AlgClone<FAILTEST> {
  public:
    // Starts with an empty map as its model; train replaces it only when a stage gets to its end,
    // so a failed or cancelled training leaves the previous model record as it was.
    FAILTEST() : AlgClone<FAILTEST>("FAILTEST", Value::map()) {}
    // Both flags are static so that the test reaches them whichever instance of the algorithm the
    // run works on, and atomic because the test's thread and the training thread use them at the
    // same time. A test sets release to false before it starts a run in mode "hold".
    inline static std::atomic<bool> release{false};
    // True exactly while a training sits in the waiting loop. Tests wait for it before they
    // cancel, quit or look at the busy window, since a run counts as busy before its training has
    // got this far.
    inline static std::atomic<bool> holding{false};

    // Looks the parameter up at each call and keeps nothing, so the mode submitted last decides
    // what the next stage does.
    std::string mode() const {
        const ParamValue* v = param("mode");
        return v ? param_text(*v) : "";
    }
    // The failing modes leave before model_d is written: "train" by an exception, "train_absent"
    // by an empty result. The window must report both as a failed training. The other modes,
    // "hold" included once it is released, return a model with the score 1.0.
    std::optional<TrainResult> train(const MLToolData&, bool, const std::string&) override {
        if (mode() == "train") throw std::runtime_error("training broke");
        if (mode() == "train_absent") return std::nullopt;
        if (mode() == "hold") {
            // A guard object rather than two assignments: with release still false the loop can be
            // left only by the cancellation unwinding the stack, and the destructor clears holding
            // on that way out too. Tests rely on this when they check that a cancelled training
            // has really gone.
            struct Holding {
                Holding() { holding = true; }
                ~Holding() { holding = false; }
            } scope;
            // Polls once a millisecond, so a release or a cancellation is noticed almost at once
            // without keeping a processor busy. Without the cancellation point the training could
            // end only through release.
            while (!release) {
                cancellation_point();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // The record names the mode it was trained in, so a model from a "hold" run differs from
        // the one of an earlier run. The cancel test compares records and would otherwise not
        // notice that a cancelled run had replaced the model.
        model_d.model = Value::map({{"trained", mode()}});
        return TrainResult{model_d, 1.0};
    }
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord*) override {
        // The window predicts the surface's grid in blocks of SURFACE_BLOCK points.
        const bool grid = data.data.rows() == SURFACE_BLOCK;
        if (mode() == "predict" && !grid) throw std::runtime_error("prediction broke");
        // This and "grid_invalid" throw the same exception type with different texts.
        // failing_stages expects the singular-matrix box for this one and the general plot failure
        // for the other, so the type alone must not decide which box appears.
        if (mode() == "grid_value" && grid) throw std::invalid_argument("singular matrix");
        if (mode() == "grid_runtime" && grid) throw std::runtime_error("canvas broke");
        if (mode() == "grid_text" && grid)
            return PredictResult{std::vector<Label>(data.data.rows(), Label{"x"}), {}};
        if (mode() == "grid_invalid" && grid)
            throw std::invalid_argument("the grid is finer than this algorithm can tell");
        // No result at all and a result of the wrong length are separate cases: the first is
        // reported as a singular matrix, while the single label of "grid_short" must be reported
        // as too few for the block.
        if (mode() == "grid_absent" && grid) return std::nullopt;
        if (mode() == "grid_short" && grid) return PredictResult{{Label{std::int64_t{0}}}, {}};
        PredictResult out;
        for (Eigen::Index r = 0; r < data.data.rows(); ++r) {
            // A point exactly on x = 0 goes to class 1, because the comparison is strict.
            std::int64_t label = data.data(r, 0) < 0 ? 0 : 1;
            // Only the display's own points get the label 7, which belongs to no class. The grid
            // keeps valid labels, so the surface stage passes and the failure comes up later, when
            // the errors are worked out.
            if (mode() == "out_of_range" && !grid) label = 7;
            // Labels of 2^53 and more, 16 apart: a unit step does not change them.
            if (mode() == "huge_labels" && grid) label = HUGE_LABEL + 16 * label;
            out.labels.emplace_back(label);
        }
        return out;
    }
};

// Two clusters: Class0 holds 98 points around (-0.5, -0.5) and 2 around (0.5, 0.5), Class1
// 100 points around (0.5, 0.5). Nearest-mean rules get exactly the two strays wrong.
PatternPoints two_clusters_with_strays() {
    // Nothing here is random: both classes run along a spiral whose radius grows from 0.05 to
    // 0.149 while the angle makes nearly one turn. No point is more than 0.15 from its centre, so
    // the clusters stay far apart and the expected percentages can be written out as fixed text.
    PatternPoints p(2);
    for (int i = 0; i < 100; ++i) {
        const double a = 0.0628 * i, r = 0.05 + 0.001 * i;
        // The last two of the 100 points, i = 98 and 99, are the strays. They move Class0's mean
        // only slightly, from about -0.5 to (98 * -0.5 + 2 * 0.5) / 100 = -0.48 on each axis, so
        // the border between the means stays near the origin and just these two fall on the wrong
        // side: 2 of 200, or 1.00%.
        const bool stray = i >= 98;
        const double cx0 = stray ? 0.5 : -0.5, cy0 = stray ? 0.5 : -0.5;
        p[0].x.push_back(cx0 + r * std::cos(a));
        p[0].y.push_back(cy0 + r * std::sin(a));
        // The angle is shifted by 1 radian against Class0's. A stray shares its centre and radius
        // with the Class1 point of the same i, and without the shift the two would lie on the same
        // spot with different classes.
        p[1].x.push_back(0.5 + r * std::cos(a + 1));
        p[1].y.push_back(0.5 + r * std::sin(a + 1));
    }
    return p;
}

// What the display shows once its deferred redraw has run.
QImage picture(PlotDisplay* d) {
    d->canvas->replot();
    return d->grab().toImage();
}

PatternPoints two_gaussian(double n) {
    return generate_gaussian_pattern(PatternId::TwoGaussian, n, {}, {});
}

// The error of the nearest class mean over a display's points, in percent: what EUCLIDEAN
// must score, computed here on its own.
double nearest_mean_error(const PlotDisplay* train_d, const PlotDisplay* scored) {
    // One mean for each class of the Train display, in the display's order. The position in this
    // list serves as the class number below, so both displays must hold the same classes in the
    // same order. The means come from train_d even when the Eval display is scored, as in an
    // evaluation.
    std::vector<std::pair<double, double>> means;
    for (const auto& [name, e] : train_d->class_info) {
        double sx = 0, sy = 0;
        for (std::size_t i = 0; i < e.x.size(); ++i) {
            sx += e.x[i];
            sy += e.y[i];
        }
        // A class without points gives 0 / 0, a NaN mean. Its distances are NaN as well and fail
        // every comparison below, so such a class is never the nearest.
        means.emplace_back(sx / double(e.x.size()), sy / double(e.x.size()));
    }
    std::size_t wrong = 0, all = 0;
    std::size_t k = 0;
    for (const auto& [name, e] : scored->class_info) {
        for (std::size_t i = 0; i < e.x.size(); ++i, ++all) {
            std::size_t best = 0;
            double best_d = std::numeric_limits<double>::infinity();
            for (std::size_t c = 0; c < means.size(); ++c) {
                const double d = std::hypot(e.x[i] - means[c].first, e.y[i] - means[c].second);
                // The comparison is strict, so of two equally near means the earlier class wins.
                if (d < best_d) best_d = d, best = c;
            }
            // Adds 1 when the nearest mean is not that of the point's own class k, and 0
            // otherwise.
            wrong += best != k;
        }
        ++k;
    }
    // The rate is taken over all points together, not averaged over classes. With one more mistake
    // on the clusters it is 100 * 3 / 201 = 1.49. The scored display must hold at least one point,
    // or this is 0 / 0.
    return 100.0 * double(wrong) / double(all);
}

// Builds the expected matrix block: title, column heads, then the given rows. Each head fills 16
// characters, 5 blanks, the name and blanks up to 16, so "Class0" gets 5 on either side. Names may
// have at most 11 characters, since the padding is an unsigned 16 - 5 - length. The layout is
// centred like this only for names of 5 or 6 characters.
QStringList matrix_lines(const std::string& a, const std::string& b, const QStringList& rows) {
    QStringList out{
        "Confusion Matrix:",
        QString::fromStdString("  Ref/Hyp:" + std::string(5, ' ') + a +
                               std::string(16 - 5 - a.size(), ' ') + std::string(5, ' ') + b +
                               std::string(16 - 5 - b.size(), ' '))};
    out << rows;
    return out;
}

}  // namespace

// Drives the window as a user would, through menu entries, dialogs, clicks and keys, and reads the
// outcome from the log, the status bar, the plots and the probe. Real algorithms supply the
// figures; FAILTEST supplies failures and trainings that last as long as a test needs. Qt Test
// calls initTestCase once, and init and cleanup around every test function and data row.
class AlgorithmsTest : public WindowFixture {
    Q_OBJECT

    // Algorithms > the key's entry, the dialog's whole-number fields named in values set,
    // Submit.
    bool choose_with(const std::string& key, const QVariantMap& values) {
        QAction* item = algo_item(*h, key);
        if (!item) return false;
        item->trigger();
        Second* s = probe().second();
        if (!s || !s->submit) return false;
        // Counts the values that really reached a field. A name without a whole-number field, or a
        // value above the field's maximum, which setValue would quietly lower, is left out of the
        // count, so the caller learns of it.
        std::size_t set = 0;
        for (const auto& [name, widget] : s->selections) {
            const auto v = values.find(QString::fromStdString(name));
            auto* spin = qobject_cast<QSpinBox*>(widget);
            if (v == values.end() || !spin || v->toInt() > spin->maximum()) continue;
            spin->setValue(v->toInt());
            ++set;
        }
        s->submit->click();
        // True only if every requested value was set. The dialog has been submitted by then in
        // either case, so a caller must check the result before it trains.
        return set == static_cast<std::size_t>(values.size());
    }

    // Chooses FAILTEST with a mode through a dialog built like a menu item's.
    void choose_failtest(const std::string& mode) {
        // FAILTEST has no entry in the Algorithms menu, so its dialog is made by hand. It is
        // allocated with new and deletes itself when it closes, which is why no one here keeps or
        // frees the pointer. The 2 is the class count handed to the dialog.
        Second* s = new Second(h.get());
        s->setAttribute(Qt::WA_DeleteOnClose);
        s->gen_params_window("FAILTEST", ParamBlock{{"name", "Fail"}, {"mode", mode}}, 2);
        s->submit->click();
    }

  private slots:
    // The fixture's own set-up is called first because this slot hides it. The fixed seed makes
    // the generated patterns the same on each run of the program, and the check before add keeps
    // FAILTEST from being registered a second time.
    void initTestCase() {
        WindowFixture::initTestCase();
        reseed_pattern_engine(7);
        if (!ALGS.contains("FAILTEST")) ALGS.add("FAILTEST", std::make_unique<FAILTEST>());
    }
    // Each test begins with release set, so a "hold" training runs straight through unless the
    // test clears the flag itself.
    void init() {
        WindowFixture::init();
        FAILTEST::release = true;
    }
    // A failed check returns from a test at once, perhaps with a training still waiting in
    // FAILTEST. Setting release before the fixture cleans up lets that training end instead of
    // holding up the tear-down.
    void cleanup() {
        FAILTEST::release = true;
        WindowFixture::cleanup();
    }

    // Checks the menu twice, by its visible texts and by WIDGET_KEYS, which other tests walk
    // through to reach every algorithm. Entry 6 stands for the rest: it must carry its key and
    // parameter block as data, since the dialog is built from them.
    void menu_lists_the_catalogue_in_order() {
        const QStringList expected{"Principal Components Analysis (PCA)",
                                   "Linear Discriminant Analysis (LDA)",
                                   "Quadratic Discriminant Analysis (QDA)",
                                   "Quadratic Linear Discriminant Analysis (QLDA)",
                                   "Euclidean Distance",
                                   "Naive Bayes (NB)",
                                   "K-Nearest Neighbors (KNN)",
                                   "Random Forest (RNF)",
                                   "Support Vector Machine (SVM)",
                                   "K-Means Clustering (KMEANS)",
                                   "Multi-Layer Perceptron (MLP)"};
        QStringList texts;
        for (QAction* a : h->ui->menu_bar->algo_menu->actions())
            texts << a->text();
        QCOMPARE(texts, expected);
        const auto& keys = h->ui->menu_bar->WIDGET_KEYS;
        QCOMPARE(keys.size(), std::size_t(11));
        QCOMPARE(keys[6].first, std::string("KNN"));
        const QVariantMap data = keys[6].second->data().toMap();
        QCOMPARE(data.size(), 2);
        QCOMPARE(data["abv_name"].toString(), QString("KNN"));
        const auto block = data["params"].value<ParamBlock>();
        QCOMPARE(param_text(*block.find("name")), std::string("K-Nearest Neighbors (KNN)"));
        QVERIFY(keys[6].second->isCheckable());
        // Choosing an item opens a dialog titled with its label, and checks the item.
        keys[6].second->trigger();
        QVERIFY(probe().second());
        QCOMPARE(probe().second()->windowTitle(), QString("K-Nearest Neighbors (KNN)"));
        QVERIFY(keys[6].second->isChecked());
        QCOMPARE(log(), QString());  // nothing is logged before Submit
    }

    // Each row gives a catalogue value, the number of classes and the field that must come out of
    // it. Three numbers are minimum, maximum and default; a star stands for the class count.
    // "1|*|*" with 3 classes gives a field from 1 to 3 that shows 3.
    void dialog_widgets_follow_the_value_forms_data() {
        QTest::addColumn<QString>("value");  // "|" separates the items of a sequence
        QTest::addColumn<int>("classes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("step");
        // The largest int, the upper end of a field whose value sets no usable maximum. A maximum
        // of 0 counts as none, whether written out or from a star without classes, and then the
        // lower end becomes 0 as well: "1|0|3" runs from 0 to M, not from 1.
        const double M = 2147483647.0;
        QTest::newRow("whole range") << "1|10|5" << 0 << "int" << 1.0 << 10.0 << "5" << 1.0;
        QTest::newRow("narrow decimal range")
            << "0|1|0.5" << 0 << "double" << 0.0 << 1.0 << "0.50" << 0.1;
        QTest::newRow("star range") << "1|*|*" << 3 << "int" << 1.0 << 3.0 << "3" << 1.0;
        QTest::newRow("star range, no class") << "1|*|*" << 0 << "int" << 0.0 << M << "0" << 1.0;
        QTest::newRow("zero maximum") << "1|0|3" << 0 << "int" << 0.0 << M << "3" << 1.0;
        QTest::newRow("star") << "*" << 4 << "int" << 0.0 << M << "4" << 1.0;
        QTest::newRow("single whole") << "5" << 0 << "int" << 0.0 << M << "5" << 1.0;
        // More decimals than two are kept, so the default reaches the algorithm as written.
        QTest::newRow("single decimal") << "0.001" << 0 << "double" << 0.0 << M << "0.001" << 1.0;
        QTest::newRow("range with three decimals")
            << "0|1|0.001" << 0 << "double" << 0.0 << 1.0 << "0.001" << 0.1;
        // The field's lower end is 0, so a default of -1 is raised to it and shown as 0.00.
        QTest::newRow("single negative") << "-1" << 0 << "double" << 0.0 << M << "0.00" << 1.0;
        // Rows of the "combo" kind list the expected choices after the colon. Their minimum,
        // maximum and step are only fillers, since the test does not look at them for a combo box.
        QTest::newRow("word") << "rbf" << 0 << "combo:rbf" << 0.0 << 0.0 << "rbf" << 0.0;
        QTest::newRow("words") << "rbf|linear|poly" << 0 << "combo:rbf,linear,poly" << 0.0 << 0.0
                               << "rbf" << 0.0;
        // Two numbers are a choice between two values; it takes three to make a range.
        QTest::newRow("two numbers") << "1|2" << 0 << "combo:1,2" << 0.0 << 0.0 << "1" << 0.0;
    }
    void dialog_widgets_follow_the_value_forms() {
        QFETCH(QString, value);
        QFETCH(int, classes);
        QFETCH(QString, kind);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, shown);
        QFETCH(double, step);
        const QStringList parts = value.split('|');
        // A value without a separator must go in as a plain text and not as a sequence of one
        // item, because the two are different forms of ParamValue.
        ParamValue v = parts.size() == 1 ? ParamValue(parts[0].toStdString()) : ParamValue();
        if (parts.size() > 1) {
            std::vector<std::string> items;
            for (const auto& p : parts)
                items.push_back(p.toStdString());
            v = items;
        }
        Second s(h.get());
        s.gen_params_window("X", ParamBlock{{"name", "Label"}, {"p", v}}, classes);
        QCOMPARE(s.selections.size(), std::size_t(1));
        QCOMPARE(s.param_boxes.size(), std::size_t(1));
        QCOMPARE(s.param_boxes[0].second->title(), QString("p"));
        QWidget* w = s.selections[0].second;
        if (kind == "int") {
            auto* spin = qobject_cast<QSpinBox*>(w);
            QVERIFY(spin);
            QCOMPARE(double(spin->minimum()), min);
            QCOMPARE(double(spin->maximum()), max);
            QCOMPARE(spin->text(), shown);
            QCOMPARE(double(spin->singleStep()), step);
        } else if (kind == "double") {
            auto* spin = qobject_cast<QDoubleSpinBox*>(w);
            QVERIFY(spin);
            QCOMPARE(spin->minimum(), min);
            QCOMPARE(spin->maximum(), max);
            QCOMPARE(spin->text(), shown);
            QCOMPARE(spin->singleStep(), step);
        } else {
            auto* combo = qobject_cast<QComboBox*>(w);
            QVERIFY(combo);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            // Drops the six characters of "combo:", so "combo:rbf,linear,poly" leaves
            // "rbf,linear,poly" to compare with the items in their order.
            QCOMPARE(items.join(','), kind.mid(6));
            QCOMPARE(combo->currentText(), shown);
        }
        QCOMPARE(s.submit->property("abv_name").toString(), QString("X"));
        // zarn-ml resolves the value through the same grammar to the same text.
        QCOMPARE(catalogue_default(catalogue_field(v, classes), classes),
                 ParamValue(shown.toStdString()));
    }

    // Every algorithm of the real catalogue: what its dialog submits untouched is what the
    // catalogue grammar (and so zarn-ml) gives.
    void dialogs_submit_the_catalogue_defaults() {
        // Three classes without any points are enough here: the dialogs depend on the number of
        // classes, and nothing is trained. The same 3 is passed to the catalogue functions below,
        // so stars and per-class values resolve alike on both sides.
        put_classes(*h, {"A", "B", "C"}, {});
        for (const auto& [key, item] : h->ui->menu_bar->WIDGET_KEYS) {
            QVERIFY(choose_algorithm(*h, key));
            const ParamBlock catalogue =
                item->data().toMap().value(ALGO_DATA_PARAMS).value<ParamBlock>();
            // The catalogue's "name" is the label shown to the user, while the submitted set
            // carries the key in its place. It is therefore put in first and skipped in the loop.
            ParamBlock expected{{"name", key}};
            for (const auto& [name, value] : catalogue)
                if (name != "name")
                    expected.set(name, catalogue_default(catalogue_field(value, 3), 3));
            QVERIFY2(ALGS.find(key)->params_d.params == expected, key.c_str());
        }
    }

    void per_class_weights() {
        // The value "//" asks for one decimal field for each class, gathered in a group box, with
        // 1.00 as the start value. Two classes give "weights 1" and "weights 2".
        Second s(h.get());
        s.gen_params_window("EUCLIDEAN", ParamBlock{{"name", "E"}, {"weights", "//"}}, 2);
        auto* group = qobject_cast<QGroupBox*>(s.selections[0].second);
        QVERIFY(group);
        QCOMPARE(group->title(), QString("weights"));
        QStringList labels;
        for (const QLabel* l : group->findChildren<QLabel*>())
            labels << l->text();
        QCOMPARE(labels, QStringList({"weights 1", "weights 2"}));
        QStringList shown;
        for (const QDoubleSpinBox* b : group->findChildren<QDoubleSpinBox*>())
            shown << b->text();
        QCOMPARE(shown, QStringList({"1.00", "1.00"}));

        // No class on the Train display: an empty dialog without Submit.
        Second empty(h.get());
        empty.gen_params_window("EUCLIDEAN", ParamBlock{{"name", "E"}, {"weights", "//"}}, 0);
        QVERIFY(!empty.submit);
        QVERIFY(empty.selections.empty());
    }

    void submit_builds_the_parameter_set() {
        // The submitted set holds texts, just as the fields show them: "5" from a whole-number
        // field, "1.00" from a decimal one, and a list of three texts for the weights of three
        // classes.
        put_classes(*h, {"A", "B", "C"}, {});
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        const AlgBase* alg = ALGS.find("EUCLIDEAN");
        QCOMPARE(alg->params_d.name, std::string("EUCLIDEAN"));
        const ParamBlock expected{{"name", "EUCLIDEAN"},
                                  {"weights", std::vector<std::string>{"1.00", "1.00", "1.00"}}};
        QVERIFY(alg->params_d.params == expected);
        QCOMPARE(log(), QString::fromStdString(header_of("EUCLIDEAN")));

        QVERIFY(choose_algorithm(*h, "KNN"));
        QVERIFY(
            (ALGS.find("KNN")->params_d.params == ParamBlock{{"name", "KNN"}, {"neighbor", "5"}}));
        QVERIFY(choose_algorithm(*h, "SVM"));
        QVERIFY((ALGS.find("SVM")->params_d.params ==
                 ParamBlock{{"name", "SVM"}, {"c", "1.00"}, {"gamma", "1.00"}, {"kernel", "rbf"}}));
    }

    // The first half runs Train and then Evaluate with nothing chosen. Both lines land in one log,
    // and they differ: only Train's begins with "Status: " and ends with an empty line. The second
    // half has data and a chosen algorithm but no training, so Evaluate must refuse and leave the
    // trained flag false.
    void no_algorithm_and_not_trained() {
        run_train(*h);
        run_eval(*h);
        QCOMPARE(log(), QString("Status: No algorithm is currently selected.\n\n"
                                "No algorithm is currently selected.\n"));
        h->ui->process_desc->clear();
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays(),
                    two_clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "LDA"));
        run_eval(*h);
        QVERIFY(log().endsWith("\nAlgorithm is not trained. Please train before evaluating.\n"));
        QVERIFY(!probe().trained());
    }

    // A class that exists but holds no points counts as no data. In the second half the training
    // succeeds, so the refusal of Evaluate can come only from the empty Eval display and not from
    // a missing model.
    void empty_displays() {
        add_class(*h, "Class0");
        QVERIFY(choose_algorithm(*h, "LDA"));
        h->ui->process_desc->clear();
        run_train(*h);
        QCOMPARE(log(), QString("There's no training data to classify.\n"));
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays());
        h->ui->process_desc->clear();
        run_train(*h);
        QVERIFY(probe().trained());
        h->ui->process_desc->clear();
        run_eval(*h);
        QCOMPARE(log(), QString("There's no evaluation data to classify.\n"));
    }

    // The layout of a run, letter for letter: two strays of Class0 fall to Class1.
    void log_of_train_and_evaluate() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays(),
                    two_clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        run_train(*h);
        run_eval(*h);
        // The percentages in the matrix are shares of a row: 98 and 2 of Class0's 100 points. The
        // error rate above it is taken over both rows, (2 + 0) / 200 = 1.00%. Both displays hold
        // the same points, so training and evaluation expect the same matrix.
        const QStringList matrix = matrix_lines("Class0", "Class1",
                                                {"   Class0:    98 ( 98.00%)     2 (  2.00%)",
                                                 "   Class1:     0 (  0.00%)   100 (100.00%)"});
        QStringList expected{
            QString::fromStdString(header_of("EUCLIDEAN")),
            "-----------------------------------------------\nTraining (EUCLIDEAN):",
            "Training Error Rate = 1.00%"};
        expected << matrix << "\n"
                 << "-----------------------------------------------\nEvaluating (EUCLIDEAN):"
                 << "Evaluation Error Rate = 1.00%" << matrix << "\n";
        QCOMPARE(log(), joined(expected));
        // One item on each display: Evaluate must not add a second surface on top of the one a
        // display already shows.
        QCOMPARE(train()->canvas->contour_items().size(), std::size_t(1));
        QCOMPARE(eval()->canvas->contour_items().size(), std::size_t(1));
        QCOMPARE(train()->canvas->contour_items()[0]->alpha(), 0.4);
        QVERIFY(!probe().busy());
        QVERIFY(!QApplication::overrideCursor());

        // Without the confusion matrix: header, error rate and separator only.
        h->ui->menu_bar->set_confusion_matrix->trigger();
        h->ui->process_desc->clear();
        run_train(*h);
        QCOMPARE(log(),
                 joined({"-----------------------------------------------\nTraining (EUCLIDEAN):",
                         "Training Error Rate = 1.00%", "\n"}));
    }

    void long_names_and_empty_classes() {
        const std::string longname = "AVeryLongClassName20";
        // B is in the class list but has no points, and the long name has 20 characters, more than
        // a 16-wide column head and the 9-wide row names can take. It must be printed whole and
        // without padding, while A is still centred with 7 blanks before it and 8 after.
        put_classes(*h, {"A", "B", longname}, PatternPoints{{{-0.5}, {-0.5}}, {}, {{0.5}, {0.5}}});
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        h->ui->process_desc->clear();
        run_train(*h);
        // B holds no point: two labels, rows named A and the long name.
        QCOMPARE(probe().model()->ml_train->num_of_classes, 2);
        const QStringList lines = log().split('\n');
        QCOMPARE(lines[4],
                 QString("  Ref/Hyp:       A        " + QString::fromStdString(longname)));
        QCOMPARE(lines[5], QString("        A:     1 (100.00%)     0 (  0.00%)"));
        QCOMPARE(lines[6], QString::fromStdString(longname + ":     0 (  0.00%)     1 (100.00%)"));
    }

    void class_mismatch() {
        // Class2 gets no training points, because the cluster set fills just the first two names,
        // but it has one point on the Eval display. The model thus knows two classes and the
        // evaluation data three.
        put_classes(*h, {"Class0", "Class1", "Class2"}, two_clusters_with_strays(),
                    PatternPoints{{{-0.5}, {-0.5}}, {{0.5}, {0.5}}, {{0.1}, {0.1}}});
        QVERIFY(choose_algorithm(*h, "LDA"));
        run_train(*h);
        QVERIFY(probe().trained());
        h->ui->process_desc->clear();
        run_eval(*h);
        QCOMPARE(log(), QString("Eval and Training data classes do not match\n"));
        // Still empty, which shows that the evaluation stopped at the comparison of the classes,
        // before predicting anything.
        QVERIFY(probe().model()->eval_labels.empty());
    }

    void normalize_applies_from_the_next_choice() {
        // The rows come out as (3, 4), (-3, -4), (-1, 0) and (0, 0). Normalizing divides a row by
        // its length, so the first becomes (3 / 5, 4 / 5) = (0.6, 0.8). The origin has length 0
        // and must be left alone, since dividing it would give NaN.
        put_classes(*h, {"A", "B"}, PatternPoints{{{3, -3}, {4, -4}}, {{-1, 0}, {0, 0}}});
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        h->ui->menu_bar->set_normalize_menu->trigger();
        QVERIFY(log().endsWith("Select Normalize Data"));
        run_train(*h);
        QCOMPARE(probe().model()->ml_train->data(0, 0), 3.0);  // still raw
        // The option is taken up when an algorithm is chosen, not when it is trained, so the same
        // algorithm has to be chosen again before the training data changes.
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        run_train(*h);
        const Eigen::MatrixXd& d = probe().model()->ml_train->data;
        QVERIFY(std::abs(d(0, 0) - 0.6) < 1e-12 && std::abs(d(0, 1) - 0.8) < 1e-12);
        QCOMPARE(d(3, 0), 0.0);  // the origin stays where it is
    }

    void every_algorithm_trains_and_evaluates() {
        // Seeding again here makes the points independent of how many patterns earlier tests have
        // drawn.
        reseed_pattern_engine(11);
        put_classes(*h, {"Class0", "Class1"}, two_gaussian(300), two_gaussian(300));
        for (const auto& [key, item] : h->ui->menu_bar->WIDGET_KEYS) {
            // Cleared before the choice, so that the algorithm's header is part of the text. The
            // block is then 22 lines: 4 of header, 9 for the training with its matrix and two
            // blank lines, and 9 for the evaluation. The fixed line numbers below depend on this.
            h->ui->process_desc->clear();
            QVERIFY(choose_algorithm(*h, key));
            run_train(*h);
            run_eval(*h);
            const QStringList lines = log().split('\n');
            const QString name = QString::fromStdString(key);
            QVERIFY2(lines.size() == 22, qPrintable(log()));
            QCOMPARE(lines[4], BREAK2);
            QCOMPARE(lines[5], "Training (" + name + "):");
            QVERIFY(QRegularExpression("^Training Error Rate = \\d+\\.\\d\\d%$")
                        .match(lines[6])
                        .hasMatch());
            QCOMPARE(lines[7], QString("Confusion Matrix:"));
            QCOMPARE(lines[8], QString("  Ref/Hyp:     Class0          Class1     "));
            QVERIFY(QRegularExpression("^   Class0: {1,5}\\d+ \\( *\\d+\\.\\d\\d%\\) {1,5}\\d+ \\( "
                                       "*\\d+\\.\\d\\d%\\)$")
                        .match(lines[9])
                        .hasMatch());
            QCOMPARE(lines[13], BREAK2);
            QCOMPARE(lines[14], "Evaluating (" + name + "):");
            QVERIFY(lines[15].startsWith("Evaluation Error Rate = "));
            // The two Gaussians hardly overlap: every classifier gets them, and a clustering
            // finds them too, though it may number its clusters the other way round.
            const double rate = lines[15].mid(24, lines[15].size() - 25).toDouble();
            QVERIFY2(rate < 2.0 || rate > 98.0, qPrintable(name + " " + lines[15]));
            QCOMPARE(train()->canvas->contour_items().size(), std::size_t(1));
            QCOMPARE(eval()->canvas->contour_items().size(), std::size_t(1));
            QVERIFY2(!probe().error(), qPrintable(name));
        }
    }

    // The box column is the start of the expected error text. The trained column says whether the
    // failure comes after the training stage: a model that cannot be predicted with, plotted or
    // scored still counts as trained.
    void failing_stages_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("trained");
        QTest::newRow("train") << "train"
                               << "Failed to train model due to exception:\n"
                               << false;
        QTest::newRow("train without model") << "train_absent"
                                             << "Failed to train model due to exception:\n"
                                             << false;
        QTest::newRow("predict") << "predict"
                                 << "Failed to predict dataset due to exception:\n"
                                 << true;
        // The singular-matrix box only where the failure is one: the algorithm says so, or
        // (as the toolkit's own classifiers do) gives no labels for the grid. Anything else
        // says what happened.
        QTest::newRow("surface, numeric")
            << "grid_value"
            << "Unable to perform FAILTEST with a singular covariance matrix" << true;
        QTest::newRow("surface, no labels")
            << "grid_absent"
            << "Unable to perform FAILTEST with a singular covariance matrix" << true;
        const QString plot = "Failed to plot decisions surface due to exception:\n";
        QTest::newRow("surface, labels")
            << "grid_text"
            << plot + "Stage: decision surface (FAILTEST)\nstd::invalid_argument: " << true;
        QTest::newRow("surface, too few labels") << "grid_short" << plot << true;
        QTest::newRow("surface, its own invalid argument") << "grid_invalid" << plot << true;
        QTest::newRow("surface, other") << "grid_runtime" << plot << true;
        QTest::newRow("errors") << "out_of_range"
                                << "Failed to calculate errors due to exception:\n"
                                << true;
    }
    void failing_stages() {
        QFETCH(QString, mode);
        QFETCH(QString, box);
        QFETCH(bool, trained);
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays(),
                    two_clusters_with_strays());
        choose_failtest(mode.toStdString());
        h->ui->process_desc->clear();
        run_train(*h);
        QVERIFY(probe().error());
        QVERIFY2(error_box_text(*h).startsWith(box), qPrintable(error_box_text(*h)));
        QCOMPARE(probe().error()->text(), QString("Error:"));
        // Texts that end in a newline are only the heading of a longer report, which must go on to
        // name the stage. The singular-matrix text is complete in itself and names none.
        if (box.endsWith('\n')) QVERIFY(error_box_text(*h).contains("Stage: "));
        QCOMPARE(probe().trained(), trained);
        QVERIFY(log().startsWith(BREAK2 + QString("\nTraining (FAILTEST):")));
        QVERIFY(log().endsWith("\n\n"));  // the separator closes the run
        QVERIFY(!probe().busy());
        QVERIFY(!QApplication::overrideCursor());
        if (mode == "out_of_range")  // the error rate was logged before printing failed
            QVERIFY(log().endsWith("Training Error Rate = 100.00%\n\n"));
        if (mode.startsWith("grid")) QVERIFY(train()->canvas->contour_items().empty());
        // What happened, in the algorithm's or the window's own words.
        const char* says = mode == "grid_text"      ? "a predicted label is not a number (x)"
                           : mode == "grid_short"   ? "1 labels for 1000 grid points"
                           : mode == "grid_invalid" ? "the grid is finer than this algorithm"
                                                    : "";
        QVERIFY2(error_box_text(*h).contains(says), qPrintable(error_box_text(*h)));
        // The second half needs a model: without one Evaluate would be refused before it reached
        // the failing stage.
        if (!trained) return;
        // Evaluate fails the same way.
        probe().error()->close();
        QTest::qWait(0);
        h->ui->process_desc->clear();
        run_eval(*h);
        QVERIFY(probe().error());
        QVERIFY(error_box_text(*h).startsWith(box));
        QVERIFY(log().startsWith(BREAK2 + QString("\nEvaluating (FAILTEST):")));
    }

    // A custom algorithm's labels of 1e17 and 1e17 + 16, which a unit step cannot tell apart:
    // the regions are drawn from the labels' positions, one band each, and the run ends.
    void labels_far_beyond_the_classes_draw_their_regions() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays());
        // Only Train runs here, so the Train display alone gets a surface. The two points tested
        // below lie on either side of x = 0, where predict switches from one label to the other.
        choose_failtest("huge_labels");
        run_train(*h);
        QVERIFY2(!probe().error(), qPrintable(error_box_text(*h)));
        const auto contours = train()->canvas->contour_items();
        QCOMPARE(contours.size(), std::size_t(1));
        const auto& bands = contours.front()->bands();
        QCOMPARE(bands.size(), std::size_t(2));
        // The lower label left of x = 0, the higher right of it, in colours of their own.
        QVERIFY(bands[0].path.contains(QPointF(-0.5, 0.2)));
        QVERIFY(bands[1].path.contains(QPointF(0.5, 0.2)));
        QVERIFY(bands[0].color != bands[1].color);
    }

    // k-means of more rows than its silhouette scores exactly: Esc while the sample is scored
    // ends the run at once; a run to its end says in the log that the score is a sample's.
    void kmeans_of_many_rows_scores_a_sample() {
        PatternPoints many(2);
        std::mt19937 gen(8);
        std::normal_distribution<double> noise(0.0, 0.15);
        // Half of the limit plus 200 in each class, so both together exceed the limit by 400 rows.
        // With the limit of 20000 that the log line below names, this makes 10200 per class and
        // 20400 rows, just enough to switch from the exact score to the sampled one.
        const std::size_t per_class = (SILHOUETTE_EXACT_ROWS + 400) / 2;
        for (std::size_t i = 0; i < per_class; ++i)
            for (std::size_t k = 0; k < 2; ++k) {
                many[k].x.push_back((k ? 0.5 : -0.5) + noise(gen));
                many[k].y.push_back((k ? 0.5 : -0.5) + noise(gen));
            }
        put_classes(*h, {"Class0", "Class1"}, many);
        QVERIFY(choose_algorithm(*h, "KMEANS"));
        const QString before = log();
        // The key press goes to the window, which must be active before the run starts; otherwise
        // time would be lost waiting for it while the silhouette is being scored.
        h->ui->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h->ui.get()));
        menus()->train_menu->trigger();
        // The silhouette reports the sample's rows scored, with no unit (k-means' attempts
        // and the surface's grid points have theirs).
        QVERIFY(QTest::qWaitFor(
            [&] {
                // There is no control object until the run has one, so the wait has to accept
                // null. The report must also show some rows done, which proves that Esc arrives in
                // the middle of the scoring and not before it.
                const RunControl* control = probe().run_control();
                if (!control) return false;
                const Progress p = control->report();
                return p.unit.empty() && p.total > 1000 && p.done > 0;
            },
            60000));
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(h->ui.get(), Qt::Key_Escape);
        QVERIFY(wait_for_run(*h));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log(), before + "\nTraining cancelled");

        h->ui->process_desc->clear();
        run_train(*h);
        // The score shown is the silhouette of the sample under the model's own clusters.
        const ZARN_MLToolData& data = *probe().model()->ml_train;
        const auto predicted = probe().algo()->predict(data);
        QVERIFY(predicted);
        std::vector<int> clusters;
        for (const Label& l : predicted->labels)
            clusters.push_back(static_cast<int>(std::get<std::int64_t>(l)));
        // Works out the score again from the trained model's own predictions. The sample is drawn
        // with a fixed seed, so the same rows are picked as during the training and the formatted
        // number can be compared exactly.
        const SampledScore sample = sampled_silhouette_score(data.data, clusters);
        QVERIFY(sample.rows <= SILHOUETTE_EXACT_ROWS && sample.rows > SILHOUETTE_EXACT_ROWS / 2);
        const QStringList lines = log().split('\n');
        QCOMPARE(lines[1], QString("Training (KMEANS):"));
        QCOMPARE(lines[2], QString::fromStdString(
                               "Training score: " + format_number(sample.score) +
                               " (silhouette of a stratified sample of about 20000 of the 20400 "
                               "rows, drawn with a fixed seed)"));
        QVERIFY(lines[3].startsWith("Training Error Rate = "));
    }

    void a_run_keeps_the_window_live_and_refuses_what_would_change_it() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays());
        choose_failtest("hold");
        // Cleared before Train is triggered; otherwise the training could pass the waiting loop
        // before the test had looked at anything.
        FAILTEST::release = false;
        menus()->train_menu->trigger();
        QVERIFY(probe().busy());
        QTRY_VERIFY(FAILTEST::holding);
        // Greyed while it runs; View and About stay.
        for (QAction* a : {menus()->train_menu, menus()->eval_menu, menus()->reset_menu,
                           menus()->load_train_menu, menus()->load_model_menu,
                           menus()->add_class_menu, menus()->clear_all_menu})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        QVERIFY(!menus()->algo_menu->isEnabled() && !menus()->demo_menu->isEnabled());
        QVERIFY(menus()->about_menu->isEnabled() && menus()->set_confusion_matrix->isEnabled());
        // A second Train, here without the menu, is refused in the status bar.
        const QString before = log();
        // Called directly, because the greyed menu entry would ignore a trigger. This shows that
        // the refusal does not rest on the menu alone.
        h->train_complete();
        QCOMPARE(h->ui->notice->text(),
                 QString("A run is in progress: wait for it or cancel it (Esc)"));
        QCOMPARE(log(), before);
        // The mouse draws nothing meanwhile.
        h->ui->menu_bar->class_group->actions().front()->trigger();
        const std::size_t points = entry(train(), "Class0")->x.size();
        click(train(), -0.2, 0.3);
        QCOMPARE(entry(train(), "Class0")->x.size(), points);
        // After a moment the stage, a busy bar and Cancel show in the status bar.
        QTRY_VERIFY(probe().progress() && probe().progress()->isVisible());
        QTRY_COMPARE(probe().progress()->text->text(), QString("Training (FAILTEST): train ..."));
        QVERIFY(probe().progress()->cancel->isEnabled());
        QDir().mkpath(QStringLiteral(ZARN_BUILD_DIR "/screenshots"));
        QVERIFY(h->ui->grab().save(QStringLiteral(ZARN_BUILD_DIR "/screenshots/window_run.png")));

        FAILTEST::release = true;
        QVERIFY(wait_for_run(*h));
        QVERIFY(menus()->train_menu->isEnabled() && menus()->algo_menu->isEnabled());
        QVERIFY(!probe().progress()->isVisible());
        QVERIFY(QRegularExpression("^FAILTEST trained in \\d+ ms$")
                    .match(h->ui->notice->text())
                    .hasMatch());
        QVERIFY(log().contains("Training (FAILTEST):"));
        QCOMPARE(train()->canvas->contour_items().size(), std::size_t(1));
    }

    void cancel_leaves_model_displays_and_log_as_they_were() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays(),
                    two_clusters_with_strays());
        choose_failtest("");
        run_train(*h);
        run_eval(*h);
        // A copy, not a reference, so that it can still be compared after the cancelled run.
        const ModelRecord model = ALGS.find("FAILTEST")->model_d;
        const auto bands = [](const PlotDisplay* d) {
            const auto items = d->canvas->contour_items();
            // Anything but exactly one surface counts as 0 bands, so a missing or doubled surface
            // fails the comparison too.
            return items.size() == 1 ? items.front()->bands().size() : 0;
        };
        const std::size_t train_bands = bands(train()), eval_bands = bands(eval());
        QVERIFY(train_bands > 0 && eval_bands > 0);

        choose_failtest("hold");
        FAILTEST::release = false;
        // Taken after the choice, whose header is already in the log, so the only text the
        // cancelled run may add is the line that says so.
        const QString before = log();
        menus()->train_menu->trigger();
        QTRY_VERIFY(FAILTEST::holding);
        QTRY_VERIFY(probe().progress()->isVisible());
        h->ui->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h->ui.get()));
        QTest::keyClick(h->ui.get(), Qt::Key_Escape);  // Esc, like the Cancel button
        const bool stopped = wait_for_run(*h, 10000);
        FAILTEST::release = true;  // lets a run that did not stop end the test
        QVERIFY(stopped);
        QCOMPARE(log(), before + "\nTraining cancelled");
        QVERIFY(ALGS.find("FAILTEST")->model_d == model);
        QCOMPARE(bands(train()), train_bands);
        QCOMPARE(bands(eval()), eval_bands);
        QVERIFY(!probe().error());
        QVERIFY(probe().trained());
    }

    // A real training, cancelled once it has shown progress of its own (epochs, trees). Its
    // second settings make it last many seconds, far longer than the test waits to cancel.
    void cancel_of_a_real_training_data() {
        using Values = QVariantMap;
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<Values>("quick");
        QTest::addColumn<Values>("slow");
        QTest::addColumn<bool>("escape");
        // What the status bar says meanwhile: the network's end is only a bound (a busy bar),
        // the forest's is known (a filled bar).
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("bounded");
        // Yin-Yang keeps the network learning for long: no early end by convergence. The
        // overlapping classes grow deep trees of many leaves.
        QTest::newRow("MLP, Esc")
            << "MLP" << int(PatternId::YinYang) << Values{{"hidden_size", 5}, {"max_iter", 3}}
            << Values{{"hidden_size", 1000}, {"max_iter", 10000}} << true
            << QString::fromUtf8(
                   "^Training \\(MLP\\): train \u00b7 (epoch|iteration) (\\d+) "
                   "\u00b7 loss \\d+\\.\\d{3} \\(stops when it converges, at "
                   "most 10000\\)$")
            << true;
        // The quick settings give the model that must survive, 3 trees; the slow ones ask for 500
        // deep trees, so the run is still going when the test cancels it. This row uses the button
        // and the MLP row uses Esc, so both ways of cancelling are covered.
        QTest::newRow("RNF, Cancel button")
            << "RNF" << int(PatternId::OverlapGaussian)
            << Values{{"estimator", 3}, {"max_depth", 4}}
            << Values{{"estimator", 500}, {"max_depth", 50}} << false
            << QString::fromUtf8("^Training \\(RNF\\): train \u00b7 tree (\\d+) of 500$") << false;
    }
    void cancel_of_a_real_training() {
        using Values = QVariantMap;
        QFETCH(QString, key);
        QFETCH(int, pattern);
        QFETCH(Values, quick);
        QFETCH(Values, slow);
        QFETCH(bool, escape);
        QFETCH(QString, says);
        QFETCH(bool, bounded);
        // Makes a set of the row's pattern with the given number of points per class. Training
        // gets 10000 per class to make the slow settings slow, while the Eval display needs just
        // enough for a surface and an error rate.
        const auto points = [pattern](double per_class) {
            PatternInput input;
            input.npts = per_class;
            input.params = {per_class, per_class};
            return generate_pattern(static_cast<PatternId>(pattern), input, {});
        };
        put_classes(*h, {"Class0", "Class1"}, points(10000), points(300));
        QVERIFY(choose_with(key.toStdString(), quick));
        run_train(*h);
        run_eval(*h);
        QVERIFY2(!probe().error(), qPrintable(error_box_text(*h)));
        const ModelRecord model = ALGS.find(key.toStdString())->model_d;
        // Holding this pointer keeps the earlier model alive. The comparison after the cancel then
        // proves that the result still refers to the same object, as no new one can take its
        // address meanwhile.
        const std::shared_ptr<const Alg> kept = probe().results().at(TRAIN).model;
        const QImage train_before = picture(train()), eval_before = picture(eval());

        QVERIFY(choose_with(key.toStdString(), slow));
        const QString before = log();
        menus()->train_menu->trigger();
        const QRegularExpression shown(says);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const RunProgress* p = probe().progress();
                if (!p || !p->bar->isVisible()) return false;
                // The count is the last group in both patterns: the second for MLP, after "epoch"
                // or "iteration", and the only one for RNF. Taking the last captured group
                // therefore suits both. A text that does not match yet gives 0, and the wait goes
                // on.
                const auto m = shown.match(p->text->text());
                const int done = m.hasMatch() ? m.captured(m.lastCapturedIndex()).toInt() : 0;
                // The bar agrees with the text: busy where the end is a bound, else done of
                // the total.
                return done > 0 && (bounded ? p->bar->maximum() == 0
                                            : p->bar->maximum() == 500 && p->bar->value() == done);
            },
            60000));
        QDir().mkpath(QStringLiteral(ZARN_BUILD_DIR "/screenshots"));
        QVERIFY(h->ui->grab().save(QStringLiteral(ZARN_BUILD_DIR "/screenshots/window_progress_") +
                                   key.toLower() + QStringLiteral(".png")));
        if (escape) {
            h->ui->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(h->ui.get()));
            QTest::keyClick(h->ui.get(), Qt::Key_Escape);
        } else {
            probe().progress()->cancel->click();
        }
        QVERIFY(wait_for_run(*h));
        QCOMPARE(log(), before + "\nTraining cancelled");
        QVERIFY(ALGS.find(key.toStdString())->model_d == model);
        QVERIFY(probe().results().at(TRAIN).model == kept);
        QVERIFY(probe().trained());
        QVERIFY(!probe().error());
        QCOMPARE(picture(train()), train_before);
        QCOMPARE(picture(eval()), eval_before);
    }

    // What a report says: the unit and count, "of" the total only where it is the end, the
    // note, and a bound as a bound; a note longer than its room is cut, not overrun.
    void progress_text_says_only_what_is_known() {
        const std::string long_note(100, 'n');
        // Each case pairs a report with its text. A total of 0 means that none is known, so
        // bounded(3, 0, "iteration") gives just "iteration 3", without the remark on the bound.
        // The long note must come out as NOTE_SIZE - 1 characters.
        const struct {
            Progress report;
            QString says;
        } cases[] = {
            {Progress::known(12, 100, "tree"), "tree 12 of 100"},
            {Progress::bounded(44, 10000, "epoch", "loss 0.231"),
             QString::fromUtf8("epoch 44 \u00b7 loss 0.231 (stops when it converges, at most "
                               "10000)")},
            {Progress::bounded(3, 0, "iteration"), "iteration 3"},
            {Progress::known(5, 0, {}), ""},
            {Progress::bounded(1, 9, "epoch", long_note),
             QString::fromUtf8("epoch 1 \u00b7 ") +
                 QString(int(Progress::NOTE_SIZE) - 1, QLatin1Char('n')) +
                 " (stops when it converges, at most 9)"},
        };
        for (const auto& c : cases)
            QCOMPARE(progress_text(c.report), c.says);
        // The control hands the report over whole, done held to the total.
        RunControl control;
        // 7 done of 5 is brought down to 5 of 5, so the text and the bar never pass the end.
        control.set_progress(Progress::known(7, 5, "tree"));
        QCOMPARE(control.report().done, std::size_t(5));
        QCOMPARE(progress_text(control.report()), QString("tree 5 of 5"));
    }

    void quitting_during_a_run_cancels_it_and_exits_with_zero() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays());
        choose_failtest("hold");
        FAILTEST::release = false;
        menus()->train_menu->trigger();
        QTRY_VERIFY(FAILTEST::holding);
        // What the program does: Quit ends the event loop, then the controller goes.
        QTimer::singleShot(0, menus()->quit, &QAction::trigger);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QApplication::exec(), 0);
        // The training is still waiting with release false, so the controller can go away only by
        // cancelling it and waiting for it to leave. If it waited without cancelling, this line
        // would not return.
        h.reset();
        QVERIFY(!FAILTEST::holding);
        QVERIFY(clock.elapsed() < 5000);
    }

    // Live Training: switching it on trains at once, every edit trains again on the worker
    // (the Eval display follows its evaluation), the status bar says what the log would.
    void live_training_follows_the_edits_without_a_log_block() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays(),
                    two_clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        run_train(*h);
        run_eval(*h);
        h->ui->process_desc->clear();
        // Builds the expected status text from the points on the displays at the moment of the
        // call. QTRY_VERIFY2 calls it anew at each attempt, so after an edit it asks for the error
        // of the edited data without any number being passed in.
        const auto says = [this] {
            return QString("^Live: EUCLIDEAN, training error %1%, eval error %2% \\(\\d+ ms\\)$")
                .arg(QString::fromStdString(format_fixed(nearest_mean_error(train(), train()), 2)),
                     QString::fromStdString(format_fixed(nearest_mean_error(train(), eval()), 2)));
        };
        const auto shows = [this](const QString& pattern) {
            return QRegularExpression(pattern).match(h->ui->notice->text()).hasMatch();
        };
        menus()->live_training_menu->trigger();
        QTRY_VERIFY2(shows(says()), qPrintable(h->ui->notice->text()));
        QVERIFY(h->ui->notice->text().startsWith("Live: EUCLIDEAN, training error 1.00%"));

        // A Class1 point inside Class0's cluster: one more mistake, on the Train display and
        // in the model the Eval display shows.
        class_action(*h, "Class1")->trigger();
        // The new point lies deep inside Class0's cluster, so the nearest mean puts it in the
        // wrong class: with the two strays that makes 3 of 201 points, or 1.49%. Undo brings back
        // 2 of 200.
        click(train(), -0.5, -0.45);
        QTRY_VERIFY2(shows(says()), qPrintable(h->ui->notice->text()));
        QVERIFY(h->ui->notice->text().startsWith("Live: EUCLIDEAN, training error 1.49%"));
        QCOMPARE(probe().results()[TRAIN].data.data.rows(), Eigen::Index(201));
        QVERIFY(train()->result_shown && eval()->result_shown);
        // Compares the contents of the two model records: the Eval display must have been
        // evaluated with the model of the latest live training, not with the one from the earlier
        // Evaluate.
        QVERIFY(probe().results()[EVAL].model->alg_d->model_d ==
                probe().results()[TRAIN].model->alg_d->model_d);
        // Undo is an edit too.
        menus()->undo_menu->trigger();
        QTRY_VERIFY(h->ui->notice->text().startsWith("Live: EUCLIDEAN, training error 1.00%"));
        // The live run must be over before the log is checked, and before Evaluate is started
        // below.
        QTRY_VERIFY(!probe().live_running());
        QCOMPARE(log(), QString());
        // The model in use is the live one: Evaluate logs its error.
        run_eval(*h);
        QVERIFY(log().contains(
            QString::fromStdString(error_rate_text(EVAL, nearest_mean_error(train(), eval())))));
    }

    // A burst of edits cancels the training running and ends in one on the final data: the
    // surface a Train of that data paints.
    void a_burst_of_edits_ends_in_one_training_of_the_final_points() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "KNN"));
        menus()->live_training_menu->trigger();
        QTRY_VERIFY(train()->result_shown && !probe().live_running());
        // Taken after the training that switching on sets off has ended, so the difference below
        // counts just the trainings caused by the clicks.
        const int before = probe().live_started();
        class_action(*h, "Class1")->trigger();
        for (int i = 0; i < 20; ++i)
            click(train(), -0.8 + 0.03 * i, -0.3);
        QTRY_VERIFY(!probe().live_running());
        // Twenty clicks may start two trainings at most: one that the following clicks cancel and
        // one on the final points. The 220 rows, 200 and the 20 clicked, show that the last one
        // saw them all.
        QVERIFY2(probe().live_started() - before <= 2,
                 qPrintable(QString::number(probe().live_started() - before)));
        QCOMPARE(probe().results()[TRAIN].data.data.rows(), Eigen::Index(220));
        // A copy, since the Train below replaces the result. Live training is then switched off,
        // so that the second surface comes from the ordinary command. Both train on the same
        // points and must agree in every grid value exactly.
        const Eigen::MatrixXd live_surface = probe().results()[TRAIN].regions.z;
        menus()->live_training_menu->trigger();  // off
        run_train(*h);
        QVERIFY(probe().results()[TRAIN].regions.z == live_surface);
    }

    // A live training slower than a second switches live training off and says so; the
    // training is cancelled and shows nothing.
    void a_slow_live_training_switches_itself_off() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays());
        choose_failtest("hold");
        // Must come before the switch, because switching live training on starts a training at
        // once.
        FAILTEST::release = false;
        menus()->live_training_menu->trigger();
        QTRY_VERIFY(FAILTEST::holding);
        QTRY_VERIFY_WITH_TIMEOUT(!menus()->live_training_menu->isChecked(), 5000);
        QCOMPARE(h->ui->notice->text(),
                 QString("Live training switched off: FAILTEST took longer than 1 s"));
        QTRY_VERIFY(!probe().live_running());
        // release is still false here, so a training that has left the loop was cancelled and did
        // not finish.
        QVERIFY(!FAILTEST::holding && !train()->result_shown);
        // Edits no longer train.
        const int started = probe().live_started();
        class_action(*h, "Class0")->trigger();
        click(train(), 0.2, 0.2);
        QCOMPARE(probe().live_started(), started);
    }

    // Whether a model has been trained is remembered for the window and not for each algorithm.
    // Choosing EUCLIDEAN after training LDA keeps the flag, so Evaluate starts under the new name
    // instead of being refused. Only the heading it logs is checked, not the error rate.
    void selecting_keeps_trained_and_evaluates_the_new_algorithm() {
        put_classes(*h, {"Class0", "Class1"}, two_clusters_with_strays(),
                    two_clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "LDA"));
        run_train(*h);
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        QVERIFY(probe().trained());
        h->ui->process_desc->clear();
        run_eval(*h);
        QVERIFY(log().startsWith(BREAK2 + QString("\nEvaluating (EUCLIDEAN):")));
    }
};

ZARN_GUI_TEST_MAIN(AlgorithmsTest)
#include "test_gui_algorithms.moc"
