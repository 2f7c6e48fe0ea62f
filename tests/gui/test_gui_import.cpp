// Tables imported through their column dialog, files dropped on the displays or named on the
// command line, File > Open Recent, and the settings a second window takes over.
#include <sys/stat.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTableWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "algo_test_support.h"
#include "demo/zarn_data_io.h"
#include "fake_dialogs.h"
#include "gui/zarn_gui_progress.h"
#include "gui/zarn_gui_settings.h"
#include "gui_test_main.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Rows with every way of being unusable: a missing value, a word, an infinity, no label and a
// short row; a quoted label with a comma is one label.
constexpr const char* TABLE =
    "# a small table\n"
    "length,width,\"kind\"\n"
    "1.0,2.0,a\n"
    "2.0,3.0,b\n"
    "3.0,,a\n"
    "x,1.0,b\n"
    "4.0,5.0,\"c, quoted\"\n"
    "5.0,inf,a\n"
    "6.0,7.0,\n"
    "7.0,8.0,a\n"
    "8.0,9.0\n";

// Drags urls over the display and drops them; false when the display refused them.
bool drop(PlotDisplay* d, const QList<QUrl>& urls) {
    // The events keep only a pointer to mime, so it is declared first and outlives both of them.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = d->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d, &enter);
    // Qt sends no drop to a widget that refused the drag's entry, so the helper stops here. A
    // false result therefore means either a refused entry or a refused drop.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d, &dropped);
    return dropped.isAccepted();
}

// Gives a list rather than one URL, so that two results can be joined with + into a drop of
// several files.
QList<QUrl> local(const std::string& path) {
    return {QUrl::fromLocalFile(QString::fromStdString(path))};
}

// Gives 0 both for a class that is absent and for one without points. A test that must tell the
// two apart has to look at class_info.names() or find() as well.
std::size_t points_of(const PlotDisplay* d, const std::string& name) {
    const ClassEntry* e = d->class_info.find(name);
    return e ? e->x.size() : 0;
}

// Separators become "--", so one comparison of lists checks the entries, their order and where the
// line between them falls.
QStringList recent_texts(const MenuBar* m) {
    QStringList out;
    for (const QAction* a : m->recent_menu->actions())
        out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

QAction* recent_item(const MenuBar* m, const QString& text) {
    for (QAction* a : m->recent_menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

// Each test drives the window through its menus, drops and dialogs. A command that would ask for a
// file takes the next text from dialogs.answers, in order, and what it asked for (caption, folder)
// is read back from dialogs.asked.
class ImportTest : public WindowFixture {
    Q_OBJECT
    FakeDialogs dialogs;

    // File > Import Data Set... with the table's name given to the file dialog, once the
    // table has been read on the worker.
    ImportDialog* import(const std::string& path) {
        // The answer has to be queued before the trigger, because the command asks for its file
        // while trigger() runs.
        dialogs.answers.push_back(QString::fromStdString(path));
        menus()->import_menu->trigger();
        // Null stands for a run that did not end in time as well as for a table that opened no
        // dialog. Tests that expect a refusal therefore check the warning's text too.
        if (!wait_for_run(*h)) return nullptr;
        return probe().import_dialog();
    }

    // Empty when no warning is shown, so a contains() or startsWith() check then fails plainly
    // instead of reading through a null pointer.
    QString warning_text() const {
        return probe().warning() ? probe().warning()->informativeText() : QString();
    }

    // A trained LDA model written to path.
    void write_model(const std::string& path) {
        // Two classes of four points, one near the lower left and one near the upper right, which
        // a linear method separates easily. A failing QVERIFY in here returns from this helper
        // alone; the calling test runs on, though it is marked as failed.
        put_classes(*h, {"A", "B"},
                    {{{0.1, 0.2, 0.15, 0.12}, {0.1, 0.12, 0.2, 0.18}},
                     {{0.8, 0.9, 0.85, 0.82}, {0.7, 0.8, 0.75, 0.9}}});
        QVERIFY(choose_algorithm(*h, "LDA"));
        run_train(*h);
        QVERIFY(probe().algo()->save_model(path));
    }

  private slots:
    void init() {
        // The base prepares the window first. The fake dialogs are then emptied, so that an answer
        // left unused by the previous test is not handed to this one and asked.back() speaks of
        // this test alone.
        WindowFixture::init();
        dialogs = {};
        dialogs.install();
    }
    // DataIO keeps the file dialog function beyond a single test, so it is cleared once the last
    // test is done and before the fixture with its dialogs goes away.
    void cleanupTestCase() { DataIO::set_file_dialog({}); }

    // Of the nine rows of TABLE four are usable: (1, 2) and (7, 8) for a, (2, 3) for b and (4, 5)
    // for the quoted label. The other five each fail in their own way, which gives the 4 and 5 of
    // the log line below.
    void import_makes_a_class_per_label_and_counts_skipped_rows() {
        const TempDir dir("zarn_import");
        QVERIFY(add_class(*h, "Old"));  // an empty class stays, and keeps its colour
        // Taken as a copy, since the import adds classes to the container that the found entry
        // lives in.
        const std::string old_color = train()->class_info.find("Old")->color;
        ImportDialog* dialog = import(dir.file("table.csv", TABLE));
        QVERIFY(dialog);
        QCOMPARE(dialogs.asked.back().caption, QStringLiteral("Import Data Set"));
        // The preview shows unusable rows too; only the comment line and the header are left out.
        // Rows are sorted out later, when OK is clicked.
        QCOMPARE(dialog->preview->rowCount(), 9);
        // length holds a word, and width a gap and an infinity, yet both are still preset as the
        // coordinates and kind as the label.
        QCOMPARE(dialog->x_column->currentText(), QStringLiteral("length"));
        QCOMPARE(dialog->y_column->currentText(), QStringLiteral("width"));
        QCOMPARE(dialog->label_column->currentText(), QStringLiteral("kind"));
        QCOMPARE(dialog->target->currentText(), QStringLiteral("Train"));
        dialog->buttons->button(QDialogButtonBox::Ok)->click();

        // Existing classes keep their place, and new ones follow in the order in which their
        // labels first appear in usable rows.
        QCOMPARE(train()->class_info.names(),
                 (std::vector<std::string>{"Old", "a", "b", "c, quoted"}));
        const ClassEntry* a = train()->class_info.find("a");
        QCOMPARE(a->x, (std::vector<double>{1.0, 7.0}));
        QCOMPARE(a->y, (std::vector<double>{2.0, 8.0}));
        QCOMPARE(points_of(train(), "b"), std::size_t(1));
        QCOMPARE(points_of(train(), "c, quoted"), std::size_t(1));
        QCOMPARE(points_of(eval(), "a"), std::size_t(0));
        // insert() reports false for a value already in the set. Starting with the colour of Old,
        // the loop thus proves that the new colours differ from it and from one another.
        std::set<std::string> colors{old_color};
        for (const std::string name : {"a", "b", "c, quoted"})
            QVERIFY2(colors.insert(train()->class_info.find(name)->color).second, name.c_str());
        // The axes fit the data, as a loaded class data file's do.
        QCOMPARE(train()->x_axis.front(), 0.0);
        // The imported points run from 1 to 7 in x and from 2 to 8 in y, so each limit lies one
        // unit outside the data.
        QCOMPARE(train()->x_axis.back(), 8.0);
        QCOMPARE(train()->y_axis.front(), 1.0);
        QCOMPARE(train()->y_axis.back(), 9.0);
        // One line covers the whole import, not one for each class.
        QCOMPARE(log().count(QStringLiteral("Imported")), 1);
        QVERIFY(log().contains(
            QStringLiteral("Imported 4 rows of table.csv into Train: 3 classes; 5 rows skipped "
                           "(missing or non-numeric values)")));

        // One step of the history: undone, only the class that was there stays.
        QCOMPARE(menus()->undo_menu->text(), QStringLiteral("Undo Import Data Set"));
        menus()->undo_menu->trigger();
        QCOMPARE(train()->class_info.names(), std::vector<std::string>{"Old"});
        menus()->redo_menu->trigger();
        // Redo has to bring back the points, not just the class names.
        QCOMPARE(points_of(train(), "a"), std::size_t(2));
    }

    void chosen_columns_and_display_are_used() {
        const TempDir dir("zarn_import");
        ImportDialog* dialog = import(dir.file("table.csv", TABLE));
        QVERIFY(dialog);
        // Until the next line runs, x and y both name column 1, so the dialog has to bear a
        // doubled choice while the columns are being swapped.
        dialog->x_column->setCurrentIndex(1);
        dialog->y_column->setCurrentIndex(0);
        dialog->target->setCurrentIndex(1);
        // Column 0 is now y. The preview's headings have to follow the choice at once, before OK
        // is clicked.
        QVERIFY(dialog->preview->horizontalHeaderItem(0)->text().contains(QStringLiteral("(y)")));
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        const ClassEntry* a = eval()->class_info.find("a");
        QVERIFY(a);
        // The same two rows of a as with the defaults, mirrored: (1, 2) and (7, 8) become (2, 1)
        // and (8, 7).
        QCOMPARE(a->x, (std::vector<double>{2.0, 8.0}));
        QCOMPARE(a->y, (std::vector<double>{1.0, 7.0}));
        QCOMPARE(points_of(train(), "a"), std::size_t(0));
        QVERIFY(
            log().contains(QStringLiteral("Imported 4 rows of table.csv into Eval: 3 classes;")));
    }

    void tables_that_cannot_be_imported_leave_the_displays_alone() {
        const TempDir dir("zarn_import");
        // A directory whose name ends like a table's, so the extension alone cannot pass it as a
        // file.
        std::filesystem::create_directory(dir.path("folder.csv"));
        // Each case pairs a path with a piece of the warning it must cause. An unclosed quote, an
        // empty file and a zip signature followed by junk all count as no table, while a lone
        // header, a directory and a missing file have messages of their own.
        const struct {
            std::string path;
            const char* says;
        } cases[] = {
            {dir.file("quote.csv", "a,b,c\n1,2,\"open\n"), "no comma-separated or .xlsx table"},
            {dir.file("empty.csv", ""), "no comma-separated or .xlsx table"},
            {dir.file("header.csv", "a,b,c\n"), "has no rows below its header"},
            {dir.path("folder.csv"), "folder.csv is a directory"},
            {dir.path("missing.csv"), "missing.csv does not exist"},
            {dir.file("broken.xlsx", std::string("PK\3\4") + std::string(64, 'x')),
             "no comma-separated or .xlsx table"},
        };
        // One class with one clicked point is the state to protect; a refused import that cleared,
        // replaced or added to it would show in the names or in the count.
        QVERIFY(add_class(*h, "Kept"));
        click(train(), 0.2, 0.3);
        QCOMPARE(points_of(train(), "Kept"), std::size_t(1));
        for (const auto& c : cases) {
            QVERIFY(!import(c.path));
            QVERIFY2(warning_text().contains(QLatin1String(c.says)), qPrintable(warning_text()));
            QCOMPARE(train()->class_info.names(), std::vector<std::string>{"Kept"});
            QCOMPARE(points_of(train(), "Kept"), std::size_t(1));
        }
        // A table whose chosen columns hold no usable row imports nothing.
        ImportDialog* dialog = import(dir.file("words.csv", "p,q,r\nx,y,z\nu,v,w\n"));
        // This table has a header and rows, so it passes the reading and the dialog opens. That no
        // row holds numbers comes out only when OK is clicked.
        QVERIFY(dialog);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY2(warning_text().startsWith(QLatin1String("Nothing was imported")),
                 qPrintable(warning_text()));
        QCOMPARE(train()->class_info.names(), std::vector<std::string>{"Kept"});
        // The search is case-sensitive, so it looks for the success line and would not match the
        // "imported" of the warning.
        QVERIFY(!log().contains(QStringLiteral("Imported")));
    }

    // A table is read on the worker: the data commands wait meanwhile, Cancel leaves all as
    // it was, and a spreadsheet that would inflate to gigabytes is refused with its cause.
    void tables_are_read_on_the_worker() {
        const TempDir dir("zarn_import");
        QVERIFY(add_class(*h, "Kept"));
        click(train(), 0.2, 0.3);
        // The log and the undo text are noted before the import, so that a cancelled run can be
        // shown to leave no line and no step of the history.
        const QString before = log();
        const QString undo = menus()->undo_menu->text();
        // Enough cells that the reading meets several cancellation points.
        std::string big = "x,y,label\n";
        for (int i = 0; i < 200000; ++i)
            big += std::to_string(i % 97) + "," + std::to_string(i % 89) + ",c" +
                   std::to_string(i % 3) + "\n";
        // Triggered by hand rather than through import(), which would wait for the end of the run
        // and leave no moment to cancel it.
        dialogs.answers.push_back(QString::fromStdString(dir.file("big.csv", big)));
        menus()->import_menu->trigger();
        // trigger() returns while the worker is still reading, which is why the table must be
        // large: a small one might be finished before Cancel is clicked.
        QVERIFY(probe().busy());
        QVERIFY(!menus()->load_train_menu->isEnabled() && !menus()->import_menu->isEnabled());
        probe().progress()->cancel->click();
        // A cancelled run also counts as ended here. What tells it from a success is the missing
        // dialog, and from a failure the missing warning.
        QVERIFY(wait_for_run(*h));
        QVERIFY(!probe().import_dialog());
        QVERIFY(!probe().warning());
        QCOMPARE(h->ui->notice->text(), QStringLiteral("Import cancelled"));
        QCOMPARE(train()->class_info.names(), std::vector<std::string>{"Kept"});
        QCOMPARE(points_of(train(), "Kept"), std::size_t(1));
        // The cancellation is told in the notice alone and not in the log.
        QCOMPARE(log(), before);
        QVERIFY(menus()->import_menu->isEnabled());
        QCOMPARE(menus()->undo_menu->text(), undo);

        // The same table, not cancelled, imports.
        ImportDialog* dialog = import(dir.path("big.csv"));
        QVERIFY(dialog);
        QCOMPARE(dialog->preview->rowCount() > 0, true);
        // Closed without OK, so nothing is imported and Kept must still be the only class further
        // down.
        dialog->close();

        const std::string amplifying =
            std::string(ZARN_FUZZ_CORPUS_DIR) + "/fuzz_xlsx_members/amplifying_sheet.xlsx";
        QVERIFY(!import(amplifying));
        QVERIFY2(warning_text().contains(QLatin1String(
                     "amplifying_sheet.xlsx is a spreadsheet whose part xl/worksheets/sheet1.xml "
                     "inflates to more than an archive of this size may hold")),
                 qPrintable(warning_text()));
        QCOMPARE(train()->class_info.names(), std::vector<std::string>{"Kept"});
        // A refusal has to end the run as fully as a success does, or the data commands would stay
        // disabled.
        QVERIFY(!probe().busy() && menus()->import_menu->isEnabled());
    }

    // A label across lines could not be saved as a class name: the import is refused.
    void labels_that_no_class_data_file_can_hold_are_refused() {
        const TempDir dir("zarn_import");
        // The line break stands inside quotes, so the table itself is valid and its dialog opens;
        // the label is turned down only at OK.
        ImportDialog* dialog =
            import(dir.file("lines.csv", "x,y,label\n1,2,a\n3,4,\"two\nlines\"\n5,6,b\n"));
        QVERIFY(dialog);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY2(warning_text().contains(QLatin1String("holds a line break")),
                 qPrintable(warning_text()));
        // The warning shows the label with a space where its line break was, which keeps the
        // message on one line.
        QVERIFY(warning_text().contains(QLatin1String("two lines")));
        // The refusal covers the whole table: the good rows of a and b are not imported either.
        QVERIFY(train()->class_info.empty());
        QVERIFY(!log().contains(QStringLiteral("Imported")));
    }

    void example_tables_import_with_their_defaults() {
        for (const auto& [file, rows, classes] :
             {std::tuple{"iris.csv", 150, 3}, std::tuple{"wine.csv", 178, 3}}) {
            ImportDialog* dialog = import(std::string(ZARN_EXAMPLES_DIR) + "/" + file);
            QVERIFY(dialog);
            dialog->buttons->button(QDialogButtonBox::Ok)->click();
            // Summed over the classes, the points must equal the table's rows (150 for iris.csv),
            // which shows that no row was skipped.
            std::size_t points = 0;
            for (const auto& [name, entry] : train()->class_info)
                points += entry.x.size();
            QCOMPARE(points, std::size_t(rows));
            QCOMPARE(train()->class_info.size(), std::size_t(classes));
            // An import adds to the classes already there, so without a new window the second
            // table's counts would include the first's.
            h->reset_window();
        }
    }

    // The label preset is the first column whose cells are not all numbers, else the last;
    // x and y the first two other columns of numbers.
    void presets_follow_the_columns_of_numbers() {
        const TempDir dir("zarn_import");
        // Each case gives a table and the columns that must be preset. In the third all columns
        // are numbers, so the last, c, becomes the label. In the fourth the label stands second,
        // and x and y pass over it to p and q.
        const struct {
            const char* table;
            const char* label;
            const char* x;
            const char* y;
        } cases[] = {
            {"label,x,y\nred,1,2\nblue,3,4\nred,5,6\n", "label", "x", "y"},
            {"x,y,kind\n1,2,a\n3,4,b\n", "kind", "x", "y"},
            {"a,b,c\n1,2,3\n4,5,6\n", "c", "a", "b"},
            {"p,name,q,r\n1,one,2,3\n4,two,5,6\n", "name", "p", "q"},
            // A column of numbers with one gap marked NA stays one of numbers.
            {"u,v,w,tag\n1,NA,2,s\n3,4,5,t\n6,7,8,s\n", "tag", "u", "v"},
        };
        for (const auto& c : cases) {
            // The same file name is written anew for each case, so the presets have to come from
            // the table just read and not from an earlier one of that name.
            ImportDialog* dialog = import(dir.file("presets.csv", c.table));
            QVERIFY(dialog);
            QCOMPARE(dialog->label_column->currentText(), QString(c.label));
            QCOMPARE(dialog->x_column->currentText(), QString(c.x));
            QCOMPARE(dialog->y_column->currentText(), QString(c.y));
            dialog->close();
        }
    }

    // An imported table gets round limits, so that the ticks read as round numbers, and its
    // axes the names of the columns shown; other data keep their limits and untitled axes.
    void imported_tables_get_round_ticks_and_titled_axes() {
        const TempDir dir("zarn_import");
        ImportDialog* dialog = import(dir.file("labels.csv",
                                               "label,x,y\nred,0.99,1.1\n"
                                               "blue,1.98,2.2\nred,2.96,3.3\n"));
        QVERIFY(dialog);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(train()->class_info.names(), (std::vector<std::string>{"red", "blue"}));
        QCOMPARE(train()->canvas->xAxis->label(), QStringLiteral("x"));
        QCOMPARE(train()->canvas->yAxis->label(), QStringLiteral("y"));
        // Round: each tick a whole multiple of a step of 1, 2, 2.5 or 5 times a power of ten,
        // the data inside.
        const auto round_ticks = [](const std::vector<double>& ticks, double lo, double hi) {
            if (ticks.size() != std::size_t(TICK_COUNT)) return false;
            const double step = (ticks.back() - ticks.front()) / (TICK_COUNT - 1);
            const double power = std::pow(10.0, std::floor(std::log10(step)));
            const double m = step / power;
            bool ok = ticks.front() <= lo && hi <= ticks.back();
            constexpr double ROUND[] = {1.0, 2.0, 2.5, 5.0};
            ok = ok && std::any_of(std::begin(ROUND), std::end(ROUND),
                                   [m](double r) { return std::abs(m - r) < 1e-9; });
            // Each tick divided by the step must be a whole number: 0.5 gives 1 and 4.5 gives 9.
            // The small tolerance allows for the rounding error of the division.
            for (const double t : ticks)
                ok = ok && std::abs(t / step - std::round(t / step)) < 1e-9;
            return ok;
        };
        QVERIFY(round_ticks(train()->x_axis, 0.99, 2.96));
        QVERIFY(round_ticks(train()->y_axis, 1.1, 3.3));
        // 0.99 to 2.96 with a margin of 5%: steps of 0.5 from 0.5 to 4.5.
        QCOMPARE(train()->x_axis.front(), 0.5);
        QCOMPARE(train()->x_axis.back(), 4.5);

        // The wine table: its first two columns, on round ticks.
        h->reset_window();
        // The new window starts untitled, so the titles checked below can come only from the wine
        // import.
        QVERIFY(train()->canvas->xAxis->label().isEmpty());
        dialog = import(std::string(ZARN_EXAMPLES_DIR) + "/wine.csv");
        QVERIFY(dialog);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(train()->canvas->xAxis->label(), QStringLiteral("alcohol"));
        QCOMPARE(train()->canvas->yAxis->label(), QStringLiteral("malic_acid"));
        // The limits start far beyond any value of the table, so the first point replaces them.
        // They are taken from the points in the display, over all classes together.
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (const auto& [name, e] : train()->class_info)
            for (std::size_t i = 0; i < e.x.size(); ++i) {
                lo[0] = std::min(lo[0], e.x[i]);
                hi[0] = std::max(hi[0], e.x[i]);
                lo[1] = std::min(lo[1], e.y[i]);
                hi[1] = std::max(hi[1], e.y[i]);
            }
        QVERIFY(round_ticks(train()->x_axis, lo[0], hi[0]));
        QVERIFY(round_ticks(train()->y_axis, lo[1], hi[1]));
        // save() creates no folders, so the path is made first; mkpath also succeeds when it
        // already exists.
        QDir().mkpath(QStringLiteral(ZARN_BUILD_DIR "/screenshots"));
        // Draws the plot in its present state before the window is grabbed for the picture.
        train()->canvas->replot();
        QVERIFY(h->ui->grab().save(
            QStringLiteral(ZARN_BUILD_DIR "/screenshots/window_import_wine.png")));

        // The titles go with the import when it is undone, and with the data they name.
        menus()->undo_menu->trigger();
        QVERIFY(train()->canvas->xAxis->label().isEmpty());
        menus()->redo_menu->trigger();
        QCOMPARE(train()->canvas->xAxis->label(), QStringLiteral("alcohol"));
        menus()->clear_train_data->trigger();
        QVERIFY(train()->canvas->xAxis->label().isEmpty());
    }

    void dropped_files_load_into_their_display() {
        const TempDir dir("zarn_drop");
        // Both files end in .csv, so the content must decide: rows of a class name and two numbers
        // load directly, while TABLE with its header opens the import dialog.
        const std::string data = dir.file("points.csv", "p,0.5,0.5\np,0.6,0.4\n");
        const std::string table = dir.file("table.csv", TABLE);
        const std::string model = dir.path("model.pkl");
        write_model(model);
        // Writing the model left classes A and B in the window; the drops below need empty
        // displays for their counts.
        h->reset_window();
        for (PlotDisplay* d :
             {static_cast<PlotDisplay*>(train()), static_cast<PlotDisplay*>(eval())}) {
            PlotDisplay* other = d == train() ? static_cast<PlotDisplay*>(eval()) : train();
            QVERIFY(drop(d, local(data)));
            QCOMPARE(points_of(d, "p"), std::size_t(2));
            // The window is not reset between the passes. When the file is dropped on Train, Eval
            // is still empty; when it is then dropped on Eval, Train holds the two points of the
            // first pass.
            QCOMPARE(points_of(other, "p"), std::size_t(d == eval() ? 2 : 0));

            QVERIFY(drop(d, local(table)));
            // The drop only starts the reading on the worker; the dialog comes once that has
            // ended.
            QVERIFY(wait_for_run(*h));
            QVERIFY(probe().import_dialog());
            // The display under the drop presets the target: index 0 is Train and 1 is Eval.
            QCOMPARE(probe().import_dialog()->target->currentIndex(), d == train() ? 0 : 1);
            probe().import_dialog()->close();

            // Emptied so that the line looked for below comes from this drop and not from the pass
            // before.
            h->ui->process_desc->clear();
            QVERIFY(drop(d, local(model)));
            QVERIFY2(log().contains(QStringLiteral("Algorithm: LDA")), qPrintable(log()));
        }

        // Refused: a file on the web, two files, anything during a run.
        h->reset_window();
        QVERIFY(!drop(train(), {QUrl(QStringLiteral("https://example.org/points.csv"))}));
        QVERIFY(!drop(train(), local(data) + local(table)));
        train()->locked = true;
        QVERIFY(!drop(train(), local(data)));
        train()->locked = false;
        // The handler is called directly here, past the display's own refusal, so it has to turn
        // the file away by itself while a run is on.
        probe().set_busy(true);
        h->dropped(train(), QString::fromStdString(data));
        probe().set_busy(false);
        // Checked once for all the refusals above: had one of them loaded its file after all,
        // Train would hold a class.
        QVERIFY(train()->class_info.empty());
    }

    void open_recent_loads_and_forgets_a_missing_file() {
        const TempDir dir("zarn_recent");
        const std::string first = dir.file("first.csv", "p,0.1,0.1\n");
        const std::string second = dir.file("second.csv", "q,0.2,0.2\nq,0.3,0.3\n");
        QCOMPARE(recent_texts(menus()), QStringList{"Clear Recent"});
        // Answers are used in order: the first file goes to Train and the second to Eval.
        dialogs.answers = {QString::fromStdString(first), QString::fromStdString(second)};
        menus()->load_train_menu->trigger();
        menus()->load_eval_menu->trigger();
        // The newest file comes first, and each entry names the display it was loaded into.
        QCOMPARE(recent_texts(menus()), (QStringList{"&1 second.csv (Eval)", "&2 first.csv (Train)",
                                                     "--", "Clear Recent"}));

        // Loading again from the list puts the file first.
        h->reset_window();
        // The list outlives the window's reset, and first.csv is still in second place before it
        // is chosen.
        recent_item(menus(), "&2 first.csv (Train)")->trigger();
        QCOMPARE(points_of(train(), "p"), std::size_t(1));
        QCOMPARE(recent_texts(menus()).first(), QStringLiteral("&1 first.csv (Train)"));

        // A file gone since: a message, the entry leaves the list, the displays stay.
        std::filesystem::remove(second);
        // Loading first.csv has moved second.csv down to number 2, hence the changed text.
        recent_item(menus(), "&2 second.csv (Eval)")->trigger();
        QVERIFY2(warning_text().contains(QLatin1String("no longer exists")),
                 qPrintable(warning_text()));
        QCOMPARE(recent_texts(menus()),
                 (QStringList{"&1 first.csv (Train)", "--", "Clear Recent"}));
        QCOMPARE(points_of(train(), "p"), std::size_t(1));

        recent_item(menus(), "Clear Recent")->trigger();
        QCOMPARE(recent_texts(menus()), QStringList{"Clear Recent"});
        // The item stays visible when the list is empty but is disabled, as there is nothing to
        // clear.
        QVERIFY(!recent_item(menus(), "Clear Recent")->isEnabled());
    }

    void a_second_window_takes_over_the_settings() {
        // Two folders, so that the folder offered at the end shows which of the two loads was
        // remembered.
        const TempDir a("zarn_folder_a");
        const TempDir b("zarn_folder_b");
        const std::string first = a.file("first.csv", "p,0.1,0.1\n");
        const std::string second = b.file("second.csv", "q,0.2,0.2\n");
        h->ui->resize(700, 650);
        menus()->surface_confidence->trigger();
        menus()->show_model->trigger();
        menus()->mark_errors->trigger();
        h->handled_surface_color("autumn");
        dialogs.answers = {QString::fromStdString(first), QString::fromStdString(second)};
        menus()->load_train_menu->trigger();
        menus()->load_eval_menu->trigger();
        QVERIFY(QFileInfo(settings_file()).isFile());

        // The old window must be gone before the new one is built, because it writes its settings
        // as it goes. Assigning directly would construct the new handler first, and it would read
        // the settings too early.
        h.reset();
        h = std::make_unique<EventHandler>();
        QCOMPARE(h->ui->size(), QSize(700, 650));
        QVERIFY(menus()->surface_confidence->isChecked());
        QVERIFY(menus()->show_model->isChecked());
        QVERIFY(menus()->mark_errors->isChecked());
        QVERIFY(menus()->views() == (ViewOptions{true, true, true}));
        QCOMPARE(train()->surface_color, std::string("autumn"));
        QCOMPARE(recent_texts(menus()), (QStringList{"&1 second.csv (Eval)", "&2 first.csv (Train)",
                                                     "--", "Clear Recent"}));
        menus()->load_train_menu->trigger();
        // One folder is shared by both displays: the last load was into Eval from folder b, and
        // the Train dialog now starts there.
        QCOMPARE(dialogs.asked.back().folder, QString::fromStdString(b.path().string()));
        QVERIFY(!log().contains(QStringLiteral("Remembered settings")));
    }

    // Each view alone: its View item turns it on, the settings file keeps it under its key as
    // before, and the next window starts with it on and the others off.
    void each_view_is_remembered_on_its_own() {
        // Each field names a flag of ViewOptions by a member pointer, together with its settings
        // key and the text written when it is on, so a view added to VIEW_FIELDS is tested here
        // without further code.
        for (const ViewField& field : VIEW_FIELDS) {
            const QString key =
                QString::fromLatin1(field.key.data(), static_cast<int>(field.key.size()));
            // Done before the settings are made fresh, because a window writes its settings when
            // it goes and would otherwise put them in the new place.
            h.reset();
            use_fresh_settings();
            h = std::make_unique<EventHandler>();
            QAction* item = menus()->view_item(field.flag);
            QVERIFY2(item && !item->isChecked(), qPrintable(key));
            item->trigger();
            // Starts with all views off and sets this one, so the comparison also fails if the
            // item turned on another view.
            ViewOptions on;
            on.*field.flag = true;
            QVERIFY2(menus()->views() == on, qPrintable(key));

            // The window has to be gone before the file is read, since its settings are written at
            // the latest then.
            h.reset();
            QFile file(settings_file());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // In the INI file the part of a key before the slash is the section, so
            // view/show_model stands under [view] as a line starting with show_model=. Only the
            // part after the slash is looked for.
            const QString line =
                key.section(QLatin1Char('/'), 1) + QLatin1Char('=') +
                QString::fromLatin1(field.on.data(), static_cast<int>(field.on.size()));
            QVERIFY2(QString::fromUtf8(file.readAll()).contains(line), qPrintable(line));
            h = std::make_unique<EventHandler>();
            QVERIFY2(menus()->views() == on, qPrintable(key));
            QVERIFY(menus()->view_item(field.flag)->isChecked());
        }
    }

    void a_window_without_settings_is_as_before() {
        // The remaining checks mean something only if no earlier test left its settings behind.
        QVERIFY(!QFileInfo::exists(settings_file()));
        QCOMPARE(h->ui->size(), QSize(WINDOW_X, WINDOW_Y));
        QVERIFY(menus()->surface_regions->isChecked());
        QVERIFY(!menus()->show_model->isChecked());
        QVERIFY(!menus()->mark_errors->isChecked());
        QCOMPARE(train()->surface_color, std::string(SURFACE_COLOR));
        QCOMPARE(log(), QString());
        menus()->load_model_menu->trigger();
        // With no folder remembered the dialog is given an empty one.
        QCOMPARE(dialogs.asked.back().folder, QString());
    }

    // QSettings writes under Zarn.conf.lock: a pipe of that name blocked the first write for
    // good. It is checked like the settings file: nothing is remembered, with one log line.
    void a_lock_file_that_is_no_file_blocks_nothing() {
        h.reset();
        use_fresh_settings();
        const std::filesystem::path lock = settings_lock_file().toStdString();
        std::filesystem::create_directories(lock.parent_path());
        // The pipe has to be in place before the window is built, since the check of the lock file
        // is made when it starts. mkfifo makes no folders, hence the line above.
        QCOMPARE(::mkfifo(lock.c_str(), 0600), 0);
        h = std::make_unique<EventHandler>();
        QCOMPARE(log().count(QStringLiteral("Remembered settings ignored: ")), 1);
        QVERIFY(log().contains(QStringLiteral("Zarn.conf.lock is no regular file")));
        const TempDir dir("zarn_lock");
        dialogs.answers = {QString::fromStdString(dir.file("p.csv", "p,0.1,0.1\n"))};
        menus()->load_train_menu->trigger();  // remembers its folder and the recent file
        // Loading itself must still work; only the remembering is given up.
        QCOMPARE(points_of(train(), "p"), std::size_t(1));
        h.reset();  // writes the window's settings
        QVERIFY(!QFileInfo::exists(settings_file()));
    }

    // A remembered size far beyond the screen (it took 44 s and 4 GB to show) is held to the
    // screen's room, or to the window's first size where that is more.
    void a_huge_remembered_window_fits_the_screen() {
        h.reset();
        use_fresh_settings();
        const std::filesystem::path file = settings_file().toStdString();
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the window reads it.
        std::ofstream(file) << "[window]\ngeometry=@Rect(0 0 20000 20000)\n";
        h = std::make_unique<EventHandler>();
        // An oversized window is no damage: the size is held back without a log line.
        QVERIFY(!log().contains(QStringLiteral("Remembered settings ignored")));
        // expandedTo takes the larger value for width and height separately. A screen smaller than
        // the first size in one direction thus gives way to the first size in that direction
        // alone.
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size().expandedTo(
            QSize(WINDOW_X, WINDOW_Y));
        QVERIFY2(h->ui->width() <= room.width() && h->ui->height() <= room.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(h->ui->width()).arg(h->ui->height())));
    }

    void a_damaged_settings_file_is_ignored_with_one_log_line() {
        // Each case spoils one part of the file: its syntax, a value of the wrong kind, an unknown
        // name, or a list whose size does not match its entries. The view case has two bad values
        // and must still give a single log line.
        const struct {
            const char* name;
            std::string content;  // empty: a directory in the file's place
        } cases[] = {
            {"unparsable", "[window\ngeometry=@Rect(0 0 500 400)\n"},
            {"geometry", "[window]\ngeometry=a window\n"},
            {"view", "[view]\nsurface=sideways\nshow_model=perhaps\n"},
            {"colour map", "[view]\ncolor_map=no such map\n"},
            {"recent", "[recent]\nsize=99\n1\\kind=train\n1\\path=/x.csv\n"},
            {"recent kind", "[recent]\nsize=1\n1\\kind=picture\n1\\path=/x.csv\n"},
            {"directory", ""},
        };
        for (const auto& c : cases) {
            h.reset();
            use_fresh_settings();
            const std::filesystem::path file = settings_file().toStdString();
            // For the directory case the settings path itself becomes the directory; for the
            // others only its parent is made, and the file is written next.
            std::filesystem::create_directories(c.content.empty() ? file : file.parent_path());
            if (!c.content.empty()) std::ofstream(file) << c.content;
            h = std::make_unique<EventHandler>();
            QCOMPARE(log().count(QStringLiteral("Remembered settings ignored: ")), 1);
            // From here on the window must look as it does without settings: first size, default
            // view and colour map, and an empty recent list.
            QCOMPARE(h->ui->size(), QSize(WINDOW_X, WINDOW_Y));
            QVERIFY2(menus()->surface_regions->isChecked(), c.name);
            QVERIFY2(!menus()->show_model->isChecked(), c.name);
            QCOMPARE(train()->surface_color, std::string(SURFACE_COLOR));
            QCOMPARE(recent_texts(menus()), QStringList{"Clear Recent"});
            // A damaged file is written anew when the window goes; a directory stays.
            h.reset();
            // The second start reads what the first window left: a rewritten file gives no
            // complaint, while the directory could not be replaced and is reported again.
            h = std::make_unique<EventHandler>();
            QCOMPARE(log().count(QStringLiteral("Remembered settings ignored: ")),
                     c.content.empty() ? 1 : 0);
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it, as is done below.
ZARN_GUI_TEST_MAIN(ImportTest)
#include "test_gui_import.moc"
