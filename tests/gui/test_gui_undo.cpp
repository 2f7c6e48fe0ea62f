// Edit > Undo and Redo: every kind of data change is one step that undo, redo and undo again
// bring back exactly; failed commands leave the history alone; the history keeps to its
// memory bound; a run in progress refuses both.
#include <QDir>
#include <QStatusBar>
#include <QUndoStack>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "algo_test_support.h"
#include "app/zarn_undo.h"
#include "gui_test_main.h"
#include "support/tolv_run_control.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// An algorithm whose training waits until the test lets it go: a run that stays in progress.
class HOLD : public AlgClone<HOLD> {
  public:
    HOLD() : AlgClone<HOLD>("UNDOHOLD", Value::map()) {}
    inline static std::atomic<bool> release{true};

    std::optional<TrainResult> train(const MLToolData&, bool, const std::string&) override {
        while (!release) {
            cancellation_point();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        model_d.model = Value::map({{"trained", std::string("yes")}});
        return TrainResult{model_d, 1.0};
    }
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord*) override {
        PredictResult out;
        for (Eigen::Index r = 0; r < data.data.rows(); ++r)
            out.labels.emplace_back(std::int64_t{0});
        return out;
    }
};

// What the user sees of the data: each display's classes with colours, points and the points
// drawn, the axes, the class list and the Classes menu, and Normalize Data.
struct Shown {
    struct Class {
        std::string name;
        std::string color;
        std::vector<double> x, y;
        std::vector<double> drawn_x, drawn_y;
        bool operator==(const Class&) const = default;
    };
    std::array<std::vector<Class>, 2> displays;
    std::array<std::array<double, 4>, 2> axes{};
    std::vector<std::string> names;
    QStringList menu;
    bool normalized = false;
    bool operator==(const Shown&) const = default;
};

Shown shown(EventHandler& h) {
    Shown s;
    const std::array<const PlotDisplay*, 2> displays{h.ui->input_display, h.ui->output_display};
    for (std::size_t i = 0; i < 2; ++i) {
        const PlotDisplay* d = displays[i];
        for (const auto& [name, e] : d->class_info) {
            Shown::Class c{name, e.color, e.x, e.y, {}, {}};
            if (e.item) {
                c.drawn_x = e.item->xs();
                c.drawn_y = e.item->ys();
            }
            s.displays[i].push_back(c);
        }
        const auto [x0, x1] = d->canvas->get_xlim();
        const auto [y0, y1] = d->canvas->get_ylim();
        s.axes[i] = {x0, x1, y0, y1};
    }
    const ControllerProbe probe(h);
    s.names = probe.total_names();
    for (const QAction* a : h.ui->menu_bar->class_group->actions())
        s.menu << a->text();
    s.normalized = probe.is_normalized();
    return s;
}

QString describe(const Shown& s) {
    QString out;
    for (std::size_t i = 0; i < 2; ++i) {
        out += i ? QStringLiteral(" | Eval:") : QStringLiteral("Train:");
        for (const auto& c : s.displays[i])
            out += QStringLiteral(" %1(%2) %3/%4 pts")
                       .arg(QString::fromStdString(c.name), QString::fromStdString(c.color))
                       .arg(c.x.size())
                       .arg(c.drawn_x.size());
    }
    return out + QStringLiteral(" | menu: ") + s.menu.join(',');
}

#define COMPARE_SHOWN(actual, expected) \
    QVERIFY2((actual) == (expected), qPrintable(describe(actual) + " != " + describe(expected)))

void select(EventHandler& h, const std::string& name) {
    if (QAction* a = class_action(h, name)) a->trigger();
}

}  // namespace

class UndoTest : public WindowFixture {
    Q_OBJECT

    std::unique_ptr<TempDir> tmp;
    QString answer;  // what the file dialog answers

    const QUndoStack& stack() const { return probe().history().stack(); }

    // Train: A (red) and B with points; Eval: A with points; one file on disk to load.
    void some_data() {
        QVERIFY(add_class(*h, "A", "red"));
        QVERIFY(add_class(*h, "B"));
        entry_of(train(), "A").x = {0.1, 0.2, 0.3};
        entry_of(train(), "A").y = {0.1, -0.2, 0.3};
        entry_of(train(), "B").x = {-0.5};
        entry_of(train(), "B").y = {-0.5};
        entry_of(eval(), "A").x = {0.4};
        entry_of(eval(), "A").y = {0.4};
        train()->clear_result_plot();
        eval()->clear_result_plot();
    }
    static ClassEntry& entry_of(PlotDisplay* d, const std::string& name) {
        return *d->class_info.find(name);
    }
    QString file_with(const std::vector<std::pair<std::string, std::string>>& classes) {
        ClassInfo info;
        double v = 0.25;
        for (const auto& [name, color] : classes) {
            ClassEntry e;
            e.color = color;
            e.x = {v, -v};
            e.y = {v * 2, 1.5};
            info.set(name, e);
            v += 0.5;
        }
        const std::string path = tmp->path("load.csv");
        if (!DataIO::write_data(info, path, {-3, 3, -2, 2.5})) return {};
        return QString::fromStdString(path);
    }

  private slots:
    void initTestCase() {
        WindowFixture::initTestCase();
        if (!ALGS.contains("UNDOHOLD")) ALGS.add("UNDOHOLD", std::make_unique<HOLD>());
        DataIO::set_file_dialog([this](QWidget*, const FileRequest&) { return answer; });
    }
    void cleanupTestCase() { DataIO::set_file_dialog({}); }
    void init() {
        WindowFixture::init();
        tmp = std::make_unique<TempDir>();
        answer.clear();
        HOLD::release = true;
    }
    void cleanup() {
        HOLD::release = true;
        if (h) wait_for_run(*h);
        WindowFixture::cleanup();
    }

    void every_kind_of_step_round_trips_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"Point Stroke", "Gaussian Stroke", "Two Gaussian (Train)", "Yin-Yang (Eval)",
              "Add Class", "Delete Class", "Clear Train Data", "Clear Eval Data", "Clear All",
              "Reset", "Load Train Data", "Load Eval Data", "Normalize Data"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // The displays' points, colours and drawn points, the axes and the class list are the
    // same after undo, redo and undo again as before and after the step.
    void every_kind_of_step_round_trips() {
        QFETCH(QString, name);
        some_data();
        const std::map<QString, std::function<void()>> steps{
            {"Point Stroke",
             [&] {
                 select(*h, "A");
                 press(train(), 0.5, 0.5);
                 move(train(), 0.6, 0.4);
                 release(train(), 0.6, 0.4);
             }},
            {"Gaussian Stroke",
             [&] {
                 select(*h, "B");
                 menus()->draw_gauss_menu->trigger();
                 press(eval(), 0.0, 0.0);
                 move(eval(), 0.2, 0.1);
                 release(eval(), 0.2, 0.1);
             }},
            {"Two Gaussian (Train)",
             [&] {
                 menus()->demo(PatternId::TwoGaussian).train->trigger();
                 probe().second()->submit->click();
             }},
            {"Yin-Yang (Eval)",
             [&] {
                 menus()->demo(PatternId::YinYang).eval->trigger();
                 probe().second()->submit->click();
             }},
            {"Add Class", [&] { QVERIFY(add_class(*h, "C", "cyan")); }},
            {"Delete Class",
             [&] {
                 select(*h, "A");
                 menus()->delete_class_menu->trigger();
             }},
            {"Clear Train Data", [&] { menus()->clear_train_data->trigger(); }},
            {"Clear Eval Data", [&] { menus()->clear_eval_all->trigger(); }},
            {"Clear All", [&] { menus()->clear_all_menu->trigger(); }},
            {"Reset", [&] { menus()->reset_menu->trigger(); }},
            {"Load Train Data",
             [&] {
                 answer = file_with({{"A", "green"}, {"D", "navy"}});
                 menus()->load_train_menu->trigger();
             }},
            {"Load Eval Data",
             [&] {
                 answer = file_with({{"E", "olive"}});
                 menus()->load_eval_menu->trigger();
             }},
            {"Normalize Data", [&] { menus()->set_normalize_menu->trigger(); }}};

        const int steps_before = stack().count();
        const Shown before = shown(*h);
        steps.at(name)();
        const Shown after = shown(*h);
        QVERIFY2(!(after == before), "the step changed nothing");
        QCOMPARE(stack().count(), steps_before + 1);
        QCOMPARE(menus()->undo_menu->text(), "Undo " + name);

        menus()->undo_menu->trigger();
        COMPARE_SHOWN(shown(*h), before);
        QCOMPARE(menus()->redo_menu->text(), "Redo " + name);
        menus()->redo_menu->trigger();
        COMPARE_SHOWN(shown(*h), after);
        menus()->undo_menu->trigger();
        COMPARE_SHOWN(shown(*h), before);

        // Drawing goes on in the restored data, and is a step of its own.
        menus()->draw_points_menu->trigger();
        select(*h, "B");
        click(train(), -0.1, -0.1);
        QCOMPARE(entry_of(train(), "B").x.size(), before.displays[0][1].x.size() + 1);
        QCOMPARE(entry_of(train(), "B").item->count(), entry_of(train(), "B").x.size());
        QCOMPARE(menus()->undo_menu->text(), QString("Undo Point Stroke"));
        QVERIFY(!menus()->redo_menu->isEnabled());
    }

    void menu_items_name_the_step_and_grey_without_one() {
        QCOMPARE(menus()->undo_menu->text(), QString("Undo"));
        QCOMPARE(menus()->redo_menu->text(), QString("Redo"));
        QVERIFY(!menus()->undo_menu->isEnabled() && !menus()->redo_menu->isEnabled());
        QVERIFY(add_class(*h, "A"));
        menus()->draw_gauss_menu->trigger();
        click(train(), 0.0, 0.0);
        QCOMPARE(menus()->undo_menu->text(), QString("Undo Gaussian Stroke"));
        QVERIFY(menus()->undo_menu->isEnabled() && !menus()->redo_menu->isEnabled());
        h->undo();
        h->undo();  // the Add Class
        QCOMPARE(menus()->undo_menu->text(), QString("Undo"));
        QCOMPARE(menus()->redo_menu->text(), QString("Redo Add Class"));
        QVERIFY(!menus()->undo_menu->isEnabled() && menus()->redo_menu->isEnabled());
        // Nothing to undo: nothing happens.
        h->undo();
        QVERIFY(probe().total_names().empty());
        h->redo();
        QCOMPARE(probe().total_names(), std::vector<std::string>{"A"});
    }

    // A command that changes nothing records nothing, and so keeps what could be redone; a
    // file that is not loaded is such a command.
    void commands_that_change_nothing_keep_the_history() {
        some_data();
        select(*h, "A");
        click(train(), 0.5, 0.5);
        click(train(), 0.6, 0.6);
        h->undo();
        const Shown held = shown(*h);
        const int count = stack().count();
        const int index = stack().index();

        const QString bad_row =
            QString::fromStdString(tmp->file("bad.csv", "x,y,label\n0.1,oops,A\n"));
        const QString no_limits = QString::fromStdString(
            tmp->file("limits.csv", "# limits: 1, 2\nx,y,label\n0.1,0.2,A\n"));
        const std::vector<std::function<void()>> nothing{
            [&] {
                answer = QString::fromStdString(tmp->path().string());  // a folder
                menus()->load_train_menu->trigger();
            },
            [&] {
                answer = bad_row;
                menus()->load_eval_menu->trigger();
            },
            [&] {
                answer = no_limits;
                menus()->load_train_menu->trigger();
            },
            [&] {
                answer.clear();  // cancelled
                menus()->load_train_menu->trigger();
            },
            [&] { click(train(), 5.0, 5.0); },                         // outside the axes
            [&] { h->retrieve_class_parameters("A", std::nullopt); },  // a name in use
        };
        for (std::size_t i = 0; i < nothing.size(); ++i) {
            nothing[i]();
            COMPARE_SHOWN(shown(*h), held);
            QCOMPARE(stack().count(), count);
            QCOMPARE(stack().index(), index);
        }
        QCOMPARE(menus()->redo_menu->text(), QString("Redo Point Stroke"));
        h->redo();
        QCOMPARE(entry_of(train(), "A").x.size(), std::size_t{5});

        // Clearing data that is already clear records nothing either.
        menus()->clear_all_menu->trigger();
        const int cleared = stack().count();
        menus()->clear_all_menu->trigger();
        menus()->clear_train_data->trigger();
        QCOMPARE(stack().count(), cleared);
    }

    // Reset undone brings back every class with its colour and points, the Classes menu and
    // the colours' bookkeeping: a new class gets a colour no class has, and a colour in use
    // cannot be picked again.
    void reset_undone_brings_back_every_class_with_its_colour() {
        QVERIFY(add_class(*h, "A", "cyan"));
        QVERIFY(add_class(*h, "B"));
        QVERIFY(add_class(*h, "C", "gold"));
        for (const char* name : {"A", "B", "C"}) {
            select(*h, name);
            click(train(), 0.1, 0.1);
            click(eval(), -0.1, 0.2);
        }
        select(*h, "B");
        const Shown before = shown(*h);
        menus()->reset_menu->trigger();
        QVERIFY(probe().total_names().empty() && train()->class_info.empty());

        h->undo();
        COMPARE_SHOWN(shown(*h), before);
        QCOMPARE(probe().item_now().second, std::optional<std::string>("B"));
        std::vector<std::string> colours;
        for (const auto& [name, e] : train()->class_info)
            colours.push_back(e.color);

        QVERIFY(add_class(*h, "D"));
        const std::string fresh = entry_of(train(), "D").color;
        QVERIFY2(std::find(colours.begin(), colours.end(), fresh) == colours.end(), fresh.c_str());
        QVERIFY(add_class(*h, "E", "cyan"));  // A has it: refused
        QVERIFY(!train()->class_info.contains("E"));
        // The colour of an undone class is free again.
        QVERIFY(add_class(*h, "F", "orchid"));
        QVERIFY(train()->class_info.contains("F"));
        h->undo();
        QVERIFY(!train()->class_info.contains("F"));
        QVERIFY(add_class(*h, "G", "orchid"));
        QCOMPARE(entry_of(train(), "G").color, std::string("orchid"));
    }

    // Strokes share the points of earlier steps. Past the bound on what the steps hold beyond
    // the current data the oldest steps go, the newest always stays, and what is left still
    // undoes and redoes.
    void memory_bound_drops_the_oldest_steps() {
        QVERIFY(add_class(*h, "A"));
        menus()->draw_gauss_menu->trigger();
        constexpr std::size_t per_stroke = 20000;
        train()->num_points = per_stroke;
        const std::size_t stroke_bytes = per_stroke * 2 * sizeof(double);
        const std::size_t start = probe().history().memory_used();
        for (int i = 0; i < 4; ++i)
            click(train(), -0.5 + 0.3 * i, 0.0);
        // Each stroke holds its own points once, not the class's points so far.
        const std::size_t held = probe().history().memory_used() - start;
        QVERIFY2(held >= 4 * stroke_bytes && held < 5 * stroke_bytes,
                 qPrintable(QString::number(held)));

        // Cleared points live on only in the steps.
        menus()->clear_train_data->trigger();
        for (int i = 0; i < 2; ++i) {
            click(train(), 0.1 * i, 0.2);
            menus()->clear_train_data->trigger();
        }
        QCOMPARE(stack().count(), 10);
        probe().history().set_memory_limit(2 * stroke_bytes + stroke_bytes / 2);
        QVERIFY(probe().history().memory_used() <= probe().history().memory_limit());
        // The first Clear held the four strokes: it went, and the steps before it.
        QCOMPARE(stack().count(), 4);
        QCOMPARE(menus()->undo_menu->text(), QString("Undo Clear Train Data"));
        h->undo();
        QCOMPARE(entry_of(train(), "A").x.size(), per_stroke);
        while (stack().canUndo())
            h->undo();
        QVERIFY(entry_of(train(), "A").x.empty());
        for (int i = 0; i < 3; ++i)
            h->redo();
        QCOMPARE(entry_of(train(), "A").x.size(), per_stroke);
        h->redo();

        // A bound below one step keeps the newest.
        probe().history().set_memory_limit(0);
        QCOMPARE(stack().count(), 1);
        h->undo();
        QCOMPARE(entry_of(train(), "A").x.size(), per_stroke);
        QVERIFY(!stack().canUndo());
    }

    // Undo in the middle of a stroke ends the stroke as a step and undoes it; the mouse adds
    // nothing more until the next press.
    void undo_during_a_stroke_ends_it() {
        QVERIFY(add_class(*h, "A"));
        const int count = stack().count();
        press(train(), 0.0, 0.0);
        move(train(), 0.1, 0.1);
        h->undo();
        QCOMPARE(stack().count(), count + 1);
        QVERIFY(entry_of(train(), "A").x.empty());
        move(train(), 0.2, 0.2);
        release(train(), 0.2, 0.2);
        QVERIFY(entry_of(train(), "A").x.empty());
        QCOMPARE(menus()->redo_menu->text(), QString("Redo Point Stroke"));
    }

    void refused_and_greyed_while_a_run_goes_on() {
        put_classes(*h, {"A", "B"}, generate_gaussian_pattern(PatternId::TwoGaussian, 20, {}, {}));
        select(*h, "A");
        click(train(), 0.5, 0.5);
        auto* s = new Second(h.get());
        s->setAttribute(Qt::WA_DeleteOnClose);
        s->gen_params_window("UNDOHOLD", ParamBlock{{"name", "Hold"}}, 2);
        s->submit->click();
        HOLD::release = false;
        menus()->train_menu->trigger();
        QVERIFY(probe().busy());
        QVERIFY(!menus()->undo_menu->isEnabled());
        const Shown held = shown(*h);
        h->undo();
        COMPARE_SHOWN(shown(*h), held);
        QCOMPARE(h->ui->notice->text(),
                 QString("A run is in progress: wait for it or cancel it (Esc)"));
        HOLD::release = true;
        QVERIFY(wait_for_run(*h));
        QVERIFY(menus()->undo_menu->isEnabled());
        QCOMPARE(menus()->undo_menu->text(), QString("Undo Point Stroke"));
        // Undo is a change of data: the surface of the run goes as with any other.
        QVERIFY(train()->result_shown);
        h->undo();
        QVERIFY(!train()->result_shown);
        QCOMPARE(entry_of(train(), "A").x.size(), std::size_t{20});
    }
};

ZARN_GUI_TEST_MAIN(UndoTest)
#include "test_gui_undo.moc"
