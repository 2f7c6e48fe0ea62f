// The views of a result: the confidence surface, marked errors, the pointer's read-out,
// Compare All, and that with every view off the displays look as they always did. Pictures
// of each view go to build/screenshots.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <thread>

#include "algo_test_support.h"
#include "demo/zarn_views.h"
#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_compare.h"
#include "gui/zarn_gui_experiment.h"
#include "gui/zarn_gui_experiment_dialog.h"
#include "gui/zarn_gui_replay.h"
#include "gui_test_main.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Trains at every level but 3, where it throws; while `hold` is set, its training waits at
// cancellation points. It predicts class 0 left of x = 0, class 1 right of it.
class STEPWISE : public AlgClone<STEPWISE> {
  public:
    STEPWISE() : AlgClone<STEPWISE>("STEPWISE", Value::map()) {}
    inline static std::atomic<bool> hold{false};
    // What it says it estimated (set by a test before it trains).
    inline static Value description;
    Value describe(const ModelRecord*) const override { return description; }
    std::optional<TrainResult> train(const MLToolData&, bool, const std::string&) override {
        const ParamValue* level = param("level");
        if (level && param_text(*level) == "3") throw std::runtime_error("level 3 is out of order");
        while (hold) {
            cancellation_point();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        model_d.model = Value::map({{"trained", std::string("yes")}});
        return TrainResult{model_d, 1.0};
    }
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord*) override {
        PredictResult out;
        for (Eigen::Index r = 0; r < data.data.rows(); ++r)
            out.labels.emplace_back(std::int64_t{data.data(r, 0) < 0 ? 0 : 1});
        return out;
    }
};

// Always fails to train, saying why: a row of Compare All that must show its error.
class BROKEN : public AlgClone<BROKEN> {
  public:
    BROKEN() : AlgClone<BROKEN>("BROKEN", Value::map()) {}
    std::optional<TrainResult> train(const MLToolData&, bool, const std::string&) override {
        throw std::runtime_error("this one never trains");
    }
    std::optional<PredictResult> predict(const MLToolData&, const ModelRecord*) override {
        return std::nullopt;
    }
};

// Two equal round Gaussians about (-0.5, 0.5) and (0.5, -0.5): the boundary of any sound
// classifier is the line y = x.
PatternPoints equal_gaussians(double per_class) {
    return generate_gaussian_pattern(PatternId::TwoGaussian, per_class, {}, {});
}

// Class0: 48 points around (-0.5, -0.5) and 2 strays at (0.45, 0.45) and (0.55, 0.5); Class1
// 50 points around (0.5, 0.5). The nearest-mean rule gets exactly the strays wrong.
PatternPoints clusters_with_strays() {
    PatternPoints p(2);
    for (int i = 0; i < 50; ++i) {
        const double a = 0.1257 * i, r = 0.03 + 0.002 * i;
        const bool stray = i >= 48;
        p[0].x.push_back(stray ? (i == 48 ? 0.45 : 0.55) : -0.5 + r * std::cos(a));
        p[0].y.push_back(stray ? (i == 48 ? 0.45 : 0.5) : -0.5 + r * std::sin(a));
        p[1].x.push_back(0.5 + r * std::cos(a + 1));
        p[1].y.push_back(0.5 + r * std::sin(a + 1));
    }
    return p;
}

// Yin-Yang with n points a class: two classes that share a disc, which k-means parts in
// several iterations.
PatternPoints yin_yang(double n) {
    const std::array<double, 2> counts{n, n};
    return generate_yin_yang(counts, AxisLimits{});
}

// What the display shows once its deferred redraw has run.
QImage picture(PlotDisplay* d) {
    d->canvas->replot();
    return d->grab().toImage();
}

QString shots() {
    const QString dir = QStringLiteral(ZARN_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

class ViewsTest : public WindowFixture {
    Q_OBJECT

    // The class and the confidence the kept Train result gives at a point.
    std::pair<std::int64_t, double> predict_at(double x, double y) {
        const DisplayResult& r = probe().results().at(TRAIN);
        Alg copy(*r.model);
        const auto out =
            copy.predict(MLToolData::from_zarn({(Eigen::MatrixXd(1, 2) << x, y).finished()}));
        if (!out) return {-1, std::nan("")};
        const auto c = confidence_of(out->posteriors, posterior_kind(copy));
        return {std::get<std::int64_t>(out->labels.front()), c ? (*c)(0) : std::nan("")};
    }
    double confidence_at(double x, double y) { return predict_at(x, y).second; }

    // Where the predicted class changes on the way from (-0.5, 0.5) to (0.5, -0.5), the
    // model's own boundary between the two classes.
    double confidence_on_the_boundary() {
        double a = 0.0, b = 1.0;
        const std::int64_t first = predict_at(-0.5, 0.5).first;
        for (int i = 0; i < 50; ++i) {
            const double m = (a + b) / 2;
            (predict_at(-0.5 + m, 0.5 - m).first == first ? a : b) = m;
        }
        return confidence_at(-0.5 + a, 0.5 - a);
    }

    // The experiment windows open now.
    static std::set<ExperimentWindow*> experiment_windows() {
        std::set<ExperimentWindow*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<ExperimentWindow*>(w)) out.insert(e);
        return out;
    }

    // Process > Experiment..., the dialog set by `choose`, then Run: the run started.
    void start_experiment(const std::function<void(ExperimentDialog&)>& choose) {
        menus()->experiment_menu->trigger();
        auto* dialog = h->ui->findChild<ExperimentDialog*>();
        QVERIFY(dialog);
        choose(*dialog);
        dialog->run->click();
        QVERIFY(!dialog->problem->isVisible());
    }

    // ... and the window it opened once it has run.
    ExperimentWindow* experiment_window(const std::function<void(ExperimentDialog&)>& choose) {
        const auto before = experiment_windows();
        start_experiment(choose);
        if (!wait_for_run(*h, 300000)) return nullptr;
        for (ExperimentWindow* w : experiment_windows())
            if (!before.contains(w)) return w;
        return nullptr;
    }

    // The varied parameter (or the size), its range and steps, and k-fold cross-validation
    // (0: the Eval points).
    static void choose(ExperimentDialog& d, const QString& vary, double from, double to, int steps,
                       bool logarithmic, int folds) {
        d.vary->setCurrentIndex(d.vary->findText(vary));
        d.from->setValue(from);
        d.to->setValue(to);
        d.steps->setValue(steps);
        d.scale->setCurrentIndex(logarithmic ? 1 : 0);
        d.measured->setCurrentIndex(folds == 0 ? 0 : d.measured->count() - 1);
        if (folds > 0) d.folds->setValue(folds);
    }

    // STEPWISE in the Algorithms menu with a whole-number parameter level = 1..5, chosen.
    void choose_stepwise() {
        auto* item = new QAction(QStringLiteral("Stepwise (STEPWISE)"), menus());
        QVariantMap data;
        data.insert(QString::fromLatin1(ALGO_DATA_KEY), QStringLiteral("STEPWISE"));
        data.insert(
            QString::fromLatin1(ALGO_DATA_PARAMS),
            QVariant::fromValue(ParamBlock{{"name", "Stepwise (STEPWISE)"},
                                           {"level", std::vector<std::string>{"1", "5", "1"}}}));
        item->setData(data);
        item->setCheckable(true);
        menus()->algo_group->addAction(item);
        menus()->algo_menu->addAction(item);
        menus()->WIDGET_KEYS.emplace_back("STEPWISE", item);
        QVERIFY(choose_algorithm(*h, "STEPWISE"));
    }

    void set_views(bool confidence, bool model, bool marks) {
        (confidence ? menus()->surface_confidence : menus()->surface_regions)->trigger();
        if (menus()->show_model->isChecked() != model) menus()->show_model->trigger();
        if (menus()->mark_errors->isChecked() != marks) menus()->mark_errors->trigger();
        QVERIFY(wait_for_run(*h));
    }

  private slots:
    void initTestCase() {
        WindowFixture::initTestCase();
        if (!ALGS.contains("BROKEN")) ALGS.add("BROKEN", std::make_unique<BROKEN>());
        if (!ALGS.contains("STEPWISE")) ALGS.add("STEPWISE", std::make_unique<STEPWISE>());
    }
    void init() {
        WindowFixture::init();
        reseed_pattern_engine(42);
        STEPWISE::hold = false;
        STEPWISE::description = Value();
    }

    void confidence_fades_on_the_boundary_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("own: QDA") << "QDA";
        QTest::newRow("library: NB") << "NB";
        QTest::newRow("distances: EUCLIDEAN") << "EUCLIDEAN";
    }
    void confidence_fades_on_the_boundary() {
        QFETCH(QString, key);
        put_classes(*h, {"Class0", "Class1"}, equal_gaussians(2000));
        set_views(true, false, false);
        QVERIFY(choose_algorithm(*h, key.toStdString()));
        run_train(*h);
        QVERIFY2(!probe().error(), qPrintable(error_box_text(*h)));
        QCOMPARE(train()->canvas->image_items().size(), std::size_t(1));
        QVERIFY(train()->canvas->contour_items().empty());
        QVERIFY2(confidence_on_the_boundary() < 0.01, qPrintable(key));
        QVERIFY2(confidence_at(-0.5, 0.5) > 0.9, qPrintable(key));
        QVERIFY2(confidence_at(0.6, -0.6) > 0.9, qPrintable(key));
    }

    void switching_the_surface_repaints_without_training() {
        put_classes(*h, {"Class0", "Class1"}, equal_gaussians(500));
        QVERIFY(choose_algorithm(*h, "QDA"));
        run_train(*h);
        const QString log_before = log();
        const std::shared_ptr<const Alg> model = probe().results().at(TRAIN).model;
        set_views(true, false, false);  // computes the confidence grid from the kept model
        QCOMPARE(train()->canvas->image_items().size(), std::size_t(1));
        QVERIFY(probe().results().at(TRAIN).model == model);
        QCOMPARE(log(), log_before);
        set_views(false, false, false);
        QCOMPARE(train()->canvas->contour_items().size(), std::size_t(1));
        QVERIFY(train()->canvas->image_items().empty());
    }

    void mark_errors_rings_exactly_the_misclassified_points() {
        const PatternPoints points = clusters_with_strays();
        put_classes(*h, {"Class0", "Class1"}, points);
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        set_views(false, false, true);
        run_train(*h);
        const auto overlays = train()->canvas->overlay_items();
        QCOMPARE(overlays.size(), std::size_t(1));
        const auto& shapes = overlays.front()->shapes();
        QCOMPARE(shapes.size(), std::size_t(1));
        QCOMPARE(shapes[0].kind, OverlayShape::Kind::Ring);
        const std::vector<QPointF> expected{{0.45, 0.45}, {0.55, 0.5}};
        QCOMPARE(shapes[0].points, expected);
        // The marks go with Clear Results, and come back with the next training.
        menus()->clear_train_result->trigger();
        QVERIFY(train()->canvas->overlay_items().empty());
        run_train(*h);
        QCOMPARE(train()->canvas->overlay_items().size(), std::size_t(1));
        set_views(false, false, false);
        QVERIFY(train()->canvas->overlay_items().empty());
    }

    // Show Model for QDA: each class's 1 and 2 sigma ellipses are those of the covariance
    // estimated from its points (the divisor n, the dialog's preset "biased"), whose
    // eigenvalues and eigenvectors give the ellipse's semi-axes and their directions.
    void qda_ellipses_are_each_class_covariance() {
        reseed_pattern_engine(3);
        const PatternPoints points =
            generate_gaussian_pattern(PatternId::RotatedEllipse, 100, {}, {});
        put_classes(*h, {"Class0", "Class1"}, points);
        QVERIFY(choose_algorithm(*h, "QDA"));
        set_views(false, true, false);
        run_train(*h);
        const auto overlays = train()->canvas->overlay_items();
        QCOMPARE(overlays.size(), std::size_t(2));  // one per class, in its colour
        std::vector<const OverlayShape*> outlines;
        for (const OverlayItem* o : overlays)
            for (const OverlayShape& s : o->shapes())
                if (s.kind == OverlayShape::Kind::Polyline) outlines.push_back(&s);
        QCOMPARE(outlines.size(), std::size_t(4));  // two per class
        for (std::size_t k = 0; k < points.size(); ++k) {
            const auto n = static_cast<Eigen::Index>(points[k].x.size());
            Eigen::MatrixXd x(n, 2);
            for (Eigen::Index i = 0; i < n; ++i)
                x.row(i) << points[k].x[std::size_t(i)], points[k].y[std::size_t(i)];
            const Eigen::RowVector2d mean = x.colwise().mean();
            const Eigen::MatrixXd centred = x.rowwise() - mean;
            const Eigen::Matrix2d cov = centred.transpose() * centred / double(n);
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(cov);
            const Eigen::Vector2d major = eig.eigenvectors().col(1);
            std::vector<double> scales;
            for (const OverlayShape* s : outlines) {
                // The closed outline repeats its first point at its end.
                QVERIFY(s->points.size() > 8 && s->points.front() == s->points.back());
                Eigen::Vector2d centre = Eigen::Vector2d::Zero();
                for (std::size_t i = 0; i + 1 < s->points.size(); ++i)
                    centre += Eigen::Vector2d(s->points[i].x(), s->points[i].y());
                centre /= double(s->points.size() - 1);
                if ((centre - mean.transpose()).norm() > 1e-9) continue;  // another class's
                double longest = 0, shortest = std::numeric_limits<double>::infinity();
                Eigen::Vector2d longest_at = Eigen::Vector2d::Zero();
                for (const QPointF& p : s->points) {
                    const Eigen::Vector2d d = Eigen::Vector2d(p.x(), p.y()) - centre;
                    if (d.norm() > longest) longest_at = d;
                    longest = std::max(longest, d.norm());
                    shortest = std::min(shortest, d.norm());
                }
                const double scale = longest / std::sqrt(eig.eigenvalues()(1));
                scales.push_back(scale);
                // The outline's points lie between its axes' ends: within a thousandth.
                QVERIFY2(
                    std::abs(shortest / std::sqrt(eig.eigenvalues()(0)) - scale) < 1e-3 * scale,
                    qPrintable(QString::number(k)));
                QVERIFY(std::abs(longest_at.normalized().dot(major)) > 0.999);
            }
            std::sort(scales.begin(), scales.end());
            QCOMPARE(scales.size(), std::size_t(2));
            QVERIFY2(std::abs(scales[0] - 1) < 1e-3 && std::abs(scales[1] - 2) < 1e-3,
                     qPrintable(QString("%1 %2").arg(scales[0]).arg(scales[1])));
        }
    }

    void read_out_under_the_pointer() {
        put_classes(*h, {"Class0", "Class1"}, equal_gaussians(500));
        h->hovered(train(), -0.5, 0.25, true);
        QCOMPARE(probe().readout()->text(), QString("x -0.500  y 0.250"));
        QVERIFY(choose_algorithm(*h, "QDA"));
        run_train(*h);
        // The timing goes to its own place; the read-out stays in view beside it.
        QVERIFY(h->ui->notice->text().contains(QStringLiteral("QDA trained in")));
        QVERIFY(probe().readout()->isVisible());
        h->hovered(train(), -0.5, 0.5, true);
        QCOMPARE(probe().readout()->text(),
                 QString::fromUtf8("x -0.500  y 0.500 \u00b7 Class0 100% \u00b7 Class1 0%"));
        h->hovered(train(), 0.5, -0.5, true);
        QCOMPARE(probe().readout()->text(),
                 QString::fromUtf8("x 0.500  y -0.500 \u00b7 Class1 100% \u00b7 Class0 0%"));
        // The Eval display has no result yet: coordinates only.
        h->hovered(eval(), 0.1, 0.2, true);
        QCOMPARE(probe().readout()->text(), QString("x 0.100  y 0.200"));
        h->hovered(train(), 0, 0, false);
        QCOMPARE(probe().readout()->text(), QString());
    }

    // Show Model draws each class's means and ellipses in a dark shade of its colour, the
    // cross at the mean of its points; the support vectors only on Train, and the error marks
    // above the model's marks.
    void model_marks_take_their_class_colour() {
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "QDA"));
        set_views(false, true, false);
        run_train(*h);
        const PatternPoints points = clusters_with_strays();
        const auto overlays = train()->canvas->overlay_items();
        QCOMPARE(overlays.size(), std::size_t(2));
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string name = "Class" + std::to_string(k);
            const QColor ink = model_ink(color_or_black(entry(train(), name)->color));
            QCOMPARE(overlays[k]->color(), ink);
            double mx = 0, my = 0;
            for (std::size_t i = 0; i < points[k].x.size(); ++i) {
                mx += points[k].x[i];
                my += points[k].y[i];
            }
            mx /= double(points[k].x.size());
            my /= double(points[k].y.size());
            const auto cross = std::find_if(
                overlays[k]->shapes().begin(), overlays[k]->shapes().end(),
                [](const OverlayShape& s) { return s.kind == OverlayShape::Kind::Cross; });
            QVERIFY(cross != overlays[k]->shapes().end());
            QCOMPARE(cross->points.size(), std::size_t(1));
            QVERIFY(std::abs(cross->points[0].x() - mx) < 1e-12);
            QVERIFY(std::abs(cross->points[0].y() - my) < 1e-12);
        }
        QVERIFY(model_ink(QColor(255, 0, 0)).valueF() <= 0.55 + 1e-9);
        QVERIFY(picture(h->ui->input_display).save(shots() + "/view_model_coloured.png"));

        // SVM: the rings of the support vectors on Train only, the red marks drawn last.
        // Class0 repeats three of Class1's points, so that Train has errors to mark; Eval has
        // the classes swapped.
        PatternPoints with_twins = clusters_with_strays();
        for (std::size_t i = 0; i < 3; ++i) {
            with_twins[0].x.push_back(with_twins[1].x[i]);
            with_twins[0].y.push_back(with_twins[1].y[i]);
        }
        put_classes(*h, {"Class0", "Class1"}, with_twins, {points[1], points[0]});
        QVERIFY(choose_algorithm(*h, "SVM"));
        set_views(false, true, true);
        run_train(*h);
        run_eval(*h);
        const auto rings = [](const OverlayItem* o) {
            return std::count_if(o->shapes().begin(), o->shapes().end(),
                                 [](const auto& s) { return s.kind == OverlayShape::Kind::Ring; });
        };
        for (PlotDisplay* d :
             {static_cast<PlotDisplay*>(train()), static_cast<PlotDisplay*>(eval())}) {
            const auto items = d->canvas->overlay_items();
            QVERIFY(!items.empty());
            QCOMPARE(items.back()->color(), QColor(210, 0, 0));  // the error marks, on top
            std::ptrdiff_t model_rings = 0;
            for (std::size_t i = 0; i + 1 < items.size(); ++i)
                model_rings += rings(items[i]);
            QVERIFY2((model_rings > 0) == (d == train()), qPrintable(QString::number(model_rings)));
        }
    }

    // A custom algorithm's description is drawn within bounds: one ellipse of ten million
    // scales took 7.2 GB and crashed, two million means froze the window. Beyond the bounds
    // nothing of it is drawn, and one log line says why.
    void oversized_descriptions_are_refused() {
        const auto means = [](std::size_t n) {
            return Description()
                .matrix(DESC_KEY_MEANS, Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), 2))
                .value();
        };
        const auto ellipse = [](std::size_t scales) {
            return Description()
                .ellipse(Eigen::RowVectorXd::Zero(2), Eigen::MatrixXd::Identity(2, 2),
                         std::vector<double>(scales, 1.0))
                .value();
        };
        const auto svs = [](std::size_t n) {
            return Description()
                .matrix(DESC_KEY_SUPPORT_VECTORS,
                        Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), 2))
                .value();
        };
        const struct {
            const char* what;
            Value description;
            const char* refused;  // empty: drawn
        } cases[] = {
            {"as many means as shapes may be", means(MAX_DRAWN_SHAPES), ""},
            {"one mean more", means(MAX_DRAWN_SHAPES + 1), "5001 shapes, more than 5000"},
            {"two million means", means(2000000), "2000000 shapes"},
            {"an ellipse at its most scales", ellipse(MAX_ELLIPSE_SCALES), ""},
            {"one scale more", ellipse(MAX_ELLIPSE_SCALES + 1),
             "an ellipse has 33 scales, more than 32"},
            {"many support vectors", svs(MAX_DRAWN_POINTS), ""},
            {"too many", svs(MAX_DRAWN_POINTS + 1), "250001 points, more than 250000"},
        };
        for (const auto& c : cases)
            QVERIFY2(description_refusal(c.description).find(c.refused) != std::string::npos &&
                         description_refusal(c.description).empty() == !*c.refused,
                     c.what);

        // In the window: with Show Model on, nothing drawn and one line in the log.
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays());
        // The registry's STEPWISE is shared with the tests that follow: as it was, afterwards.
        const ParamSet params = ALGS.find("STEPWISE")->params_d;
        const ModelRecord model = ALGS.find("STEPWISE")->model_d;
        const auto restore = qScopeGuard([&] {
            ALGS.find("STEPWISE")->params_d = params;
            ALGS.find("STEPWISE")->model_d = model;
        });
        auto* form = new Second(h.get());  // STEPWISE's dialog
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->gen_params_window("STEPWISE", ParamBlock{{"name", "Stepwise"}}, 2);
        form->submit->click();
        set_views(false, true, false);
        STEPWISE::description = ellipse(10000);
        h->ui->process_desc->clear();
        run_train(*h);
        QVERIFY(train()->canvas->overlay_items().empty());
        QVERIFY2(log().count(QStringLiteral("The model's description is too large to draw: an "
                                            "ellipse has 10000 scales, more than 32.")) == 1,
                 qPrintable(log()));
        QVERIFY(!probe().error());
        // One within the bounds is drawn.
        STEPWISE::description = ellipse(3);
        run_train(*h);
        QCOMPARE(train()->canvas->overlay_items().size(), std::size_t(1));
        QCOMPARE(train()->canvas->overlay_items().front()->shapes().size(), std::size_t(3));
    }

    // The legend, off until View > Legend: a row per class with its points' colour and its
    // region's colour as the surface paints it; with Confidence, a bar from 0 to 1.
    void legend_names_each_class_with_its_colours() {
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        run_train(*h);
        QVERIFY(!menus()->legend->isChecked());
        QVERIFY(train()->canvas->legend_items().empty());
        menus()->legend->trigger();
        QVERIFY(wait_for_run(*h));
        auto legends = train()->canvas->legend_items();
        QCOMPARE(legends.size(), std::size_t(1));
        QVERIFY(!legends[0]->confidence());
        const auto& entries = legends[0]->entries();
        QCOMPARE(entries.size(), std::size_t(2));
        const auto bands = train()->canvas->contour_items().front()->bands();
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string name = "Class" + std::to_string(k);
            QCOMPARE(entries[k].name, QString::fromStdString(name));
            QCOMPARE(entries[k].point,
                     std::optional<QColor>(color_or_black(entry(train(), name)->color)));
            // The band that holds the class's value on the surface.
            const auto band = std::find_if(bands.begin(), bands.end(), [k](const ContourBand& b) {
                return b.lower < double(k) && double(k) < b.upper;
            });
            QVERIFY(band != bands.end());
            QCOMPARE(entries[k].region, std::optional<QColor>(band->color));
        }
        QVERIFY(picture(train()).save(shots() + "/view_legend_regions.png"));
        set_views(true, false, false);
        legends = train()->canvas->legend_items();
        QCOMPARE(legends.size(), std::size_t(1));
        QVERIFY(legends[0]->confidence());
        QVERIFY(picture(train()).save(shots() + "/view_legend_confidence.png"));
        menus()->legend->trigger();
        QVERIFY(wait_for_run(*h));
        QVERIFY(train()->canvas->legend_items().empty());
    }

    // Eval classes the model never saw: one line names them and gives the error over the
    // classes it knows, counted here by the nearest training mean.
    void eval_classes_the_model_never_saw_are_named() {
        PatternPoints train_points = clusters_with_strays();
        train_points.push_back({});  // Green: no training point
        // Eval: Blue (the model's second class) with some points on Red's side, and Green.
        PatternPoints eval_points(3);
        for (int i = 0; i < 10; ++i) {
            const double t = 0.1 * i;
            eval_points[1].x.push_back(i < 3 ? -0.5 + t : 0.4 + t / 2);
            eval_points[1].y.push_back(i < 3 ? -0.4 : 0.5 - t / 3);
            eval_points[2].x.push_back(-0.8 + t);
            eval_points[2].y.push_back(0.8);
        }
        put_classes(*h, {"Red", "Blue", "Green"}, train_points, eval_points);
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        run_train(*h);
        run_eval(*h);
        // The nearest-mean rule by hand: Blue's points nearer Red's mean are wrong.
        const auto mean = [](const ClassPoints& p) {
            double x = 0, y = 0;
            for (std::size_t i = 0; i < p.x.size(); ++i) {
                x += p.x[i];
                y += p.y[i];
            }
            return std::pair{x / double(p.x.size()), y / double(p.y.size())};
        };
        const auto [rx, ry] = mean(train_points[0]);
        const auto [bx, by] = mean(train_points[1]);
        int wrong = 0;
        for (std::size_t i = 0; i < eval_points[1].x.size(); ++i) {
            const double x = eval_points[1].x[i], y = eval_points[1].y[i];
            if (std::hypot(x - rx, y - ry) < std::hypot(x - bx, y - by)) ++wrong;
        }
        QCOMPARE(wrong, 3);
        const QString expected =
            "Warning: the model was not trained on the Eval class Green (it knows Red, Blue). "
            "Over the classes it knows (Blue): Evaluation Error Rate = " +
            QString::number(100.0 * wrong / 10.0, 'f', 2) + "%";
        QVERIFY2(log().contains(expected), qPrintable(log()));
        QCOMPARE(log().count(QStringLiteral("Warning:")), 1);

        // None of the Eval classes known: no error rate is claimed. (Every class is named, so
        // that those left out have no points.)
        const std::vector<std::string> all{"Red", "Blue", "Green", "Class0", "Class1"};
        put_classes(*h, all, {train_points[0], train_points[1]},
                    {{}, {}, {}, eval_points[1], eval_points[2]});
        run_train(*h);
        run_eval(*h);
        QVERIFY2(log().contains("Warning: the model was not trained on the Eval classes Class0, "
                                "Class1 (it knows Red, Blue): no Eval point is of a class it "
                                "knows, so there is no error rate to give."),
                 qPrintable(log()));
        // Every class known: the report as always, no warning.
        put_classes(*h, all, {train_points[0], train_points[1]},
                    {train_points[0], train_points[1]});
        run_train(*h);
        run_eval(*h);
        QVERIFY(!log().contains(QStringLiteral("Warning")));
    }

    // View > Training Replay: the replay is the training itself. Its last step is what a
    // Train without it paints, pixel for pixel, with the same log; each step's errors are
    // its own model's.
    void replay_ends_in_the_normal_training_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("first");
        for (const auto& [key, first] : {std::pair{"MLP", "epoch 1 of "},
                                         {"KMEANS", "iteration 1 of "},
                                         {"RNF", "trees 1 of 100"}})
            QTest::newRow(key) << QString(key) << QString(first);
    }
    void replay_ends_in_the_normal_training() {
        QFETCH(QString, key);
        QFETCH(QString, first);
        put_classes(*h, {"Class0", "Class1"}, yin_yang(60), equal_gaussians(40));
        train()->setFixedSize(420, 300);
        QVERIFY(choose_algorithm(*h, key.toStdString()));
        menus()->training_replay->trigger();
        h->ui->process_desc->clear();
        run_train(*h);
        const QString replay_log = log();
        ReplayTimeline* timeline = h->ui->replay;
        QVERIFY(timeline->isVisible());
        const std::vector<ReplayShot> shots = probe().replay_shots();
        const ReplayView view = timeline->view();
        QVERIFY(shots.size() >= 2);
        QCOMPARE(view.steps.size(), shots.size());
        QCOMPARE(timeline->step(), int(shots.size()) - 1);
        QVERIFY2(view.steps.front().name.startsWith(first), qPrintable(view.steps.front().name));
        QCOMPARE(timeline->spin->text(), view.steps.back().name);
        // Each step's errors, counted here from its own model's predictions, and its surface
        // predicted here by its own model alone (a forest's steps were walked together).
        const DisplayResult kept = probe().results().at(TRAIN);
        const ZARN_MLToolData::Grid grid = kept.data.prep_decision_surface(*train());
        Alg scorer(*shots.front().model);
        const auto eval_points = Model(nullptr, train(), eval(), nullptr).prepare_data(*eval());
        const ZARN_MLToolData eval_data(eval_points.data, eval_points.names);
        for (std::size_t i = 0; i < shots.size(); ++i) {
            scorer.alg_d->model_d = shots[i].model->alg_d->model_d;
            const auto counted = [&](const MLToolData& data) {
                const auto out = scorer.predict(data);
                std::size_t wrong = 0;
                for (std::size_t r = 0; r < data.labels.size(); ++r)
                    wrong += !labels_equal(out->labels[r], data.labels[r]);
                return 100.0 * double(wrong) / double(data.labels.size());
            };
            QCOMPARE(view.steps[i].train_error, counted(kept.data));
            QVERIFY2(Model::predict_decision_surface(scorer, grid).z == shots[i].surface.z,
                     qPrintable(view.steps[i].name));
            QVERIFY(view.steps[i].eval_error);
            QCOMPARE(*view.steps[i].eval_error, counted(eval_data));
        }
        // The chart: errors below 1% still fill it (its axis ends at a round number just above
        // the largest), and geometric steps (epochs, trees) lie on a logarithmic axis.
        double largest = 0;
        for (const ReplayStep& s : view.steps)
            largest = std::max({largest, s.train_error, s.eval_error.value_or(0.0)});
        const double end = timeline->chart->yAxis->range().upper;
        QVERIFY2(end >= 1.1 * largest && end <= 1.25 * std::max(1.1 * largest, 0.1),
                 qPrintable(QString::number(end) + " for " + QString::number(largest)));
        QCOMPARE(timeline->chart->xAxis->scaleType() == QCPAxis::stLogarithmic, key != "KMEANS");
        const QImage replayed = picture(train());
        const Eigen::MatrixXd last = shots.back().surface.z;
        QVERIFY(kept.regions.z == last);

        // Replay off: today's view, and a Train paints and logs the same.
        menus()->training_replay->trigger();
        QVERIFY(timeline->isHidden() && probe().replay_shots().empty());
        h->ui->process_desc->clear();
        run_train(*h);
        QCOMPARE(log(), replay_log);
        QVERIFY(probe().results().at(TRAIN).regions.z == last);
        QVERIFY(picture(train()) == replayed);
        // The last step's errors are the ones Train and Evaluate log.
        QVERIFY(log().contains(
            QString::fromStdString(error_rate_text(TRAIN, view.steps.back().train_error))));
        run_eval(*h);
        QVERIFY(log().contains(
            QString::fromStdString(error_rate_text(EVAL, *view.steps.back().eval_error))));
    }

    // Scrubbing moves the surface, Show Model, Mark Errors and the read-out to the step's
    // model; leaving the replay, a new training or a change of data brings today's view back.
    void scrubbing_shows_each_step() {
        put_classes(*h, {"Class0", "Class1"}, yin_yang(80));
        QVERIFY(choose_algorithm(*h, "KMEANS"));
        set_views(false, true, true);
        menus()->training_replay->trigger();
        run_train(*h);
        const std::vector<ReplayShot> shots = probe().replay_shots();
        QVERIFY(shots.size() >= 2);
        ReplayTimeline* timeline = h->ui->replay;
        const QImage final_picture = picture(train());
        const DisplayResult final_result = probe().results().at(TRAIN);

        timeline->slider->setValue(0);
        QCOMPARE(timeline->spin->text(), timeline->view().steps.front().name);
        const DisplayResult& shown = probe().results().at(TRAIN);
        QVERIFY(shown.regions.z == shots.front().surface.z);
        QVERIFY(shown.description == shots.front().description);
        QVERIFY(!(shown.description == final_result.description));  // the centres moved
        QVERIFY(shown.predicted == shots.front().labels);
        QVERIFY(picture(train()) != final_picture);
        // The read-out asks the step's model.
        h->hovered(train(), 0.0, 0.0, true);
        const QString readout = probe().readout()->text();
        Alg first(*shots.front().model);
        const auto asked =
            first.predict(MLToolData::from_zarn({(Eigen::MatrixXd(1, 2) << 0.0, 0.0).finished()}));
        const std::string name = label_text(
            final_result.data.mapping_label.at(int(std::get<std::int64_t>(asked->labels[0]))));
        QVERIFY2(readout.contains(QString::fromStdString(name)), qPrintable(readout));

        // Play walks the steps to the end and stops there.
        timeline->play->click();
        QVERIFY(timeline->playing());
        QTRY_VERIFY_WITH_TIMEOUT(!timeline->playing(), 10000);
        QCOMPARE(timeline->step(), int(shots.size()) - 1);
        QVERIFY(picture(train()) == final_picture);

        timeline->slider->setValue(0);
        menus()->training_replay->trigger();  // off
        QVERIFY(timeline->isHidden());
        QVERIFY(probe().results().at(TRAIN).regions.z == final_result.regions.z);
        QVERIFY(probe().results().at(TRAIN).description == final_result.description);
        menus()->training_replay->trigger();  // on again: the next Train shows a replay
        run_train(*h);
        QVERIFY(timeline->isVisible());
        menus()->clear_train_result->trigger();
        QVERIFY(timeline->isHidden() && probe().replay_shots().empty());
    }

    // An algorithm that records nothing says so once, and trains as it always did.
    void replay_of_an_algorithm_without_one() {
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays());
        QVERIFY(choose_algorithm(*h, "QDA"));
        menus()->training_replay->trigger();
        run_train(*h);
        QVERIFY2(h->ui->notice->text().endsWith("; QDA has no training replay"),
                 qPrintable(h->ui->notice->text()));
        QVERIFY(h->ui->replay->isHidden());
        run_train(*h);
        QVERIFY(!h->ui->notice->text().contains("replay"));
    }

    void views_off_paint_what_they_always_did() {
        put_classes(*h, {"Class0", "Class1"}, equal_gaussians(300), equal_gaussians(300));
        QVERIFY(choose_algorithm(*h, "QDA"));
        run_train(*h);
        run_eval(*h);
        const QImage before = picture(train());
        const QImage eval_before = picture(eval());
        set_views(true, true, true);
        QVERIFY(picture(train()) != before);
        QVERIFY(picture(eval()) != eval_before);
        set_views(false, false, false);
        QCOMPARE(picture(train()), before);
        QCOMPARE(picture(eval()), eval_before);
    }

    void compare_all_keeps_going_past_a_failure() {
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays(), clusters_with_strays());
        // A failing algorithm in the menu, as a broken plug-in would be.
        auto* item = new QAction(QStringLiteral("Broken (BROKEN)"), menus());
        QVariantMap data;
        data.insert(QString::fromLatin1(ALGO_DATA_KEY), QStringLiteral("BROKEN"));
        data.insert(QString::fromLatin1(ALGO_DATA_PARAMS),
                    QVariant::fromValue(ParamBlock{{"name", "Broken (BROKEN)"}}));
        item->setData(data);
        menus()->WIDGET_KEYS.emplace_back("BROKEN", item);
        QVERIFY(choose_algorithm(*h, "LDA"));
        const auto items_before = train()->canvas->contour_items().size();
        menus()->compare_menu->trigger();
        QVERIFY(wait_for_run(*h));
        ComparisonWindow* w = probe().comparison();
        QVERIFY(w);
        QCOMPARE(w->table->rowCount(), 12);
        QCOMPARE(w->cells.size(), std::size_t(12));
        QCOMPARE(w->pictures.size(), std::size_t(11));
        // Rows in the menu's order until a heading is clicked.
        for (int r = 0; r < w->table->rowCount(); ++r)
            QCOMPARE(w->table->item(r, 0)->text(),
                     menus()->WIDGET_KEYS[std::size_t(r)].second->text());
        bool broken_row = false;
        for (int r = 0; r < w->table->rowCount(); ++r) {
            const QString name = w->table->item(r, 0)->text();
            const QString failure = w->table->item(r, 5)->text();
            if (name == "Broken (BROKEN)") {
                broken_row = failure.contains("this one never trains");
                QCOMPARE(w->table->item(r, 1)->text(), QString("-"));
            } else {
                QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
                QVERIFY(!w->table->item(r, 1)->text().isEmpty());
            }
        }
        QVERIFY(broken_row);
        // The nearest-mean rule gets the two strays of 100 points wrong, here and in Eval.
        for (int r = 0; r < w->table->rowCount(); ++r)
            if (w->table->item(r, 0)->text() == "Euclidean Distance") {
                QCOMPARE(w->table->item(r, 1)->text(), QString("2.00"));
                QCOMPARE(w->table->item(r, 2)->text(), QString("2.00"));
            }
        w->copy->click();
        const QString copied = QApplication::clipboard()->text();
        QVERIFY(copied.startsWith("Algorithm\tTraining error %\tEvaluation error %"));
        QCOMPARE(copied.count('\n'), 13);
        // Neither the algorithm in use nor the displays changed.
        QCOMPARE(probe().algo()->get().value_or(""), std::string("LDA"));
        QCOMPARE(train()->canvas->contour_items().size(), items_before);
        QVERIFY(w->grab().save(shots() + "/compare_all_with_failure.png"));
        w->close();
    }

    // The table's row, taken by Use This Value, trains with that value: the log's errors are
    // the row's, and the algorithm's dialog shows the value next time.
    void experiment_use_this_value_trains_with_it() {
        put_classes(*h, {"Class0", "Class1"},
                    generate_gaussian_pattern(PatternId::OverlapGaussian, 60, {}, {}),
                    generate_gaussian_pattern(PatternId::OverlapGaussian, 60, {}, {}));
        QVERIFY(choose_algorithm(*h, "KNN"));
        ExperimentWindow* w = experiment_window(
            [](ExperimentDialog& d) { choose(d, "neighbor", 1, 9, 5, false, 0); });
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Experiment: KNN, neighbor"));
        QCOMPARE(w->table->rowCount(), 5);
        const QString summary = log().split('\n').last();
        QVERIFY2(QRegularExpression("^Experiment KNN neighbor = 1\\.\\.9 \\(5 steps, the Eval "
                                    "points\\): lowest error \\d+\\.\\d\\d% \u00b1 0\\.00 at "
                                    "neighbor = [13579]$")
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));
        QCOMPARE(w->table->item(0, 1)->text(), QString("0.00"));  // one neighbour: its own
        // Pointing at the chart reads the step out; a click chooses it.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QPoint at(int(w->chart->xAxis->coordToPixel(7.0)),
                        int(w->chart->yAxis->coordToPixel(1.0)));
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w->chart, &move);
        QCOMPARE(w->hover->text(),
                 QString("neighbor = 7: training error %1%, evaluation error "
                         "%2% \u00b1 0.00")
                     .arg(w->table->item(3, 1)->text(), w->table->item(3, 2)->text()));
        QTest::mouseClick(w->chart, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(w->selected_step(), std::optional<std::size_t>(3));
        QCOMPARE(w->use_value->text(), QString("Use This Value"));
        QCOMPARE(w->chosen->text(), QString("chosen: neighbor = 7"));
        QCOMPARE(w->table->item(3, 0)->text(), QString("7"));
        const QString train_error = w->table->item(3, 1)->text();
        const QString eval_error = w->table->item(3, 2)->text();
        h->ui->process_desc->clear();
        w->use_value->click();
        QVERIFY(wait_for_run(*h));
        QCOMPARE(param_text(ALGS.find("KNN")->params_d.params, "neighbor"), std::string("7"));
        QVERIFY2(log().contains("Training Error Rate = " + train_error + "%"), qPrintable(log()));
        run_eval(*h);
        QVERIFY2(log().contains("Evaluation Error Rate = " + eval_error + "%"), qPrintable(log()));
        QCOMPARE(train()->canvas->contour_items().size(), std::size_t(1));
        algo_item(*h, "KNN")->trigger();
        auto* box = qobject_cast<QSpinBox*>(probe().second()->selections.at(0).second);
        QVERIFY(box);
        QCOMPARE(box->value(), 7);
        probe().second()->close();
        w->close();
    }

    // Cancel during a sweep: no window, no model, no display changed, one log line.
    void experiment_cancel_changes_nothing_but_the_log_line() {
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays());
        choose_stepwise();
        run_train(*h);
        const auto items = train()->canvas->contour_items().size();
        const ModelRecord model = ALGS.find("STEPWISE")->model_d;
        const ParamSet params = ALGS.find("STEPWISE")->params_d;
        const auto windows = experiment_windows();
        const QString before = log();
        STEPWISE::hold = true;
        start_experiment([](ExperimentDialog& d) { choose(d, "level", 1, 5, 5, false, 5); });
        QTRY_VERIFY(probe().progress() && probe().progress()->isVisible());
        QTRY_VERIFY(
            probe().progress()->text->text().startsWith("Experiment (STEPWISE): step 1 of 5"));
        QVERIFY(!menus()->train_menu->isEnabled() && !menus()->experiment_menu->isEnabled());
        probe().progress()->cancel->click();
        const bool stopped = wait_for_run(*h, 10000);
        STEPWISE::hold = false;
        QVERIFY(stopped);
        QCOMPARE(log(), before + "\nExperiment cancelled");
        QVERIFY(experiment_windows() == windows);
        QVERIFY(ALGS.find("STEPWISE")->model_d == model);
        QVERIFY(ALGS.find("STEPWISE")->params_d.params == params.params);
        QCOMPARE(train()->canvas->contour_items().size(), items);
        QVERIFY(!probe().error());
        QVERIFY(menus()->experiment_menu->isEnabled());
    }

    // A step that throws shows its message in its row; the other steps run, and their errors
    // are the two strays of Class0 in each fold (one stray per fold of 25 + 25 points).
    void experiment_failing_step_shows_in_its_row() {
        put_classes(*h, {"Class0", "Class1"}, clusters_with_strays());
        choose_stepwise();
        ExperimentWindow* w =
            experiment_window([](ExperimentDialog& d) { choose(d, "level", 1, 5, 5, false, 2); });
        QVERIFY(w);
        QCOMPARE(w->table->rowCount(), 5);
        QCOMPARE(w->table->columnCount(), 6);
        for (int r = 0; r < 5; ++r) {
            const QString failure = w->table->item(r, 5)->text();
            if (r == 2) {
                QVERIFY2(failure.contains("level 3 is out of order"), qPrintable(failure));
                QCOMPARE(w->table->item(r, 1)->text(), QString("-"));
                QCOMPARE(w->table->item(r, 2)->text(), QString("-"));
                continue;
            }
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(w->table->item(r, 1)->text(), QString("2.00"));
            QCOMPARE(w->table->item(r, 2)->text(), QString("2.00"));
            QCOMPARE(w->table->item(r, 3)->text(), QString("0.00"));
        }
        QCOMPARE(log().split('\n').last(),
                 QString("Experiment STEPWISE level = 1..5 (5 steps, 2-fold cross-validation): "
                         "lowest error 2.00% \u00b1 0.00 at level = 1 (1 failed)"));
        QCOMPARE(w->strip_cells.size(), std::size_t(4));  // the steps that ran
        w->copy->click();
        const QString copied = QApplication::clipboard()->text();
        QVERIFY(copied.startsWith("value\ttrain_error\teval_error\teval_sd\ttrain_ms\tfailure\n"));
        QVERIFY(copied.contains("\n3\t-\t-\t-\t-\t"));
        w->close();
    }

    // The pictures of experiments a student would run, into build/screenshots.
    void experiment_pictures_data() {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("vary");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<int>("folds");
        QTest::newRow("knn_neighbor") << int(PatternId::OverlapGaussian) << "KNN"
                                      << "neighbor" << 1.0 << 50.0 << 25 << false << 5;
        QTest::newRow("svm_gamma") << int(PatternId::YinYang) << "SVM"
                                   << "gamma" << 0.01 << 100.0 << 17 << true << 5;
        QTest::newRow("rnf_max_depth") << int(PatternId::Toroidal) << "RNF"
                                       << "max_depth" << 1.0 << 12.0 << 12 << false << 0;
        QTest::newRow("mlp_hidden_size") << int(PatternId::YinYang) << "MLP"
                                         << "hidden_size" << 1.0 << 100.0 << 8 << true << 0;
        QTest::newRow("learning_curve") << int(PatternId::YinYang) << "SVM"
                                        << "Training set size" << 5.0 << 100.0 << 20 << false << 5;
    }
    void experiment_pictures() {
        QFETCH(int, pattern);
        QFETCH(QString, key);
        QFETCH(QString, vary);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, steps);
        QFETCH(bool, logarithmic);
        QFETCH(int, folds);
        const PatternId id = static_cast<PatternId>(pattern);
        PatternInput input;
        input.npts = 150;
        input.params = id == PatternId::Toroidal ? std::vector<double>{150, 250, NAN, NAN}
                                                 : std::vector<double>{200, 200};
        put_classes(*h, {"Class0", "Class1"}, generate_pattern(id, input, AxisLimits{}),
                    generate_pattern(id, input, AxisLimits{}));
        QVERIFY(choose_algorithm(*h, key.toStdString()));
        ExperimentWindow* w = experiment_window([&](ExperimentDialog& d) {
            choose(d, vary, from, to, steps, logarithmic, folds);
            if (QTest::currentDataTag() == QByteArray("svm_gamma"))
                QVERIFY(d.grab().save(shots() + "/experiment_dialog.png"));
        });
        QVERIFY(w);
        QVERIFY(w->view().result.best);
        QCOMPARE(w->strip.size(), std::size_t(5));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->grab().save(shots() + "/experiment_" + QTest::currentDataTag() + ".png"));
        // Export Picture: the chart above the strip, each as large as on screen.
        const PictureRows rows = w->picture_rows();
        QCOMPARE(rows.size(), std::size_t(2));
        const QSize size = picture_size(rows);
        QCOMPARE(size.height(), w->chart->height() + w->strip.front()->height());
        QCOMPARE(size.width(), std::max(w->chart->width(), 5 * w->strip.front()->width()));
        const QImage exported = picture_image(rows, size, 1);
        QCOMPARE(exported.size(), size);
        // The chart's title and the strip's first title are in it, where the screen has them.
        const QImage chart = w->chart->toPixmap(w->chart->width(), w->chart->height()).toImage();
        QCOMPARE(exported.copy(0, 0, chart.width(), 40).convertToFormat(QImage::Format_RGB32),
                 chart.copy(0, 0, chart.width(), 40).convertToFormat(QImage::Format_RGB32));
        w->close();
    }

    void pictures_of_every_view_data() {
        QTest::addColumn<int>("pattern");
        QTest::newRow("two_gaussian") << int(PatternId::TwoGaussian);
        QTest::newRow("overlapping_gaussian") << int(PatternId::OverlapGaussian);
        QTest::newRow("yin_yang") << int(PatternId::YinYang);
    }
    void pictures_of_every_view() {
        QFETCH(int, pattern);
        const PatternId id = static_cast<PatternId>(pattern);
        PatternInput input;
        input.npts = 1000;
        input.params = {1000, 1000};
        const PatternPoints points = generate_pattern(id, input, AxisLimits{});
        put_classes(*h, {"Class0", "Class1"}, points, generate_pattern(id, input, AxisLimits{}));
        const std::string key = id == PatternId::YinYang ? "SVM" : "QDA";
        QVERIFY(choose_algorithm(*h, key));
        run_train(*h);
        run_eval(*h);
        const QString name = QString::fromLatin1(pattern_info(id).key.data());
        const auto save = [&](const char* view) {
            picture(train());
            picture(eval());
            QVERIFY(h->ui->grab().save(shots() + "/view_" + name + "_" + view + ".png"));
        };
        set_views(true, false, false);
        save("confidence");
        set_views(false, true, false);
        save("model");
        set_views(false, false, true);
        save("errors");
        set_views(true, true, true);
        h->hovered(train(), 0.3, -0.2, true);
        save("all");
    }
};

ZARN_GUI_TEST_MAIN(ViewsTest)
#include "test_gui_views.moc"
