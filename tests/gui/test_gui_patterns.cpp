// The Demo patterns driven through the menu: the pattern dialogs' rows, boxes, entries,
// validators and presets; reading them back; class creation; the points each display gets;
// the fallbacks; and pictures of every dialog and pattern.
#include <QDir>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>
#include <iostream>
#include <memory>
#include <numeric>
#include <sstream>

#include "gui/zarn_gui_colors.h"
#include "gui_test_main.h"
#include "gui_test_support.h"
#include "patterns/zarn_pattern_math.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// A Demo entry: a pattern's "Train" or "Eval" item.
struct Entry {
    PatternId pattern;
    // Picks which of the demo menu's two actions open() triggers: true takes train, false takes
    // eval. The same flag therefore decides which display the submitted points go into.
    bool train;
};

// The validator expected on an entry: a QIntValidator, a QDoubleValidator, or a null validator
// pointer for None, where the field takes any text.
enum class Check { Int, Double, None };

// One row of the expectation table. forms() compares the dialog with titles, presets and checks,
// counts() compares the displays with counts, and screenshots() builds its file names from file.
struct PatternCase {
    const char* file;   // screenshot name
    const char* title;  // dialog title before " (Train)"
    Entry train;
    Entry eval;
    // Rows of the form: box titles, and per box its entries' preset texts.
    std::vector<std::vector<const char*>> titles;
    // Indexed by row, then box; the inner list holds the box's entries in reading order. The shape
    // has to match titles, since forms() walks both with the same two indices.
    std::vector<std::vector<QStringList>> presets;
    // Flat over the whole form, so its length is the number of entries: a two-class form has 1
    // count plus 2 * (2 mean + 4 covariance) values, 13 in all.
    std::vector<Check> checks;        // one per entry in reading order
    // The length also sets how many classes counts() expects. The order is that of the classes,
    // not of the form: the toroid's form asks for 10000 first and 2000 for the ring second, yet
    // Class0 is the ring, hence {2000, 10000}.
    std::vector<std::size_t> counts;  // points per class with the presets, Class0 first
};

// The four values run row by row through the matrix: (0,0), (0,1), (1,0), (1,1). They are compared
// as text, so the four decimals count too: "0.025" would not match.
const QStringList GAUSS_COV{"0.0250", "0.0000", "0.0000", "0.0250"};
// More spread along x than along y: the standard deviations are sqrt(0.0333) = 0.18 and
// sqrt(0.0043) = 0.07. TALL_COV swaps the two, and the rotated ellipses case pairs one of each.
const QStringList WIDE_COV{"0.0333", "0.0000", "0.0000", "0.0043"};
const QStringList TALL_COV{"0.0043", "0.0000", "0.0000", "0.0333"};
const QStringList UPPER_LEFT{"-0.5000", "0.5000"};
const QStringList LOWER_RIGHT{"0.5000", "-0.5000"};
const QStringList LOWER_LEFT{"-0.5000", "-0.5000"};
const QStringList UPPER_RIGHT{"0.5000", "0.5000"};

// The first row holds the shared count alone; after it comes one row per class with a mean box and
// a covariance box. two_presets() builds its rows in the same shape.
const std::vector<std::vector<const char*>> TWO_TITLES{
    {"Number of Points"}, {"Mu (First)", "Cov (First)"}, {"Mu (Second)", "Cov (Second)"}};
const std::vector<std::vector<const char*>> FOUR_TITLES{{"Number of Points"},
                                                        {"Mu (First)", "Cov (First)"},
                                                        {"Mu (Second)", "Cov (Second)"},
                                                        {"Mu (Third)", "Cov (Third)"},
                                                        {"Mu (Fourth)", "Cov (Fourth)"}};

// Expands runs of equal checks into one value per entry. {Int, 1}, {Double, 12}, {None, 12}
// becomes 25 values, the entry count of a four-class form (1 + 4 * 6), in which the third and
// fourth class have no validators.
std::vector<Check> checks(std::initializer_list<std::pair<Check, int>> runs) {
    std::vector<Check> out;
    for (const auto& [c, n] : runs)
        out.insert(out.end(), static_cast<std::size_t>(n), c);
    return out;
}

std::vector<std::vector<QStringList>> two_presets(const QStringList& m0, const QStringList& c0,
                                                  const QStringList& m1, const QStringList& c1) {
    // The innermost braces around "10000" make a box with one entry, the next pair a row with one
    // box, to match the single title in the first row of TWO_TITLES.
    return {{{"10000"}}, {m0, c0}, {m1, c1}};
}

// The table is built on the first call and shared by the tests, which address it by position.
// typing_into_entries() relies on index 4 being the four ellipses, so a new case belongs at the
// end.
const std::vector<PatternCase>& cases() {
    static const std::vector<PatternCase> all{
        {"two_gaussian",
         "Two Gaussian",
         Entry{PatternId::TwoGaussian, true},
         Entry{PatternId::TwoGaussian, false},
         TWO_TITLES,
         two_presets(UPPER_LEFT, GAUSS_COV, LOWER_RIGHT, GAUSS_COV),
         checks({{Check::Int, 1}, {Check::Double, 12}}),
         {10000, 10000}},
        {"four_gaussian",
         "Four Gaussian",
         Entry{PatternId::FourGaussian, true},
         Entry{PatternId::FourGaussian, false},
         FOUR_TITLES,
         {{{"10000"}},
          {UPPER_LEFT, GAUSS_COV},
          {LOWER_RIGHT, GAUSS_COV},
          {LOWER_LEFT, GAUSS_COV},
          {UPPER_RIGHT, GAUSS_COV}},
         checks({{Check::Int, 1}, {Check::Double, 12}, {Check::None, 12}}),
         {10000, 10000, 10000, 10000}},
        {"overlapping_gaussian",
         "Over Gaussian",
         Entry{PatternId::OverlapGaussian, true},
         Entry{PatternId::OverlapGaussian, false},
         TWO_TITLES,
         two_presets({"-0.1400", "0.1400"}, GAUSS_COV, {"0.1400", "0.1400"}, GAUSS_COV),
         checks({{Check::Int, 1}, {Check::Double, 12}}),
         {10000, 10000}},
        {"two_ellipses",
         "Two Ellipses",
         Entry{PatternId::TwoEllipses, true},
         Entry{PatternId::TwoEllipses, false},
         TWO_TITLES,
         two_presets(UPPER_LEFT, WIDE_COV, LOWER_RIGHT, WIDE_COV),
         checks({{Check::Int, 1}, {Check::Double, 12}}),
         {10000, 10000}},
        {"four_ellipses",
         "Four Ellipses",
         Entry{PatternId::FourEllipses, true},
         Entry{PatternId::FourEllipses, false},
         FOUR_TITLES,
         {{{"10000"}},
          {UPPER_LEFT, WIDE_COV},
          {LOWER_RIGHT, WIDE_COV},
          {LOWER_LEFT, WIDE_COV},
          {UPPER_RIGHT, WIDE_COV}},
         checks({{Check::Int, 1}, {Check::Double, 12}, {Check::None, 12}}),
         {10000, 10000, 10000, 10000}},
        {"rotated_ellipses",
         "Rotated Ellipses",
         Entry{PatternId::RotatedEllipse, true},
         Entry{PatternId::RotatedEllipse, false},
         TWO_TITLES,
         two_presets(UPPER_LEFT, WIDE_COV, LOWER_RIGHT, TALL_COV),
         checks({{Check::Int, 1}, {Check::Double, 12}}),
         {10000, 10000}},
        {"toroidal",
         "Toroidal",
         Entry{PatternId::Toroidal, true},
         Entry{PatternId::Toroidal, false},
         {{"Number of Points"},
          {"Number of Points (Ring)"},
          {"Inner and Outer Radius (Ring)"},
          {"Mu (First)", "Cov (First)"}},
         {{{"10000"}},
          {{"2000.0000"}},
          {{"0.6500", "0.8500"}},
          {{"0.0000", "0.0000"}, {"0.0083", "0.0000", "0.0000", "0.0083"}}},
         checks({{Check::Int, 1}, {Check::None, 3}, {Check::Double, 6}}),
         {2000, 10000}},
        {"yin_yang",
         "Yin-Yang",
         Entry{PatternId::YinYang, true},
         Entry{PatternId::YinYang, false},
         {{"Number of Points (Yin)"}, {"Number of Points (Yang)"}},
         {{{"2000"}}, {{"2000"}}},
         checks({{Check::Int, 2}}),
         {2000, 2000}},
    };
    return all;
}

// Box titles of the form, row by row.
std::vector<std::vector<QString>> box_titles(const Second* s) {
    std::vector<std::vector<QString>> out;
    // Stops one short of the last item, which is the Submit button; forms() checks that it really
    // comes last.
    for (int i = 0; i + 1 < s->windowLayout->count(); ++i) {
        std::vector<QString> row;
        // layout() is null for an item that isn't a nested layout. The inner loop then does
        // nothing and an empty row is pushed, so row numbers stay in step with the form.
        const QLayout* line = s->windowLayout->itemAt(i)->layout();
        for (int b = 0; line && b < line->count(); ++b)
            if (const auto* box = qobject_cast<const QGroupBox*>(line->itemAt(b)->widget()))
                row.push_back(box->title());
        out.push_back(row);
    }
    return out;
}

// Sets the entries of the form in reading order; an absent text (null QString) keeps one.
void fill(Second* s, const QStringList& texts) {
    // One counter runs on through all rows and boxes, so texts is a flat list: on the toroid
    // {"10", "5000"} sets the cluster count and the ring count. A list shorter than the form
    // leaves the remaining entries as they are.
    int i = 0;
    for (const FormBoxes& row : form_rows(s->windowLayout))
        for (const auto& box : row)
            for (QLineEdit* e : box) {
                // isNull() tells QString() from "": the first keeps the preset, the second empties
                // the entry. setText() doesn't consult the validator, so a test can put in text
                // that typing would be refused.
                if (i < texts.size() && !texts[i].isNull()) e->setText(texts[i]);
                ++i;
            }
}

// Walks the form in the same order as fill(), so position k here is the entry that fill() sets
// from texts[k].
QStringList all_texts(const Second* s) {
    QStringList out;
    for (const FormBoxes& row : form_rows(s->windowLayout))
        for (const auto& box : row)
            for (const QLineEdit* e : box)
                out << e->text();
    return out;
}

std::vector<const QLineEdit*> all_entries(const Second* s) {
    std::vector<const QLineEdit*> out;
    for (const FormBoxes& row : form_rows(s->windowLayout))
        for (const auto& box : row)
            out.insert(out.end(), box.begin(), box.end());
    return out;
}

// Gives 0 both for a class without points and for a class that isn't there. A test that needs the
// record to exist has to look it up as well, as fallbacks() does for the negative count.
std::size_t points_of(const PlotDisplay* d, const std::string& name) {
    const ClassEntry* e = d->class_info.find(name);
    return e ? e->x.size() : 0;
}

// An empty list gives NaN rather than a number. Since near() is false for NaN, a class that got no
// points fails a check of its mean instead of slipping through.
double mean_of(const std::vector<double>& v) {
    return v.empty() ? std::nan("") : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}

// The sample variance, divided by n - 1, so it needs at least two values. For {1, 3} the mean is
// 2, the squares add up to 2 and the result is 2 / 1 = 2.
double variance_of(const std::vector<double>& v) {
    const double m = mean_of(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return s / (v.size() - 1);
}

// Mean and standard deviation of the points' distances from (cx, cy).
std::pair<double, double> radius_stats(const ClassEntry& e, double cx, double cy) {
    std::vector<double> r;
    // x and y are parallel lists, with index i naming one point in both.
    for (std::size_t i = 0; i < e.x.size(); ++i)
        r.push_back(std::hypot(e.x[i] - cx, e.y[i] - cy));
    return {mean_of(r), std::sqrt(variance_of(r))};
}

// Standard output while a command runs.
template <class F>
std::string captured_stdout(F&& f) {
    std::ostringstream out;
    // Redirects what is written through std::cout by swapping its buffer. The old buffer has to go
    // back before out is destroyed, or std::cout would be left writing into a dead object.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(old);
    return out.str();
}

// The bound itself still counts as near. A NaN on either side makes the comparison false, so it
// fails the check.
bool near(double a, double b, double tol) {
    return std::abs(a - b) <= tol;
}

}  // namespace

// Drives the program as a user would: open() triggers a menu action, fill() edits the dialog,
// Submit runs the pattern, and the tests then read the class records of the Train and Eval
// displays. Qt Test calls init() before every test function and data row, so the tests don't build
// on each other.
class PatternTest : public WindowFixture {
    Q_OBJECT

    Second* open(Entry entry) {
        // The dialog is fetched straight after trigger(), so the menu action has to have opened it
        // by the time the call returns.
        const MenuBar::DemoMenu& d = menus()->demo(entry.pattern);
        (entry.train ? d.train : d.eval)->trigger();
        return probe().second();
    }

    // Opens the pattern's dialog from the entry, changes some entries and submits.
    void run(Entry entry, const QStringList& texts = {}) {
        Second* s = open(entry);
        // QVERIFY returns from the function it stands in, here run(). The test is marked as
        // failed, but the calling test function goes on with its next line.
        QVERIFY(s);
        fill(s, texts);
        QPointer<Second> alive(s);
        // click() works synchronously. The callers read points, colours and log right after run(),
        // so the pattern has to be generated and drawn within this call.
        s->submit->click();
        QVERIFY(!s->isVisible());
    }

  private slots:
    void init() {
        // This slot takes the place of the base class's init(), so the fixture has to be set up by
        // an explicit call.
        WindowFixture::init();
        // With a fixed seed the checks of means and variances see the same samples on each run,
        // and a tolerance can't fail by chance now and then.
        reseed_pattern_engine(20240607);
    }

    void forms_data() {
        // Qt Test runs this before forms(), which fetches the columns by these names. The values
        // streamed into a row must follow the column order. Eight cases with two menu entries give
        // 16 rows.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("from_train");
        for (int i = 0; i < static_cast<int>(cases().size()); ++i) {
            QTest::newRow((std::string(cases()[i].file) + " train").c_str()) << i << true;
            QTest::newRow((std::string(cases()[i].file) + " eval").c_str()) << i << false;
        }
    }

    // Title, rows, boxes, entries, presets and validators of every form.
    void forms() {
        QFETCH(int, index);
        QFETCH(bool, from_train);
        const PatternCase& c = cases()[static_cast<std::size_t>(index)];
        Second* s = open(from_train ? c.train : c.eval);
        QVERIFY(s);
        QCOMPARE(s->windowTitle(), QString(c.title) + (from_train ? " (Train)" : " (Eval)"));
        QVERIFY(s->isVisible());
        QCOMPARE(s->windowLayout->itemAt(s->windowLayout->count() - 1)->widget(),
                 static_cast<QWidget*>(s->submit));
        QCOMPARE(s->submit->text(), QStringLiteral("Submit"));

        const auto titles = box_titles(s);
        const auto rows = form_rows(s->windowLayout);
        // The sizes are compared before any indexing: the loops below use the same r and b on the
        // form and on the table, and a missing row or box would otherwise read past the end.
        QCOMPARE(titles.size(), c.titles.size());
        QCOMPARE(rows.size(), c.presets.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            QCOMPARE(titles[r].size(), c.titles[r].size());
            QCOMPARE(rows[r].size(), c.presets[r].size());
            for (std::size_t b = 0; b < rows[r].size(); ++b) {
                QCOMPARE(titles[r][b], QString(c.titles[r][b]));
                QStringList texts;
                for (const QLineEdit* e : rows[r][b])
                    texts << e->text();
                QCOMPARE(texts, c.presets[r][b]);
            }
        }

        const auto entries = all_entries(s);
        QCOMPARE(entries.size(), c.checks.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // i is the flat entry number, and the failure message shows it. In a four-class form 0
            // is the count, 1 to 6 belong to the first class, 7 to 12 to the second, and 13 is the
            // first mean value of the third.
            const QValidator* v = entries[i]->validator();
            switch (c.checks[i]) {
                case Check::Int:
                    QVERIFY2(qobject_cast<const QIntValidator*>(v), qPrintable(QString::number(i)));
                    break;
                case Check::Double:
                    QVERIFY2(qobject_cast<const QDoubleValidator*>(v),
                             qPrintable(QString::number(i)));
                    break;
                case Check::None:
                    QVERIFY2(!v, qPrintable(QString::number(i)));
                    break;
            }
        }
    }

    // What typing does: validated entries refuse letters, the others take any text.
    void typing_into_entries() {
        // Four Ellipses has both kinds of entries: those of the first two classes carry
        // validators, those of the last two don't. mu holds two entries per class and cov four, so
        // mu[4] starts the third class and cov[15] ends the fourth.
        Second* s = open(Entry{PatternId::FourEllipses, true});
        QVERIFY(s);
        s->mu[4]->clear();
        QTest::keyClicks(s->mu[4], "abc");
        QCOMPARE(s->mu[4]->text(), QStringLiteral("abc"));
        s->cov[15]->clear();
        QTest::keyClicks(s->cov[15], "x1");
        QCOMPARE(s->cov[15]->text(), QStringLiteral("x1"));
        s->mu[0]->clear();
        // keyClicks() sends one character at a time, and the validator judges the text after each.
        // The "a" is dropped, while half-typed numbers such as "-" and "-1.5e" have to be let
        // through for the rest to arrive.
        QTest::keyClicks(s->mu[0], "a-1.5e-2");
        QCOMPARE(s->mu[0]->text(), QStringLiteral("-1.5e-2"));
        s->num_points->clear();
        // The integer validator refuses "." and "x" one by one and the digits around them still go
        // in, so the result is 125, not 12.
        QTest::keyClicks(s->num_points, "12.5x");
        QCOMPARE(s->num_points->text(), QStringLiteral("125"));

        // Opened again, the form shows the presets, not the last texts.
        Second* again = open(Entry{PatternId::FourEllipses, true});
        QVERIFY(again != s);
        // Flattens the table's rows and boxes into the reading order that all_texts() returns.
        // Index 4 is the four ellipses case.
        QStringList presets;
        for (const auto& row : cases()[4].presets)
            for (const QStringList& box : row)
                presets << box;
        QCOMPARE(all_texts(again), presets);
    }

    // The same 16 rows as in forms_data(), but here the flag names the display that is to receive
    // the points.
    void counts_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("into_train");
        for (int i = 0; i < static_cast<int>(cases().size()); ++i) {
            QTest::newRow((std::string(cases()[i].file) + " train").c_str()) << i << true;
            QTest::newRow((std::string(cases()[i].file) + " eval").c_str()) << i << false;
        }
    }

    // Submitting the presets: the chosen display gets exactly the pattern's counts in fresh
    // records with one scatter item each in the class colour; the other display gets the
    // classes without points.
    void counts() {
        QFETCH(int, index);
        QFETCH(bool, into_train);
        const PatternCase& c = cases()[static_cast<std::size_t>(index)];
        // Without texts, fill() changes nothing and the presets are submitted as they stand.
        run(into_train ? c.train : c.eval);
        // The casts bring both branches to PlotDisplay*, so target and other can swap roles from
        // row to row.
        PlotDisplay* target = into_train ? static_cast<PlotDisplay*>(train()) : eval();
        PlotDisplay* other = into_train ? static_cast<PlotDisplay*>(eval()) : train();

        std::vector<std::string> names;
        for (std::size_t k = 0; k < c.counts.size(); ++k)
            names.push_back("Class" + std::to_string(k));
        QCOMPARE(probe().total_names(), names);
        QCOMPARE(target->class_info.names(), names);
        QCOMPARE(other->class_info.names(), names);
        // The colours a fresh program hands out in order of class creation, so colours[k] belongs
        // to "Class" + k. Four are enough for the largest pattern.
        const char* colours[] = {"magenta", "green", "purple", "orange"};
        for (std::size_t k = 0; k < names.size(); ++k) {
            const ClassEntry* e = target->class_info.find(names[k]);
            QVERIFY(e);
            QCOMPARE(e->x.size(), c.counts[k]);
            QCOMPARE(e->y.size(), c.counts[k]);
            QVERIFY(e->fresh);
            QCOMPARE(e->color, std::string(colours[k]));
            QVERIFY(e->item);
            QCOMPARE(e->item->count(), c.counts[k]);
            QCOMPARE(e->item->color(), color_or_black(colours[k]));
            QCOMPARE(e->item->marker_size(), 1.0);
            // The drawn item has to hold the very points of the record, in the same order, not
            // just as many of them.
            QVERIFY(e->item->xs() == e->x && e->item->ys() == e->y);
            // points_of() would also give 0 for an absent class; the comparison of other's names
            // above has already shown that the class is there.
            QCOMPARE(points_of(other, names[k]), std::size_t{0});
            QCOMPARE(other->class_info.find(names[k])->color, std::string(colours[k]));
        }
        // One new item per class on a freshly cleared display.
        std::size_t drawn = 0;
        // Sums over the canvas instead of the records, so an item that no record points to would
        // show up as a surplus. Two Gaussian has to come to 20000.
        for (const ScatterItem* item : target->canvas->scatter_items())
            drawn += item->count();
        QCOMPARE(drawn, std::accumulate(c.counts.begin(), c.counts.end(), std::size_t{0}));
    }

    // A fresh program: Two Gaussian (Train) creates Class0 and Class1 with the first preset
    // colours and logs them; Two Gaussian (Eval) then creates nothing and logs an empty line.
    void class_creation_and_log() {
        run(Entry{PatternId::TwoGaussian, true});
        QCOMPARE(log_text(*h), QStringLiteral("Classes: added class 'Class0'\n"
                                              "Classes: added class 'Class1'\n\n"));
        QCOMPARE(probe().color_bank(), (std::vector<std::string>{"magenta", "green"}));
        // The class created last is left as the current one.
        QCOMPARE(*h->ui->input_display->current_class, std::string("Class1"));
        QCOMPARE(points_of(train(), "Class0"), std::size_t{10000});
        const std::vector<double> train_x = train()->class_info.find("Class0")->x;

        run(Entry{PatternId::TwoGaussian, false});
        // The log text is cumulative. The second run adds just two newlines to the text checked
        // above, and no class line.
        QCOMPARE(log_text(*h), QStringLiteral("Classes: added class 'Class0'\n"
                                              "Classes: added class 'Class1'\n\n\n\n"));
        QCOMPARE(probe().total_names().size(), std::size_t{2});
        QCOMPARE(eval()->class_info.find("Class0")->color, std::string("magenta"));
        QCOMPARE(eval()->class_info.find("Class1")->color, std::string("green"));
        QCOMPARE(points_of(eval(), "Class1"), std::size_t{10000});
        QVERIFY(train()->class_info.find("Class0")->x == train_x);  // Train untouched

        // Again into Train: new points and a new item, the colours stay.
        const QPointer<ScatterItem> old_item = train()->class_info.find("Class0")->item;
        run(Entry{PatternId::TwoGaussian, true});
        const ClassEntry* e = train()->class_info.find("Class0");
        QCOMPARE(e->color, std::string("magenta"));
        // init() seeds the engine once per test, so this run goes on in the random sequence and
        // draws other points than the first one did.
        QVERIFY(e->x != train_x);
        // A QPointer turns null when its object is deleted, so the inequality alone would also
        // hold for a missing new item; hence the separate test that e->item is set.
        QVERIFY(e->item && e->item != old_item);
    }

    // A class made before keeps its colour; the pattern adds the missing ones.
    void existing_classes_keep_their_colours() {
        QVERIFY(add_class(*h, "Class1", "teal"));
        QVERIFY(add_class(*h, "Mine"));
        run(Entry{PatternId::TwoGaussian, true});
        // The names keep their order of creation, so Class0 stands last although its number is the
        // lowest.
        QCOMPARE(probe().total_names(), (std::vector<std::string>{"Class1", "Mine", "Class0"}));
        QCOMPARE(train()->class_info.find("Class1")->color, std::string("teal"));
        // In a fresh program Class0 is magenta. Here it gets green, so the colour follows what was
        // handed out before and not the number in the name.
        QCOMPARE(train()->class_info.find("Class0")->color, std::string("green"));
        QCOMPARE(points_of(train(), "Class1"), std::size_t{10000});
        QCOMPARE(points_of(train(), "Mine"), std::size_t{0});
        QVERIFY(log_text(*h).endsWith("Classes: added class 'Class0'\n\n"));
    }

    // Reads the form without submitting it. mu comes back with one row per class and the columns x
    // and y, cov as a list of 2x2 matrices, and the count as an optional.
    void reading_gaussian_forms() {
        Second* s = open(Entry{PatternId::TwoGaussian, true});
        probe().retrieve_parameters(s);
        QCOMPARE(probe().points(), std::optional<std::int64_t>(10000));
        QCOMPARE(probe().mu().rows(), Eigen::Index{2});
        QCOMPARE(probe().mu().cols(), Eigen::Index{2});
        QCOMPARE(probe().mu()(0, 0), -0.5);
        QCOMPARE(probe().mu()(0, 1), 0.5);
        QCOMPARE(probe().mu()(1, 0), 0.5);
        QCOMPARE(probe().mu()(1, 1), -0.5);
        QCOMPARE(probe().cov().size(), std::size_t{2});
        QCOMPARE(probe().cov()[1](0, 0), 0.025);
        QCOMPARE(probe().cov()[1](1, 1), 0.025);

        // A mean stops at its first non-number; a covariance needs all four; an empty count
        // is absent and said so on standard output.
        fill(s, {"", "1.5", "", QString(), QString(), "", QString(), "", "0.5", "0.1", "0.2", "0.3",
                 "0.4"});
        const std::string out = captured_stdout([&] { probe().retrieve_parameters(s); });
        QCOMPARE(out, std::string("Errors: Cannot set number of points\n"));
        // The count read before was 10000; an empty entry has to clear it, not leave the old value
        // standing.
        QVERIFY(!probe().points());
        QCOMPARE(probe().mu()(0, 0), 1.5);
        QVERIFY(std::isnan(probe().mu()(0, 1)));
        // One covariance entry of the first class was emptied. The whole matrix turns NaN,
        // including (0,0), whose entry still shows 0.0250.
        QVERIFY(probe().cov()[0].hasNaN() && std::isnan(probe().cov()[0](0, 0)));
        // The second class has "" for x and "0.5" for y. Reading stops at x, so y is NaN too in
        // spite of its readable text.
        QVERIFY(std::isnan(probe().mu()(1, 0)) && std::isnan(probe().mu()(1, 1)));
        // 0.1, 0.2, 0.3 and 0.4 all differ, so a matrix read column by column would be caught: it
        // would have 0.3 at (0,1).
        QCOMPARE(probe().cov()[1](0, 1), 0.2);
        QCOMPARE(probe().cov()[1](1, 0), 0.3);

        Second* four = open(Entry{PatternId::FourGaussian, false});
        fill(four, {QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                    QString(), QString(), QString(), QString(), QString(), QString(), "x"});
        // The 13 null texts keep the count and the first two classes (1 + 2 * 6 entries), so "x"
        // lands on entry 13, the x mean of the third class.
        probe().retrieve_parameters(four);
        QCOMPARE(probe().mu().rows(), Eigen::Index{4});
        QCOMPARE(probe().cov().size(), std::size_t{4});
        QVERIFY(std::isnan(probe().mu()(2, 0)));  // mu_4 was "x"
        QCOMPARE(probe().mu()(3, 1), 0.5);
        QCOMPARE(probe().cov()[3](1, 1), 0.025);
    }

    // The form follows its row's class count: a three-class row gets three mean and
    // covariance boxes with its defaults, and reads back as three classes.
    void form_follows_the_class_count() {
        // A copy, so cutting it down leaves the program's own four-class row alone. classes, means
        // and covs have to be shortened together to describe the same three classes.
        PatternInfo three = pattern_info(PatternId::FourGaussian);
        three.classes = 3;
        three.means = three.means.first(3);
        three.covs = three.covs.first(3);
        auto* s = new Second(h.get());  // deletes itself when closed
        // Calls the form builder directly instead of going through a menu entry, as the row exists
        // only in this test.
        s->pattern_form(three, QStringLiteral("Train"));
        const std::vector<std::vector<QString>> titles{{"Number of Points"},
                                                       {"Mu (First)", "Cov (First)"},
                                                       {"Mu (Second)", "Cov (Second)"},
                                                       {"Mu (Third)", "Cov (Third)"}};
        QCOMPARE(box_titles(s), titles);
        // 1 + 3 * 6 = 19 texts: the count, then the first three means of the four-class pattern,
        // each followed by the same covariance.
        QCOMPARE(all_texts(s), QStringList{"10000"} + UPPER_LEFT + GAUSS_COV + LOWER_RIGHT +
                                   GAUSS_COV + LOWER_LEFT + GAUSS_COV);
        probe().retrieve_parameters(s);
        QCOMPARE(probe().mu().rows(), Eigen::Index{3});
        QCOMPARE(probe().cov().size(), std::size_t{3});
        QCOMPARE(probe().mu()(2, 0), -0.5);
        QCOMPARE(probe().mu()(2, 1), -0.5);
        s->close();
    }

    void reading_toroidal_and_yin_yang_forms() {
        Second* s = open(Entry{PatternId::Toroidal, true});
        // In reading order the toroid's entries are cluster count, ring count, inner radius, outer
        // radius, mean x, mean y and four covariance values. "abc" therefore hits the inner
        // radius.
        fill(s, {QString(), QString(), "abc", QString(), "0.25", "-0.5"});
        probe().retrieve_parameters_mod(s);
        QCOMPARE(probe().params().size(), std::size_t{4});
        QCOMPARE(probe().params()[0], 10000.0);
        QCOMPARE(probe().params()[1], 2000.0);
        // These values are read one by one: the unreadable inner radius is NaN while the outer one
        // after it still reads 0.85. A mean, by contrast, stops at its first unreadable value.
        QVERIFY(std::isnan(probe().params()[2]));
        QCOMPARE(probe().params()[3], 0.85);
        // The toroid's single mean is a column of two values, not a row per class as in the
        // Gaussian forms.
        QCOMPARE(probe().mu().rows(), Eigen::Index{2});
        QCOMPARE(probe().mu().cols(), Eigen::Index{1});
        QCOMPARE(probe().mu()(0), 0.25);
        QCOMPARE(probe().mu()(1), -0.5);
        QCOMPARE(probe().cov().size(), std::size_t{1});
        QCOMPARE(probe().cov()[0](0, 0), 0.0083);
        // In this form the count travels as params()[0]; the optional used by the Gaussian forms
        // stays unset.
        QVERIFY(!probe().points());

        // Empties entry 4, the mean's x, and entry 7, the second covariance value. The mean's y
        // still holds the -0.5 from before, yet it has to read as NaN along with x.
        fill(s, {QString(), QString(), QString(), QString(), "", QString(), QString(), ""});
        probe().retrieve_parameters_mod(s);
        QVERIFY(std::isnan(probe().mu()(0)) && std::isnan(probe().mu()(1)));
        QVERIFY(probe().cov()[0].hasNaN());

        Second* y = open(Entry{PatternId::YinYang, false});
        fill(y, {"300", ""});
        probe().retrieve_parameters_mod(y);
        QCOMPARE(probe().params().size(), std::size_t{2});
        QCOMPARE(probe().params()[0], 300.0);
        QVERIFY(std::isnan(probe().params()[1]));
        // This form has no mean or covariance entries. Both still come back, filled with NaN, and
        // the covariance list keeps its one matrix.
        QVERIFY(probe().mu().hasNaN() && probe().cov().size() == 1 && probe().cov()[0].hasNaN());
    }

    // Empty or unreadable entries: the generators' defaults, class by class.
    void fallbacks() {
        const std::string out = captured_stdout([&] {
            run(Entry{PatternId::TwoGaussian, true}, {""});
        });
        QCOMPARE(out, std::string("Errors: Cannot set number of points\n"));
        QCOMPARE(points_of(train(), "Class0"), std::size_t{10000});
        QCOMPARE(points_of(train(), "Class1"), std::size_t{10000});

        // Class0 keeps its own values; Class1 lost one covariance entry and falls back to
        // its default mean and covariance together.
        run(Entry{PatternId::TwoGaussian, true}, {"4000", "0.3", "0.2", "0.01", "0", "0", "0.01",
                                                  "0.9", "0.9", "0.01", "", "0", "0.01"});
        const ClassEntry* c0 = train()->class_info.find("Class0");
        const ClassEntry* c1 = train()->class_info.find("Class1");
        QCOMPARE(c0->x.size(), std::size_t{4000});
        // With 4000 points and a standard deviation of 0.1, the mean's standard error is 0.1 / 63
        // = 0.0016, so a tolerance of 0.01 leaves about six of them.
        QVERIFY(near(mean_of(c0->x), 0.3, 0.01) && near(mean_of(c0->y), 0.2, 0.01));
        QVERIFY(near(variance_of(c0->x), 0.01, 0.001));
        // The typed mean of 0.9, 0.9 was readable, but it is dropped with the incomplete
        // covariance: the points lie around 0.5, -0.5 with variance 0.025, not the typed 0.01.
        QVERIFY(near(mean_of(c1->x), 0.5, 0.02) && near(mean_of(c1->y), -0.5, 0.02));
        QVERIFY(near(variance_of(c1->y), 0.025, 0.003));

        // Negative counts: empty classes, records and items still made.
        run(Entry{PatternId::FourEllipses, false}, {"-5"});
        for (const char* name : {"Class0", "Class1", "Class2", "Class3"}) {
            QCOMPARE(points_of(eval(), name), std::size_t{0});
            QVERIFY(eval()->class_info.find(name)->item);
        }

        // Toroid with the outer radius emptied: both radii revert.
        run(Entry{PatternId::Toroidal, true}, {"10", "5000", "0.1", ""});
        QCOMPARE(points_of(train(), "Class1"), std::size_t{10});
        // The typed inner radius 0.1 is dropped with the missing outer one, so the presets 0.65
        // and 0.85 apply: the mean distance is their midpoint, 0.75, and the deviation half their
        // gap, 0.1. Keeping 0.1 next to 0.85 would give a mean near 0.475.
        const auto [r, sd] = radius_stats(*train()->class_info.find("Class0"), 0, 0);
        QVERIFY2(near(r, 0.75, 0.01) && near(sd, 0.1, 0.01), qPrintable(QString::number(r)));

        // Yin-yang: the first count sizes Class1 (yin), the second Class0 (yang).
        run(Entry{PatternId::YinYang, true}, {"300", "100"});
        QCOMPARE(points_of(train(), "Class1"), std::size_t{300});
        QCOMPARE(points_of(train(), "Class0"), std::size_t{100});
    }

    // Two Gaussian after Four Gaussian leaves Class2 and Class3 on the display without points.
    void fewer_classes_after_more() {
        run(Entry{PatternId::FourGaussian, true}, {"100"});
        QCOMPARE(points_of(train(), "Class3"), std::size_t{100});
        run(Entry{PatternId::TwoGaussian, true}, {"100"});
        QCOMPARE(train()->class_info.names(),
                 (std::vector<std::string>{"Class0", "Class1", "Class2", "Class3"}));
        QCOMPARE(points_of(train(), "Class0"), std::size_t{100});
        // These classes had 100 points after the first run. The second one has to empty them
        // although its pattern doesn't use them.
        QCOMPARE(points_of(train(), "Class2"), std::size_t{0});
        QCOMPARE(points_of(train(), "Class3"), std::size_t{0});
    }

    // The toroid and the yin-yang read the limits of the display they fill.
    void axis_bound_patterns_follow_the_display() {
        menus()->set_range_menu->trigger();
        // The inputs alternate between lower and upper limit, so i = 0 to 3 gives 0, 2, 0, 2 and
        // both axes run from 0 to 2.
        for (int i = 0; i < 4; ++i)
            probe().settings()->input[i]->setText(i % 2 ? "2" : "0");
        probe().settings()->submit->click();

        run(Entry{PatternId::Toroidal, true}, {"5000", "5000", QString(), QString(), "0.1", "0"});
        const ClassEntry* ring = train()->class_info.find("Class0");
        const ClassEntry* cluster = train()->class_info.find("Class1");
        // The ring's centre is the middle of the axes plus the typed mean: (1, 1) + (0.1, 0) =
        // (1.1, 1.0). The cluster ignores the limits and sits on the mean itself.
        QVERIFY(near(mean_of(ring->x), 1.1, 0.02) && near(mean_of(ring->y), 1.0, 0.02));
        QVERIFY(near(radius_stats(*ring, 1.1, 1.0).first, 0.75, 0.01));
        QVERIFY(near(mean_of(cluster->x), 0.1, 0.01) && near(mean_of(cluster->y), 0.0, 0.01));

        // The Eval display keeps [-1, 1]: its ring is centred on the mean alone.
        run(Entry{PatternId::Toroidal, false}, {"10", "5000", QString(), QString(), "0.1", "0"});
        const ClassEntry* eval_ring = eval()->class_info.find("Class0");
        QVERIFY(near(mean_of(eval_ring->x), 0.1, 0.02) && near(mean_of(eval_ring->y), 0.0, 0.02));

        // Axes far from the origin: the yin-yang gives up quickly with a diagnostic line.
        menus()->set_range_menu->trigger();
        for (int i = 0; i < 4; ++i)
            probe().settings()->input[i]->setText(i % 2 ? "102" : "100");
        probe().settings()->submit->click();
        const std::string out = captured_stdout([&] { run(Entry{PatternId::YinYang, true}); });
        QVERIFY2(out.find("Yin-yang sampling stopped") != std::string::npos, out.c_str());
        // Sampling may stop at any number of points, so the test asks just for fewer than the 2000
        // requested.
        QVERIFY(points_of(train(), "Class0") < 2000);
        QVERIFY(points_of(train(), "Class1") < 2000);
    }

    // A form opened for neither display: Submit only closes the dialog.
    void submit_for_no_display() {
        auto* s = new Second(h.get());  // deletes itself when closed
        QPointer<Second> alive(s);
        s->two_gaussian(QStringLiteral("Other"));
        // Shown first, so that the visibility check after the click proves that Submit hid the
        // dialog.
        s->show();
        s->submit->click();
        QVERIFY(!s->isVisible());
        QVERIFY(probe().total_names().empty());
        QVERIFY(log_text(*h).isEmpty());
        // Deferred deletions wait for the event loop, which doesn't run inside a test function.
        // Sending them by hand lets the dialog go, and the QPointer turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }

    // A refused colour pick blocks class creation: the pattern draws nothing and says so.
    void refused_colour_pick() {
        menus()->add_class_menu->trigger();
        Second* add = probe().second();
        // A combo box reports a change just when the index differs from the current one. Moving to
        // 3 first makes the step back to 0 a real change that reaches the handler.
        add->p_color->setCurrentIndex(3);
        add->p_color->setCurrentIndex(0);  // "color": the pick is refused
        add->close();
        run(Entry{PatternId::TwoGaussian, true});
        QVERIFY(probe().total_names().empty());
        QVERIFY(train()->class_info.empty());
        QVERIFY(probe().warning());
        // Compares the start of the message, which has to name both missing classes at once; what
        // follows is left open.
        QVERIFY(probe().warning()->informativeText().startsWith(
            "Missing classes ['Class0', 'Class1']"));
    }

    // Pictures of every pattern dialog and every pattern, for a person to look at.
    void screenshots() {
        const QString dir = QStringLiteral(ZARN_BUILD_DIR) + "/screenshots";
        QVERIFY(QDir().mkpath(dir));
        for (const PatternCase& c : cases()) {
            // A new program per pattern, so no picture shows classes, colours or points from the
            // pattern before it.
            h = std::make_unique<EventHandler>();
            QVERIFY(QTest::qWaitForWindowExposed(h->ui.get()));
            Second* s = open(c.train);
            QVERIFY(s);
            s->adjustSize();
            // Lets pending layout and paint events run, so the picture shows the form at its
            // adjusted size.
            QCoreApplication::processEvents();
            const QString dialog = dir + "/dialog_pattern_" + c.file + ".png";
            QVERIFY2(s->grab().save(dialog), qPrintable(dialog));
            s->submit->click();
            // The dialog opened above has filled Train; this fills Eval, so that one window
            // picture shows the pattern on both displays.
            run(c.eval);
            QCoreApplication::processEvents();
            // Draws at once, so the grab below doesn't depend on a redraw that is still waiting.
            train()->canvas->replot();
            eval()->canvas->replot();
            const QString window = dir + "/pattern_" + c.file + ".png";
            QVERIFY2(h->ui->grab().save(window), qPrintable(window));
        }
    }
};

ZARN_GUI_TEST_MAIN(PatternTest)
#include "test_gui_patterns.moc"
