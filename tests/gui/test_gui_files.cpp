// The File menu: class data files written and read back, the file dialogs' captions, default
// names and accepted endings, loading into the displays, models and parameter files.
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <cmath>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

#include "algo_test_support.h"
#include "demo/zarn_data_io.h"
#include "fake_dialogs.h"
#include "gui_test_main.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_model_file.h"
#include "zarn_hostile_paths.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Opened in binary, so line endings and bytes are compared as they stand on disk. A file that
// cannot be opened gives an empty string, the same as an empty file; where that difference
// matters, a test asks QFile::exists.
std::string read_all(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces what the file held. The stream is a temporary that is closed at the end of the
// statement, so the text is on disk before a test goes on to read it. A failed write is not
// reported here.
void write_all(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// The smallest data that shows both kinds of class: Class0 has a colour but no points, Class1 has
// the single point (0.5, -0.25).
ClassInfo two_classes() {
    ClassInfo info;
    ClassEntry a;
    a.color = "red";
    info.set("Class0", a);
    ClassEntry b;
    b.color = "blue";
    b.x = {0.5};
    b.y = {-0.25};
    info.set("Class1", b);
    return info;
}

// What the program writes to standard output while it lives.
class StdoutCapture {
  public:
    // The swap returns the buffer std::cout had, which is kept for the destructor. text_ must stay
    // declared above old_: members are built in that order, and the swap needs a finished text_.
    StdoutCapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(old_); }
    // A copy would put the old buffer back when it dies, ending the capture while the first object
    // still lives.
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text() const { return text_.str(); }

  private:
    std::stringstream text_;
    std::streambuf* old_;
};

}  // namespace

// The slots drive the window h through its menus and answer the file dialogs from a queue. A test
// fills dialogs.answers before the action that asks, then looks at the log, the warning box and
// the displays. Calls made directly on DataIO use the same queue.
class FilesTest : public WindowFixture {
    Q_OBJECT
    FakeDialogs dialogs;
    // One directory for the whole run, not one per test. File names such as empty.csv occur in
    // more than one test, so a test must write a file before it reads it.
    TempDir tmp{"zarn_gui_files"};
    QString path(const QString& name) {
        return QString::fromStdString(tmp.path(name.toStdString()));
    }
    // With no box up this gives a null string, so comparing it with an expected text fails in the
    // ordinary way instead of following a null pointer.
    QString warning_text() {
        return probe().warning() ? probe().warning()->informativeText() : QString();
    }

    // Saves the Train or Eval display under the name through the File menu.
    void save_display(bool to_train, const QString& name) {
        // The answer has to be queued first, since the dialog is asked while trigger() runs.
        dialogs.answers = {name};
        (to_train ? h->ui->menu_bar->save_train_menu : h->ui->menu_bar->save_eval_menu)->trigger();
    }
    void load_display(bool to_train, const QString& name) {
        dialogs.answers = {name};
        (to_train ? h->ui->menu_bar->load_train_menu : h->ui->menu_bar->load_eval_menu)->trigger();
    }

  private slots:
    // This slot has the name of the fixture's own, so the fixture's set-up must be called by hand.
    // The fixed seed makes random choices repeat from run to run.
    void initTestCase() {
        WindowFixture::initTestCase();
        reseed_pattern_engine(11);
        dialogs.install();
    }
    // Counterpart of dialogs.install(): DataIO's file dialog setting is static and would otherwise
    // stay in place after the tests are done.
    void cleanupTestCase() { DataIO::set_file_dialog({}); }
    // Runs before each test. Left-over answers would be given to the wrong dialog, and left-over
    // questions would upset tests that compare the whole of dialogs.asked or expect it to be
    // empty.
    void init() {
        WindowFixture::init();
        dialogs.answers.clear();
        dialogs.asked.clear();
    }

    // --- the class data file

    void writes_the_five_header_lines_and_fixed_rows() {
        const QString f = path("a.csv");
        // Points are added to Class1 before Class0, yet the rows below start with Class0: rows
        // follow the order of the classes, not the order in which points came. Coordinates get six
        // decimals, so -12.125 becomes -12.125000, while the limits use the shorter form.
        ClassInfo info = two_classes();
        info.find("Class1")->x.push_back(0.5);
        info.find("Class1")->y.push_back(0.5);
        info.find("Class0")->x.push_back(-12.125);
        info.find("Class0")->y.push_back(3.0);
        QVERIFY(DataIO::write_data(info, f.toStdString(), {-1.0, 1.0, -1.0, 1.0}));
        const std::string expected = "# filename: " + f.toStdString() +
                                     "\n"
                                     "# classes: [Class0,Class1]\n"
                                     "# colors: [red,blue]\n"
                                     "# limits: [-1.0,1.0,-1.0,1.0]\n"
                                     "# \n"
                                     "Class0,-12.125000,3.000000\n"
                                     "Class1,0.500000,-0.250000\n"
                                     "Class1,0.500000,0.500000\n";
        QCOMPARE(QString::fromStdString(read_all(f)), QString::fromStdString(expected));
    }

    void limits_are_the_shortest_round_trip_text() {
        // The cases pin where the form changes. 0.0001 is written out but 1.5e-5 takes an
        // exponent; 1234567890123456.0 is written out but 1e16 takes one. Whole numbers without an
        // exponent keep their ".0".
        const std::vector<std::pair<double, std::string>> cases{
            {-1.0, "-1.0"},
            {0.0, "0.0"},
            {0.1, "0.1"},
            {100000.0, "100000.0"},
            {1e22, "1e+22"},
            {1.5e-5, "1.5e-05"},
            {0.0001, "0.0001"},
            {123.456, "123.456"},
            {1e16, "1e+16"},
            {-2.5e-300, "-2.5e-300"},
            {1234567890123456.0, "1234567890123456.0"}};
        for (const auto& [v, text] : cases)
            QCOMPARE(QString::fromStdString(shortest_repr(v)), QString::fromStdString(text));
        // Magnitudes run over about eighty powers of ten with alternating sign, from a fixed seed
        // so that a failure can be repeated. No value is 0, so the 0.0 that stands for a failed
        // parse cannot pass as a match.
        std::mt19937_64 gen(3);
        std::uniform_real_distribution<double> exp(-40, 40);
        for (int i = 0; i < 2000; ++i) {
            const double v = std::pow(10.0, exp(gen)) * (i % 2 ? -1 : 1) * 1.2345678901234;
            QCOMPARE(parse_double(shortest_repr(v)).value_or(0.0), v);
        }
    }

    void reads_headers_rows_and_edge_cases() {
        const QString f = path("r.csv");
        // Blanks around the key, the names and the numbers do not count, nor does a carriage
        // return at the line's end. A second colors line replaces the first instead of adding to
        // it, and fields after the third are ignored.
        write_all(f,
                  "# filename: x\n"
                  "# classes : [ A, B ,C ]\n"
                  "# colors: [red,blue]\n"
                  "#colors: [green]\n"
                  "# limits: [-2.0,2.0,-3.0,3.0]\r\n"
                  "# just a comment\n"
                  "B, 1.5 ,2,extra,fields\n"
                  "Class A,0.500000,0.500000\n"
                  "B,-1,-2\n");
        const auto r = DataIO::read_data(f.toStdString());
        QVERIFY(r);
        QCOMPARE(r->classes, (std::vector<std::string>{"A", "B", "C"}));
        QCOMPARE(r->colors, std::vector<std::string>{"green"});
        QCOMPARE(r->limits, (std::vector<std::string>{"-2.0", "2.0", "-3.0", "3.0"}));
        // Three rows give two groups: the two B rows are gathered although another class stands
        // between them, in the order in which the names first appear.
        QCOMPARE(r->points.size(), std::size_t(2));
        QCOMPARE(r->points[0].first, std::string("B"));
        QCOMPARE(r->points[0].second.x, (std::vector<double>{1.5, -1}));
        QCOMPARE(r->points[0].second.y, (std::vector<double>{2, -2}));
        QCOMPARE(r->points[1].first, std::string("ClassA"));  // blanks dropped

        // A file with headers and no rows is a successful read with no points. That differs from
        // an unreadable row, which gives no result at all.
        write_all(f, "# classes: []\n# colors: []\n# limits: [0.0,1.0,0.0,1.0]\n");
        const auto empty = DataIO::read_data(f.toStdString());
        QVERIFY(empty && empty->classes.empty() && empty->colors.empty() && empty->points.empty());
        QCOMPARE(empty->limits.size(), std::size_t(4));

        // The byte order mark stands before the first "#". Unless it is skipped, the line does not
        // start with "#" and the classes header is missed.
        write_all(f, "\xEF\xBB\xBF# classes: [A,B]\r\nA,1,2\r\nB,3,4\r\n");
        const auto bom = DataIO::read_data(f.toStdString());
        QVERIFY(bom && bom->classes == (std::vector<std::string>{"A", "B"}));
        QCOMPARE(bom->points.size(), std::size_t(2));

        // Headers are optional; their lists then stay empty and the caller has to find names,
        // colours and limits by itself.
        write_all(f, "A,1,2\nB,3,4\n");
        const auto bare = DataIO::read_data(f.toStdString());
        QVERIFY(bare && bare->classes.empty() && bare->colors.empty() && bare->limits.empty());
        QCOMPARE(bare->points.size(), std::size_t(2));
    }

    // Save Train As, then Load Train Data: every name comes back as it was, the header and
    // the rows agree (no warning), and a plain name is written as it always was.
    void class_names_round_trip() {
        // Names with a blank, comma, quote, "#", bracket or colon are quoted in the rows, and
        // inner quotes are doubled. "Iris setosa" needs quotes because blanks in an unquoted field
        // are dropped on reading, which would give "Irissetosa". Letters outside ASCII need none
        // by themselves.
        const struct {
            const char* name;
            const char* field;  // as the rows hold it
        } cases[] = {
            {"Class0", "Class0"},
            {"Iris setosa", "\"Iris setosa\""},
            {"a,b", "\"a,b\""},
            {"say \"hi\"", "\"say \"\"hi\"\"\""},
            {"#N/A", "\"#N/A\""},
            {"[x]: y", "\"[x]: y\""},
            {" padded ", "\" padded \""},
            {"Gr\u00f6\u00dfe_\u00f1_\u540d", "Gr\u00f6\u00dfe_\u00f1_\u540d"},
            {"\u00e9t\u00e9 \u00e0 #2", "\"\u00e9t\u00e9 \u00e0 #2\""},
        };
        std::vector<std::string> names;
        PatternPoints points;
        for (const auto& c : cases) {
            names.push_back(c.name);
            // Sixteenths: exact in the file's six decimals.
            const double at = static_cast<double>(points.size()) / 8;
            // Each class gets its own coordinates, so points that land under the wrong name are
            // noticed. For the third class at is 2/8 = 0.25, which gives the points (0.25, 0.125)
            // and (-0.25, 0.25).
            points.push_back({{at, -at}, {at / 2, at}});
        }
        put_classes(*h, names, points);
        QCOMPARE(train()->class_info.names(), names);
        save_display(true, path("names.csv"));
        const std::string text = read_all(path("names.csv"));
        // The newline before and the comma after tie the match to the whole first field of a row.
        // The name in the header's list cannot satisfy it.
        for (const auto& c : cases)
            QVERIFY2(text.find("\n" + std::string(c.field) + ",") != std::string::npos, c.field);

        // Emptying the window first means that the names and points checked below can come from
        // nowhere but the file.
        h->reset_window();
        h->ui->process_desc->clear();
        load_display(true, path("names.csv"));
        QCOMPARE(train()->class_info.names(), names);
        for (std::size_t k = 0; k < names.size(); ++k) {
            QCOMPARE(entry(train(), names[k])->x, points[k].x);
            QCOMPARE(entry(train(), names[k])->y, points[k].y);
        }
        QVERIFY2(!probe().warning(), qPrintable(warning_text()));
        QVERIFY(!log().contains("LOAD"));
    }

    void unreadable_rows_fail_with_nothing_read() {
        // One bad row makes the whole read fail, even after a good one as in the first case. The
        // result is then empty rather than an exception; "nan" is refused as a coordinate and a
        // class name may not be empty.
        const std::vector<std::string> bad{
            "# classes: [A]\nA,1,2\n\n",  // an empty line is a row without fields
            "A,1\n",
            "A,1,x\n",
            "A,1,nan\n",
            ",1,2\n",
        };
        const QString f = path("bad.csv");
        for (const auto& text : bad) {
            write_all(f, text);
            QVERIFY2(!DataIO::read_data(f.toStdString()), text.c_str());
        }
    }

    void header_without_colon_and_missing_file_throw() {
        // A broken header or a path that cannot be read as a file, here a missing one and a
        // directory, throws DataFileError. Callers thus have two kinds of failure to handle: the
        // exception with its text, and the empty result of an unreadable row.
        const QString f = path("nocolon.csv");
        write_all(f, "# classes [A]\nA,1,2\n");
        QVERIFY_EXCEPTION_THROWN(DataIO::read_data(f.toStdString()), DataFileError);
        QVERIFY_EXCEPTION_THROWN(DataIO::read_data(path("absent.csv").toStdString()),
                                 DataFileError);
        QVERIFY_EXCEPTION_THROWN(DataIO::read_data(tmp.path().string()), DataFileError);
    }

    // What is no regular file is refused at once with the reason (a reader that read
    // /dev/zero would take gigabytes, one that waited on the pipe would never end); empty and
    // cut-short files read as they always did.
    void hostile_class_data_files_are_refused_saying_why() {
        const TempDir dir("zarn_gui_hostile");
        for (const auto& c : hostile_paths(dir, ".csv")) {
            // ru_maxrss is the highest memory use of the process so far, in kilobytes on Linux,
            // and does not fall again. The difference between the two readings is therefore how
            // far this read pushed the peak up; the bound of 64 * 1024 is 64 megabytes.
            struct rusage before {};
            ::getrusage(RUSAGE_SELF, &before);
            // Stays empty when nothing is thrown, so a path that is wrongly accepted fails the
            // comparison below as well.
            QString what;
            try {
                (void)DataIO::read_data(c.path);
            } catch (const DataFileError& e) {
                what = QString::fromStdString(e.what());
            }
            struct rusage after {};
            ::getrusage(RUSAGE_SELF, &after);
            QCOMPARE(what, QString::fromStdString("Unable to read the file " + c.path + ", which " +
                                                  c.reason));
            QVERIFY2(after.ru_maxrss - before.ru_maxrss < 64 * 1024, c.name.c_str());
        }
        write_all(path("empty.csv"), "");
        const auto empty = DataIO::read_data(path("empty.csv").toStdString());
        QVERIFY(empty && empty->points.empty());
        // The last row ends after its second comma, so its y is empty. That counts as an
        // unreadable row: no result, and no exception.
        write_all(path("cut.csv"), "A,1,2\nA,1,");
        QVERIFY(!DataIO::read_data(path("cut.csv").toStdString()));

        // Through the menu: the usual box, with the reason.
        const std::string fifo = dir.path("menu.csv");
        // Nothing ever opens this pipe for writing, so a plain blocking open for reading would
        // hang the test. The load has to find out what the path is before it opens it.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        load_display(true, QString::fromStdString(fifo));
        QCOMPARE(warning_text(),
                 QString::fromStdString("File is not loaded: Unable to read the file " + fifo +
                                        ", which is a named pipe (FIFO)"));
    }

    void failed_write_keeps_the_old_file() {
        const QString f = path("keep.csv");
        write_all(f, "old");
        // The first target uses an ordinary file as a directory, the second lies in a directory
        // that does not exist. Both give false instead of an exception, and the file in the way
        // keeps its content.
        QVERIFY(!DataIO::write_data(two_classes(), (f + "/sub.csv").toStdString(), {-1, 1, -1, 1}));
        QVERIFY(!DataIO::write_data(two_classes(), "/nonexistent_dir_zarn/x.csv", {-1, 1, -1, 1}));
        QCOMPARE(QString::fromStdString(read_all(f)), QString("old"));
    }

    // --- the dialogs

    void dialogs_have_their_captions_defaults_and_filters() {
        DataIO io(h->ui.get());
        // One empty answer for each of the eight calls below; an empty name means that the dialog
        // was cancelled.
        dialogs.answers = {"", "", "", "", "", "", "", ""};
        QVERIFY(!io.load_file("train"));
        QVERIFY(!io.load_file("eval"));
        // Cancelling a save counts as success, because false means that the file could not be
        // written. The other calls return no value on cancel.
        QVERIFY(io.save_file(two_classes(), "train", {-1, 1, -1, 1}));
        QVERIFY(io.save_file(two_classes(), "eval", {-1, 1, -1, 1}));
        QVERIFY(!io.load_model());
        QVERIFY(!io.save_model("LDA"));
        QVERIFY(!io.load_params());
        QVERIFY(!io.save_params("LDA"));
        struct Want {
            bool save;
            const char *caption, *def, *filter;
        };
        // In the order of the calls above. The loading dialogs get neither a default name nor a
        // filter, so the ending is checked after the choice. Default names hold the algorithm in
        // small letters: "LDA" gives zarn_lda.pkl.
        const std::vector<Want> want{
            {false, "Load Train Data", "", ""},
            {false, "Load Eval Data", "", ""},
            {true, "Save Train Data as...", "zarn_train.csv", "CSV Formatted Files (*.csv)"},
            {true, "Save Eval Data as...", "zarn_eval.csv", "CSV Formatted Files (*.csv)"},
            {false, "Load Model", "", ""},
            {true, "Save Model as ...", "zarn_lda.pkl", MODEL_EXTS_STR},
            {false, "Load Parameters", "", ""},
            {true, "Save Parameters as ...", "zarn_lda_param.txt",
             "TXT ML Tools Formatted Parameter Files (*.txt)"},
        };
        QCOMPARE(dialogs.asked.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            QCOMPARE(dialogs.asked[i].save, want[i].save);
            QCOMPARE(dialogs.asked[i].caption, QString(want[i].caption));
            QCOMPARE(dialogs.asked[i].default_name, QString(want[i].def));
            QCOMPARE(dialogs.asked[i].filter, QString(want[i].filter));
        }
    }

    void names_are_accepted_by_their_exact_ending() {
        DataIO io(h->ui.get());
        // The ending is compared with case, must be the last part, and needs something before it,
        // so ".pkl" alone is refused. None of these files exists: load_model and save_model decide
        // on the name and leave the reading and writing to their caller.
        const std::vector<std::pair<QString, bool>> models{
            {"m.pkl", true}, {".pkl", false}, {"m.PKL", false}, {"m.pkl.bak", false}, {"m", false}};
        for (const auto& [name, ok] : models) {
            dialogs.answers = {name, name, name};
            QCOMPARE(io.load_model().has_value(), ok);
            QCOMPARE(io.save_model("KNN").has_value(), ok);
        }
        for (const auto& [name, ok] : std::vector<std::pair<QString, bool>>{
                 {"p.txt", true}, {".txt", false}, {"p.TXT", false}}) {
            dialogs.answers = {name, name};
            QCOMPARE(io.load_params().has_value(), ok);
            QCOMPARE(io.save_params("KNN").has_value(), ok);
        }
        // Both files hold the same readable row, so the ending alone decides. Unlike load_model,
        // load_file also reads what it accepts.
        write_all(path("upper.CSV"), "A,1,2\n");
        dialogs.answers = {path("upper.CSV")};
        QVERIFY(!io.load_file("train"));
        write_all(path("ok.csv"), "A,1,2\n");
        dialogs.answers = {path("ok.csv")};
        QVERIFY(io.load_file("train"));
    }

    void saving_data_fixes_the_extension() {
        DataIO io(h->ui.get());
        // The text after the last dot is replaced, whatever it is, and a name without a dot gets
        // the ending added: "data.txt" becomes data.csv and "plain" becomes plain.csv. The names
        // as typed are not created.
        dialogs.answers = {path("plain"), path("data.txt"), path("dir.x")};
        for (int i = 0; i < 3; ++i)
            QVERIFY(io.save_file(two_classes(), "train", {-1, 1, -1, 1}));
        QVERIFY(QFile::exists(path("plain.csv")));
        QVERIFY(QFile::exists(path("data.csv")));
        QVERIFY(QFile::exists(path("dir.csv")));
        QVERIFY(!QFile::exists(path("plain")) && !QFile::exists(path("data.txt")));
    }

    // --- loading into the displays

    void save_train_and_load_back_into_train_and_eval() {
        // The thirds have no exact form in six decimals: 1/3 is stored as 0.333333, which is off
        // by about 3.3e-7. They test the rounding that the other values do not need.
        put_classes(*h, {"A", "B"}, {{{0.5, -0.3}, {0.25, 0.75}}, {{1.0 / 3}, {-2.0 / 3}}});
        // The x range is moved away from the usual -1 to 1, so finding -2 and 3 after the load
        // shows that the limits came from the file.
        h->ui->input_display->canvas->set_xlim(-2, 3);
        train()->x_axis = {-2, 3};
        train()->initUI();
        // A copy, because reset_window() below empties the display that it is compared with.
        const auto before = train()->class_info;
        save_display(true, path("round"));
        QCOMPARE(dialogs.asked.back().caption, QString("Save Train Data as..."));
        QVERIFY(log().isEmpty());

        h->reset_window();
        h->ui->process_desc->clear();
        load_display(true, path("round.csv"));
        QCOMPARE(train()->class_info.names(), (std::vector<std::string>{"A", "B"}));
        for (const auto& [name, e] : before) {
            const ClassEntry* got = entry(train(), name);
            QVERIFY(got);
            QCOMPARE(got->color, e.color);
            QCOMPARE(got->x.size(), e.x.size());
            for (std::size_t i = 0; i < e.x.size(); ++i) {
                // Half a unit of the sixth decimal, the largest error that rounding to six places
                // can make.
                QVERIFY(std::abs(got->x[i] - e.x[i]) < 5e-7);
                QVERIFY(std::abs(got->y[i] - e.y[i]) < 5e-7);
            }
            // The plotted item must hold as many points as the class, and loaded points must not
            // be marked fresh.
            QVERIFY(got->item && got->item->count() == e.x.size());
            QVERIFY(!got->fresh);
        }
        QCOMPARE(train()->x_axis.front(), -2.0);
        QCOMPARE(train()->x_axis.back(), 3.0);
        QCOMPARE(train()->y_axis.front(), -1.0);
        QCOMPARE(probe().total_names(), (std::vector<std::string>{"A", "B"}));
        QCOMPARE(log(), QString("Classes: added class 'A'\nClasses: added class 'B'"));
        QCOMPARE(probe().train_class(), (std::vector<std::string>{"A", "B"}));

        // Into Eval: the classes exist, so nothing new is logged; Train keeps its points.
        h->ui->process_desc->clear();
        load_display(false, path("round.csv"));
        QCOMPARE(dialogs.asked.back().caption, QString("Load Eval Data"));
        QVERIFY(log().isEmpty());
        QCOMPARE(entry(eval(), "A")->x.size(), std::size_t(2));
        QCOMPARE(entry(train(), "A")->x.size(), std::size_t(2));
        QCOMPARE(eval()->x_axis.back(), 3.0);
    }

    void empty_display_saves_and_loads() {
        save_display(false, path("empty.csv"));
        // The first line holds the path of the file in the temporary directory, so the comparison
        // starts at the second.
        QCOMPARE(QString::fromStdString(read_all(path("empty.csv"))).section('\n', 1),
                 QString("# classes: []\n# colors: []\n# limits: [-1.0,1.0,-1.0,1.0]\n# \n"));
        // Moved out to 5 so that 1.0 after the load can only be the limit from the file. A file
        // without classes still sets the limits and is no error.
        eval()->x_axis = {-5, 5};
        eval()->initUI();
        load_display(false, path("empty.csv"));
        QVERIFY(eval()->class_info.empty());
        QVERIFY(!probe().warning());
        QCOMPARE(eval()->x_axis.back(), 1.0);
    }

    void cancelled_or_wrong_name_logs_and_changes_nothing() {
        put_classes(*h, {"A"}, {{{0.1}, {0.2}}});
        // A cancelled dialog and a wrong ending are treated alike when loading: one log line, and
        // the points stay.
        for (const QString& answer : {QString(), path("x.txt")}) {
            h->ui->process_desc->clear();
            load_display(true, answer);
            QCOMPARE(log(), QString("LOAD: Selected file is incompatible"));
        }
        QCOMPARE(entry(train(), "A")->x, std::vector<double>{0.1});
    }

    void data_only_file_gets_preset_colours_and_widened_limits() {
        put_classes(*h, {"B"}, {});
        const std::string b_color = entry(eval(), "B")->color;
        write_all(path("bare.csv"), "C,0.5,2\nB,-1,-0.5\nC,3,1\n");
        load_display(true, path("bare.csv"));
        // C comes first in the file, but B was already in the window and keeps its place; new
        // classes follow the known ones.
        QCOMPARE(train()->class_info.names(), (std::vector<std::string>{"B", "C"}));
        QCOMPARE(entry(train(), "B")->color, b_color);
        QCOMPARE(entry(train(), "C")->color, std::string("green"));  // magenta went to B
        // Without a limits header the range is that of the data with 1 added at both ends. x runs
        // from -1 to 3, giving -2 to 4; y runs from -0.5 to 2, giving -1.5 to 3.
        QCOMPARE(train()->x_axis.front(), -2.0);
        QCOMPARE(train()->x_axis.back(), 4.0);
        QCOMPARE(train()->y_axis.front(), -1.5);
        QCOMPARE(train()->y_axis.back(), 3.0);
        QVERIFY(!probe().warning());  // B had no points
    }

    void declared_classes_that_differ_from_the_data_warn() {
        // C is not declared, so the declared list is dropped and the classes take the order of
        // their first rows.
        write_all(path("mis.csv"), "# classes: [A,B]\nB,0,0\nC,1,1\nA,2,2\n");
        load_display(true, path("mis.csv"));
        QCOMPARE(warning_text(), QString("Classes declared in the comment do not match with data, "
                                         "use classes in data."));
        QCOMPARE(train()->class_info.names(), (std::vector<std::string>{"B", "C", "A"}));
    }

    void declared_colours_run_out() {
        put_classes(*h, {"C"}, {});
        const std::string c_color = entry(eval(), "C")->color;  // magenta
        // Two colours for four classes: A and B take them in order, C keeps the one it has in the
        // window, and D has to be given a preset.
        write_all(path("col.csv"),
                  "# classes: [A,B,C,D]\n# colors: [green,navy]\nA,0,0\nB,1,1\nC,2,2\nD,3,3\n");
        load_display(true, path("col.csv"));
        QCOMPARE(entry(train(), "A")->color, std::string("green"));
        QCOMPARE(entry(train(), "B")->color, std::string("navy"));
        QCOMPARE(entry(train(), "C")->color, c_color);
        // green is the next preset colour but A holds it in this file.
        QCOMPARE(entry(train(), "D")->color, std::string("purple"));
    }

    void loading_twice_replaces_and_warns() {
        write_all(path("twice.csv"), "A,0,0\nA,1,1\n");
        load_display(true, path("twice.csv"));
        h->ui->process_desc->clear();
        // The display already has points for A, which is what brings the warning. They are
        // replaced, not added to: two points remain, not four, and the old item has left the
        // canvas. A is known by now, so nothing is logged.
        load_display(true, path("twice.csv"));
        QCOMPARE(warning_text(), QString("Current data is replaced with the loaded data"));
        QVERIFY(log().isEmpty());
        QCOMPARE(entry(train(), "A")->x.size(), std::size_t(2));
        QCOMPARE(train()->canvas->scatter_items().size(), std::size_t(1));
        load_display(false, path("twice.csv"));
        load_display(false, path("twice.csv"));
        QCOMPARE(warning_text(), QString("Current data is replaced with the loaded data "));
    }

    void empty_classes_stay_and_file_classes_follow() {
        // E exists but has no points, so the load replaces nothing and must not warn.
        put_classes(*h, {"E"}, {});
        write_all(path("f.csv"), "F,0,0\n");
        load_display(true, path("f.csv"));
        QVERIFY(!probe().warning());
        QCOMPARE(train()->class_info.names(), (std::vector<std::string>{"E", "F"}));
    }

    // A failing load leaves every display as it was.
    void failed_loads_change_nothing() {
        // Train and Eval hold different points, so a failed load that touched the wrong display
        // would show.
        put_classes(*h, {"A"}, {{{0.1}, {0.2}}}, {{{0.3}, {0.4}}});
        const auto x_axis = train()->x_axis;
        // These fail at different stages: a short row after a good one, a header without a colon,
        // three limits instead of four, a limit that is no number, and a declared class without
        // any row. Class Z must not turn up after any of them.
        const std::vector<std::pair<std::string, std::string>> files{
            {"row.csv", "# classes: [Z]\nZ,1,2\nZ,1\n"},
            {"colon.csv", "Z,1,2\n# limits [0,1,0,1]\n"},
            {"limits3.csv", "# limits: [0,1,0]\nZ,1,2\n"},
            {"limitsx.csv", "# limits: [0,1,a,2]\nZ,1,2\n"},
            {"nothing.csv", "# classes: [Z]\n"},
        };
        for (const bool to_train : {true, false}) {
            for (const auto& [name, text] : files) {
                write_all(path(QString::fromStdString(name)), text);
                load_display(to_train, path(QString::fromStdString(name)));
                QVERIFY2(probe().total_names() == std::vector<std::string>{"A"}, name.c_str());
                QCOMPARE(entry(train(), "A")->x, std::vector<double>{0.1});
                QCOMPARE(entry(eval(), "A")->x, std::vector<double>{0.3});
                QCOMPARE(train()->x_axis, x_axis);
                // The flag must be down again after a failure too, or the window would go on as if
                // a load were still under way.
                QVERIFY(!probe().load_flag());
            }
        }
        // A missing file brings up a box that names it, and the old points stay.
        load_display(true, path("missing.csv"));
        QVERIFY(warning_text().contains("missing.csv"));
        QCOMPARE(entry(train(), "A")->x, std::vector<double>{0.1});
    }

    // The lines each failure leaves on standard output, and the log.
    void failures_report_on_standard_output() {
        write_all(path("row2.csv"), "# classes: [A]\nA,1,2\nA,1\n");
        write_all(path("hdr.csv"), "# colors [red]\nA,1,2\n");
        {
            StdoutCapture out;
            load_display(true, path("row2.csv"));
            QCOMPARE(QString::fromStdString(out.text()),
                     QString("Error loading at line 2\nWarning: Data not read or updated\n"));
        }
        QCOMPARE(log(), QString("LOAD: Selected file is incompatible"));
        for (const bool to_train : {true, false}) {
            StdoutCapture out;
            load_display(to_train, path("hdr.csv"));
            // Both displays show the box, but the line on standard output belongs to the Train
            // load alone.
            QCOMPARE(out.text().find("Warning: File is not loaded") != std::string::npos, to_train);
            QVERIFY(warning_text().contains("hdr.csv"));
        }
    }

    void unwritable_save_warns() {
        put_classes(*h, {"A"}, {{{0.1}, {0.2}}});
        save_display(true, "/nonexistent_dir_zarn/t.csv");
        QVERIFY(warning_text().contains("could not be written"));
        save_display(false, "/nonexistent_dir_zarn/e.csv");
        // The box must name the Eval data; this also tells it from the box that the Train save
        // left behind.
        QVERIFY(warning_text().contains("Eval"));
        // A model must be trained first: without one, saving stops at a log message and no file is
        // tried.
        QVERIFY(choose_algorithm(*h, "LDA"));
        run_train(*h);
        dialogs.answers = {"/nonexistent_dir_zarn/m.pkl"};
        h->ui->menu_bar->save_model_menu->trigger();
        QVERIFY(warning_text().contains("model could not be written"));
    }

    // --- models and parameters

    void commands_without_an_algorithm() {
        h->ui->menu_bar->save_model_menu->trigger();
        h->ui->menu_bar->load_params_menu->trigger();
        h->ui->menu_bar->save_params_menu->trigger();
        QCOMPARE(log(), QString("There is no model to save\n\n"
                                "There is no model to save load parameters from\n\n"
                                "There is no model to save load parameters from\n"));
        // The three commands must give up before they ask for a file name, since there is nothing
        // to save or to load into.
        QVERIFY(dialogs.asked.empty());
        h->ui->process_desc->clear();
        // Loading a model needs no algorithm chosen beforehand, so this command does reach the
        // dialog and fails on the ending.
        dialogs.answers = {"model.bin"};
        h->ui->menu_bar->load_model_menu->trigger();
        QCOMPARE(log(), QString("Selected file is incompatible"));
        QVERIFY(!probe().algo() && !probe().trained());
    }

    void models_of_every_algorithm_round_trip() {
        // In first the classes lie to the lower left and the upper right; in second they lie on
        // the other diagonal. A model trained on second divides the plane differently, so equal
        // labels after loading show that the saved model is back in use.
        PatternPoints first(2), second(2);
        std::mt19937 gen(5);
        std::normal_distribution<double> n(0.0, 0.25);
        for (int i = 0; i < 40; ++i) {
            first[0].x.push_back(-0.5 + n(gen));
            first[0].y.push_back(-0.5 + n(gen));
            first[1].x.push_back(0.5 + n(gen));
            first[1].y.push_back(0.4 + n(gen));
            second[0].x.push_back(0.5 + n(gen));
            second[0].y.push_back(-0.5 + n(gen));
            second[1].x.push_back(-0.5 + n(gen));
            second[1].y.push_back(0.5 + n(gen));
        }
        put_classes(*h, {"A", "B"}, first, first);
        // Eigen's Random gives values from -1 to 1, which covers the region of both data sets. The
        // class names only fill the container: what is compared is one prediction with the other,
        // not with the truth.
        const Eigen::MatrixXd g0 = Eigen::MatrixXd::Random(60, 2);
        const Eigen::MatrixXd g1 = Eigen::MatrixXd::Random(60, 2);
        const ZARN_MLToolData grid({g0, g1}, {"A", "B"});
        const auto keys = h->ui->menu_bar->WIDGET_KEYS;
        // Guards against a table that has lost entries, which would let the loop pass with little
        // or nothing tested.
        QVERIFY(keys.size() >= 11);
        for (const auto& [key, item] : keys) {
            // The round before left second in the displays, so first has to be put back before
            // this algorithm is trained.
            put_classes(*h, {"A", "B"}, first, first);
            QVERIFY(choose_algorithm(*h, key));
            run_train(*h);
            const auto p1 = probe().algo()->predict(grid);
            QVERIFY2(p1, key.c_str());
            const QString file = path(QString::fromStdString("m_" + key + ".pkl"));
            dialogs.answers = {file};
            h->ui->menu_bar->save_model_menu->trigger();
            QCOMPARE(dialogs.asked.back().default_name,
                     QString::fromStdString("zarn_" + to_lower(key) + ".pkl"));
            QVERIFY2(QFile::exists(file) && !probe().warning(), key.c_str());

            // Something else is trained meanwhile; the loaded model predicts as the saved one.
            put_classes(*h, {"A", "B"}, second, second);
            run_train(*h);
            // Cleared by hand, because the training just above set it; the check below then shows
            // that loading a model sets it by itself.
            probe().set_trained(false);
            h->ui->process_desc->clear();
            dialogs.answers = {file};
            h->ui->menu_bar->load_model_menu->trigger();
            QCOMPARE(log(), QString::fromStdString(header_of(key)));
            QVERIFY(probe().trained());
            // The window must go on with the algorithm that belongs to the loaded model, not with
            // the one it had before.
            QCOMPARE(probe().model()->algo, probe().algo());
            const auto p2 = probe().algo()->predict(grid);
            QVERIFY2(p2 && p2->labels == p1->labels, key.c_str());
            h->ui->process_desc->clear();
            run_eval(*h);
            QVERIFY2(
                log().startsWith(BREAK2 + QString("\nEvaluating (") + QString::fromStdString(key)),
                key.c_str());
        }
    }

    // A saved EUCLIDEAN model evaluates in a fresh window (no parameters from a dialog) as it
    // did before it was saved; one written before models kept their weights takes 1.00 per
    // class, as the dialog presets them.
    void euclidean_models_evaluate_in_a_fresh_window() {
        // Class1 is far from most of its points' mean: its weight decides many of them.
        PatternPoints train_points(2), eval_points(2);
        std::mt19937 gen(9);
        std::normal_distribution<double> n(0.0, 0.3);
        // The centres are 0.6 apart in x with a spread of 0.3 and share the same y, so the classes
        // overlap. Many points lie near the border, where a change of weight changes the error
        // rate.
        for (int i = 0; i < 40; ++i)
            for (std::size_t k = 0; k < 2; ++k)
                for (PatternPoints* p : {&train_points, &eval_points}) {
                    (*p)[k].x.push_back((k ? 0.3 : -0.3) + n(gen));
                    (*p)[k].y.push_back(n(gen));
                }
        // Puts the points in anew each time, since a fresh window has none. Both displays get the
        // same data on every call, so the reports can be compared as text.
        const auto evaluate = [&] {
            put_classes(*h, {"A", "B"}, train_points, eval_points);
            run_eval(*h);
            return log();
        };
        // The old window goes before the new one is made. ALGS outlives the window, so its
        // EUCLIDEAN parameters and model are emptied as well; otherwise weights left from training
        // could hide that the file did not supply them.
        const auto fresh_window = [&] {
            h.reset();
            ALGS.find("EUCLIDEAN")->params_d.params = ParamBlock{};
            ALGS.find("EUCLIDEAN")->model_d.model = Value::map();
            h = std::make_unique<EventHandler>();
        };
        const auto trained_with = [&](double w0, double w1) {
            put_classes(*h, {"A", "B"}, train_points, eval_points);
            algo_item(*h, "EUCLIDEAN")->trigger();
            const auto boxes = probe().second()->findChildren<QDoubleSpinBox*>();
            // QVERIFY returns without a value and cannot stand in a lambda that gives back a
            // string. This text lacks the error rate, so the caller's check fails and the boxes
            // are not indexed out of range.
            if (boxes.size() != 2) return QString("two weight boxes expected");
            boxes[0]->setValue(w0);
            boxes[1]->setValue(w1);
            probe().second()->submit->click();
            run_train(*h);
            return evaluate();
        };
        // The model with weights 1 and 4 has to be saved before the second training, which
        // replaces it with one of equal weights.
        const QString weighted = trained_with(1.0, 4.0);
        QVERIFY(weighted.contains("Evaluation Error Rate = "));
        dialogs.answers = {path("euclidean.pkl")};
        menus()->save_model_menu->trigger();
        const QString even = trained_with(1.0, 1.0);
        QVERIFY(even.contains("Evaluation Error Rate = "));
        QVERIFY(even != weighted);  // the weights show in the errors

        const Value saved = read_model_file(path("euclidean.pkl").toStdString());
        const Value& m = saved.at("model");
        QVERIFY(m.find("weights"));
        // Builds the older form out of the saved model: the same name, means and spreads, but no
        // weights.
        write_model_file(
            path("older.pkl").toStdString(),
            Value::map(
                {{"name", saved.at("name")},
                 {"model", Value::map({{"means", m.at("means")}, {"spreads", m.at("spreads")}})}}));
        // The older file comes from the model trained with 1 and 4 but must evaluate like the one
        // trained with 1 and 1, because the missing weights count as 1.00 each.
        for (const auto& [file, expected] :
             {std::pair{"euclidean.pkl", weighted}, std::pair{"older.pkl", even}}) {
            fresh_window();
            dialogs.answers = {path(file)};
            menus()->load_model_menu->trigger();
            QVERIFY2(probe().trained(), file);
            h->ui->process_desc->clear();
            QCOMPARE(evaluate(), expected);
            QVERIFY2(!probe().error(), file);
        }
    }

    void unreadable_model_keeps_the_algorithm() {
        QVERIFY(choose_algorithm(*h, "LDA"));
        const auto before = probe().algo();
        // The ending is right, so the name is accepted and the failure comes from the content. The
        // log line is the same as for a wrong ending.
        write_all(path("junk.pkl"), "not a model");
        h->ui->process_desc->clear();
        dialogs.answers = {path("junk.pkl")};
        h->ui->menu_bar->load_model_menu->trigger();
        QCOMPARE(log(), QString("Selected file is incompatible"));
        QCOMPARE(probe().algo(), before);
        QVERIFY(!probe().trained());
    }

    void parameters_save_and_load() {
        QVERIFY(choose_algorithm(*h, "KNN"));
        h->ui->process_desc->clear();
        const QString file = path("knn_param.txt");
        // The dialog returns the full path, but the messages name the file without its directory.
        dialogs.answers = {file};
        h->ui->menu_bar->save_params_menu->trigger();
        QCOMPARE(dialogs.asked.back().default_name, QString("zarn_knn_param.txt"));
        QCOMPARE(log(), QString("Sucessfully saved parameters for KNN to knn_param.txt"));
        QVERIFY(QFile::exists(file));

        h->ui->process_desc->clear();
        dialogs.answers = {file};
        h->ui->menu_bar->load_params_menu->trigger();
        QCOMPARE(log(), QString("Sucessfully loaded parameters from knn_param.txt for KNN"));

        h->ui->process_desc->clear();
        // The name is accepted and the content is not, so the log adds that the original
        // parameters are taken again.
        write_all(path("junk.txt"), "nothing here\n");
        dialogs.answers = {path("junk.txt")};
        h->ui->menu_bar->load_params_menu->trigger();
        QCOMPARE(log(), QString("Unsucessfully loaded parameters from junk.txt for KNN\n"
                                "Reverting to original parameters"));

        h->ui->process_desc->clear();
        dialogs.answers = {"bad.TXT"};
        h->ui->menu_bar->load_params_menu->trigger();
        QCOMPARE(log(), QString("Selected file is incompatible"));

        h->ui->process_desc->clear();
        // A cancelled save leaves no trace in the log, unlike a wrong ending on load. The log is
        // thus still empty for the failed write that follows, which is logged and not shown in a
        // box as for data and models.
        dialogs.answers = {QString()};
        h->ui->menu_bar->save_params_menu->trigger();
        QVERIFY(log().isEmpty());
        dialogs.answers = {"/nonexistent_dir_zarn/p.txt"};
        h->ui->menu_bar->save_params_menu->trigger();
        QCOMPARE(log(), QString("Unsucessfully saved parameters for KNN to p.txt"));
    }
};

// Supplies main for this class. Since the class with Q_OBJECT is defined in a .cpp file, the
// generated .moc must be included after it, or its meta-object code would be missing when linking.
ZARN_GUI_TEST_MAIN(FilesTest)
#include "test_gui_files.moc"
