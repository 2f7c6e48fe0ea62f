// Labelled data sets: reading text and spreadsheets, labels, sorting, grouping, writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include "zarn_regex.h"

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_ml_cells.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_xml_stream.h"
#include "xlsx_test_support.h"
#include "zarn_temp_dir.h"

namespace fs = std::filesystem;
using namespace zarn;
using namespace zarn::test;

namespace {

const std::string DATA_DIR = ZARN_TEST_DATA_DIR;

// The three helpers fix the kind of a label: I(3) is an integer, R(3) a real and T("3") a text.
// The expectations below depend on the kind as well as on the value.
Label I(std::int64_t v) {
    return Label{v};
}
Label R(double v) {
    return Label{v};
}
Label T(const char* v) {
    return Label{std::string(v)};
}

// The first row sets the number of columns, so the rows must have equal length; a longer one would
// write outside the matrix. An empty list gives 0 by 0, and the tests build matrices with rows but
// no columns directly.
Eigen::MatrixXd M(std::initializer_list<std::initializer_list<double>> rows) {
    const auto cols = rows.size() ? static_cast<Eigen::Index>(rows.begin()->size()) : 0;
    Eigen::MatrixXd m(static_cast<Eigen::Index>(rows.size()), cols);
    Eigen::Index r = 0;
    for (const auto& row : rows) {
        Eigen::Index c = 0;
        for (const double v : row)
            m(r, c++) = v;
        ++r;
    }
    return m;
}

// The function passed in must not throw, because the capture would then stay open and the next one
// would abort. Callers that expect an exception put the EXPECT_THROW inside the lambda.
template <class F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Returns a regular expression, not the plain message, because the line number varies. Characters
// of the path with a special meaning, such as the dot in bad.csv, get a backslash: "$&" stands for
// the matched character.
std::string unknown_format(const std::string& path) {
    return "Error: tolv_ml_data\\.cpp \\(line: [0-9]+\\) load: unknown file or data format \\(" +
           std::regex_replace(path, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") + "\\)";
}

void expect_unknown_format(const std::string& path) {
    try {
        const MLToolData d(path);
        ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error& e) {
        // regex_match has to cover the whole text, so the message must end right after the path.
        // MLToolData::read is different: it adds the cause, which is checked further down.
        EXPECT_TRUE(std::regex_match(e.what(), std::regex(unknown_format(path)))) << e.what();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Labels

TEST(Labels, CompareAcrossNumberKindsAndRefuseMixes) {
    EXPECT_EQ(compare_labels(I(2), R(2.0)), 0);
    EXPECT_EQ(compare_labels(I(2), R(2.5)), -1);
    EXPECT_EQ(compare_labels(R(-0.5), I(0)), -1);
    // The largest 64-bit integer is about 9.22e18. The real 9.3e18 lies beyond it, so comparing by
    // converting the real to an integer would overflow.
    EXPECT_EQ(compare_labels(I(std::numeric_limits<std::int64_t>::max()), R(9.3e18)), -1);
    // The integer is 2^53 + 1, which has no exact double and would round to 2^53. Converting it to
    // a real first would make the two equal.
    EXPECT_EQ(compare_labels(I(9007199254740993), R(9007199254740992.0)), 1);  // no rounding
    EXPECT_EQ(compare_labels(T("ant"), T("cat")), -1);
    EXPECT_TRUE(labels_equal(I(3), R(3.0)));
    // Equality between a text and a number is simply false, while ordering them throws, since
    // there is no order between the two kinds.
    EXPECT_FALSE(labels_equal(T("3"), I(3)));
    EXPECT_THROW(compare_labels(T("3"), I(3)), std::invalid_argument);
    EXPECT_THROW(distinct_labels({I(1), T("a"), I(2)}), std::invalid_argument);
    // The result is in ascending numeric order, whatever the kinds. 3 and 3.0 count as one value,
    // so five labels give three.
    EXPECT_EQ(distinct_labels({I(3), R(1.5), I(1), R(3.0), I(1)}),
              (std::vector<Label>{I(1), R(1.5), I(3)}));
    // Few values in runs, and more values than the search among few takes (it sorts then).
    for (const std::int64_t values : {3, 64, 65, 300}) {
        SCOPED_TRACE(values);
        std::vector<Label> labels, expected;
        for (std::int64_t v = 0; v < values; ++v)
            expected.push_back(I(v));
        // 7 shares no factor with 3, 64, 65 or 300, so each round visits every value once, mostly
        // out of order, and each value occurs three times. The sizes 64 and 65 lie on either side
        // of the switch between the two ways of searching.
        for (int round = 0; round < 3; ++round)
            for (std::int64_t v = 0; v < values; ++v)
                labels.push_back(I((v * 7 + round) % values));
        EXPECT_EQ(distinct_labels(labels), expected);
    }
    EXPECT_EQ(distinct_labels({T("b"), T("b"), T("a"), T("c"), T("a")}),
              (std::vector<Label>{T("a"), T("b"), T("c")}));
    EXPECT_TRUE(distinct_labels({}).empty());
    EXPECT_EQ(label_text(I(-7)), "-7");
    EXPECT_EQ(label_text(R(0.1)), "0.1");
    EXPECT_EQ(label_text(T("x y")), "x y");
}

// ---------------------------------------------------------------------------------------
// Reading comma-separated text

TEST(ReadCsv, FixtureWithCommentsBlankLinesAndIntegerLabels) {
    // The label column is 0 when none is given, and the mapping numbers the classes in label
    // order, not in order of appearance: label 2 comes first in the file but gets index 2. nfeats
    // is -1 when all features are kept.
    const MLToolData d(DATA_DIR + "/ml_labelled.csv");
    EXPECT_EQ(d.labels, (std::vector<Label>{I(2), I(0), I(1), I(0), I(1)}));
    EXPECT_EQ(d.data,
              M({{0.5, 1.25, 3}, {-1, 2, 4}, {3.5, -0.75, 5}, {1e-3, 2e3, 6}, {0.25, 0.5, 7}}));
    EXPECT_EQ(d.num_of_classes, 3);
    EXPECT_EQ(d.mapping_label, (std::map<int, Label>{{0, I(0)}, {1, I(1)}, {2, I(2)}}));
    EXPECT_EQ(d.nfeats, -1);

    const MLToolData t(DATA_DIR + "/ml_text_labels.csv");
    EXPECT_EQ(t.labels, (std::vector<Label>{T("cat"), T("ant"), T("cat")}));
    EXPECT_EQ(t.mapping_label, (std::map<int, Label>{{0, T("ant")}, {1, T("cat")}}));
    EXPECT_EQ(t.data, M({{1, 2}, {3, 4}, {5, 6}}));
}

TEST(ReadCsv, ColumnsLabelsAndFeatureCounts) {
    struct Case {
        const char* name;
        std::string content;
        // Position of the label column in the file, counted from 0. The remaining columns become
        // the features in their file order.
        int lndx;
        // How many of the remaining columns to keep, counted from the left. A negative number
        // keeps them all.
        int nfeats;
        std::vector<Label> labels;
        Eigen::MatrixXd data;
        std::map<int, Label> mapping;
        // What the object stores afterwards. It becomes -1 whenever nothing was left out, so
        // asking for 5 of 5 features also ends as -1.
        int nfeats_after;
    };
    // Each value tells its place: 13 is in the second row, column 3. With label column 1 and three
    // features, the second row gives label 11 and features 10, 12 and 13.
    const std::string six = "0,1,2,3,4,5\n10,11,12,13,14,15\n";
    // Real labels keep their fraction in labels, but the mapping holds whole numbers cut toward
    // zero: 2.7 becomes 2 and -1.5 becomes -1. One real in the label column makes the whole column
    // real, and one text makes it all text.
    const std::vector<Case> cases = {
        {"label in the middle",
         six,
         1,
         3,
         {I(1), I(11)},
         M({{0, 2, 3}, {10, 12, 13}}),
         {{0, I(1)}, {1, I(11)}},
         3},
        {"no features kept",
         six,
         0,
         0,
         {I(0), I(10)},
         Eigen::MatrixXd(2, 0),
         {{0, I(0)}, {1, I(10)}},
         0},
        {"below -1 keeps all",
         six,
         5,
         -5,
         {I(5), I(15)},
         M({{0, 1, 2, 3, 4}, {10, 11, 12, 13, 14}}),
         {{0, I(5)}, {1, I(15)}},
         -1},
        {"as many as there are keeps all",
         six,
         5,
         5,
         {I(5), I(15)},
         M({{0, 1, 2, 3, 4}, {10, 11, 12, 13, 14}}),
         {{0, I(5)}, {1, I(15)}},
         -1},
        {"real labels map to their whole part",
         "2.7,1\n3.2,2\n2.7,3\n",
         0,
         -1,
         {R(2.7), R(3.2), R(2.7)},
         M({{1}, {2}, {3}}),
         {{0, I(2)}, {1, I(3)}},
         -1},
        {"negative real labels drop the fraction toward zero",
         "-1.5,1\n0.5,2\n",
         0,
         -1,
         {R(-1.5), R(0.5)},
         M({{1}, {2}}),
         {{0, I(-1)}, {1, I(0)}},
         -1},
        {"a column with one real is real",
         "1,5\n2.5,6\n",
         0,
         -1,
         {R(1), R(2.5)},
         M({{5}, {6}}),
         {{0, I(1)}, {1, I(2)}},
         -1},
        {"a text label column keeps number-like texts",
         "1,5\nx,6\n",
         0,
         -1,
         {T("1"), T("x")},
         M({{5}, {6}}),
         {{0, T("1")}, {1, T("x")}},
         -1},
        {"quoted fields are texts with commas, quotes and hashes",
         "\"a, \"\"b\"\" # c\",1\n  \"7\"  ,2\n",
         0,
         -1,
         {T("a, \"b\" # c"), T("7")},
         M({{1}, {2}}),
         {{0, T("7")}, {1, T("a, \"b\" # c")}},
         -1},
        {"blanks around fields and old Mac line ends",
         " 1 ,\t2.5 \r 0 , 3\r",
         0,
         -1,
         {I(1), I(0)},
         M({{2.5}, {3}}),
         {{0, I(0)}, {1, I(1)}},
         -1},
        {"a single column has no features",
         "3\n1\n",
         0,
         -1,
         {I(3), I(1)},
         Eigen::MatrixXd(2, 0),
         {{0, I(1)}, {1, I(3)}},
         -1},
        {"a byte-order mark is not part of the first field",
         "\xEF\xBB\xBF"
         "4,1\n5,2\n",
         0,
         -1,
         {I(4), I(5)},
         M({{1}, {2}}),
         {{0, I(4)}, {1, I(5)}},
         -1},
        {"an unkept text column does not matter",
         "1,2,x\n0,3,y\n",
         0,
         1,
         {I(1), I(0)},
         M({{2}, {3}}),
         {{0, I(0)}, {1, I(1)}},
         1},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        // Each case overwrites the same file, so a case must finish reading before the next one is
        // written.
        const auto path = dir.file("t.csv", c.content);
        const MLToolData d(path, c.lndx, c.nfeats);
        EXPECT_EQ(d.labels, c.labels) << c.name;
        EXPECT_EQ(d.data, c.data) << c.name;
        EXPECT_EQ(d.data.cols(), c.data.cols()) << c.name;
        EXPECT_EQ(d.mapping_label, c.mapping) << c.name;
        // The class count has to agree with the mapping, because each distinct label has one entry
        // there.
        EXPECT_EQ(d.num_of_classes, static_cast<int>(c.mapping.size())) << c.name;
        EXPECT_EQ(d.nfeats, c.nfeats_after) << c.name;
    }
}

TEST(ReadCsv, UnreadableInputFailsWithUnknownFormat) {
    // The binary case gives its length explicitly, since a string built from the bare literal
    // would stop at the zero byte.
    const std::pair<const char*, std::string> cases[] = {
        {"only comments", "# nothing\n# here\n"},
        {"empty", ""},
        {"blank lines", "\n \n\t\n"},
        {"unequal rows", "1,2,3\n4,5\n"},
        {"unclosed quote", "\"a,1\n"},
        {"text after a quote", "\"a\"b,1\n"},
        {"text feature column", "1,a\n2,b\n"},
        {"feature with a hole", "1,2\n2,\n"},
        {"binary", std::string("\x01\x02,\xff\n\x00,", 7)},
    };
    const TempDir dir;
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        expect_unknown_format(dir.file("bad.csv", content));
    }
    // A missing file and an empty path give the same message as unreadable content, so callers
    // cannot tell them apart by it. A folder, further down, gets a message of its own.
    expect_unknown_format(dir.path("missing.csv"));
    expect_unknown_format("");
    // A spreadsheet cut short is no text table either.
    expect_unknown_format(dir.file("cut.xlsx", std::string("PK\3\4\x14\0\0\0", 8)));
    // The folder itself is named as what it is.
    try {
        const MLToolData d(dir.path(""));
        ADD_FAILURE() << "a folder was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("load: unable to read file (" + dir.path("") +
                                             " is a directory)"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ReadCsv, LabelIndexOutOfRange) {
    const TempDir dir;
    const auto path = dir.file("t.csv", "1,2,3\n4,5,6\n");
    // The optional lets the object be built inside the captured lambda and examined after it.
    std::optional<MLToolData> d;
    // The table has three columns, so 3 is the first index past the end. This is printed and
    // leaves an empty data set, whereas a negative index throws; a caller that relies on
    // exceptions has to check for the empty set too.
    const auto out = captured([&] { d.emplace(path, 3); });
    EXPECT_TRUE(std::regex_match(
        out, std::regex("Error: tolv_ml_data\\.cpp \\(line: [0-9]+\\) load: Label index out of "
                        "range\n")))
        << out;
    EXPECT_EQ(d->data.size(), 0);
    EXPECT_TRUE(d->labels.empty());
    EXPECT_EQ(d->num_of_classes, 0);
    EXPECT_TRUE(d->mapping_label.empty());

    EXPECT_THROW(MLToolData(path, -1), std::out_of_range);
}

TEST(ReadCsv, TraceLineAtFullDebugLevel) {
    Dbgl dbgl;
    dbgl.set(FULL);
    const auto out = captured([] { MLToolData d(DATA_DIR + "/ml_text_labels.csv"); });
    // The level set above reaches library code that does not see this object, so it is shared
    // state. It is set back before the checks, to keep the trace out of later tests.
    dbgl.set();
    EXPECT_TRUE(std::regex_match(
        out, std::regex("tolv_ml_data\\.cpp \\(line: [0-9]+\\) load: reading data\n")))
        << out;
}

// ---------------------------------------------------------------------------------------
// Reading spreadsheets

TEST(ReadXlsx, CellKindsReferencesAndTheFirstSheet) {
    // Inline, shared (with runs) and formula strings, booleans, a cell without a
    // reference, an empty row, an absolute relationship target, a second sheet that is
    // not read and a prefixed main namespace.
    const std::string workbook =
        R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<x:sheets><x:sheet name="First" sheetId="7" r:id="rIdA"/><x:sheet name="Second" sheetId="1" r:id="rIdB"/></x:sheets></x:workbook>)";
    // The relationships are listed in another order than the sheets. The reader must follow the id
    // of the first sheet, rIdA, through an absolute target with ".." in it to
    // xl/worksheets/data.xml, and must find the shared strings under a name other than the usual
    // one.
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdB" Type=".../worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
<Relationship Id="rIdA" Type=".../worksheet" Target="/xl/worksheets/../worksheets/data.xml"/>
</Relationships>)";
    // The empty third row yields no data row, so four remain. The last cell of row 4 has no
    // reference and takes the column after B4. Booleans count as 1 and 0, and a formula cell
    // contributes its stored value.
    const std::string first =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>
<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>cat</x:t></x:is></x:c><x:c r="B1"><x:v>1.5</x:v></x:c><x:c r="C1"><x:v>2</x:v></x:c></x:row>
<x:row r="2"><x:c r="A2" t="s"><x:v>0</x:v></x:c><x:c r="B2"><x:v>1</x:v></x:c><x:c r="C2" t="b"><x:v>1</x:v></x:c></x:row>
<x:row r="3"/>
<x:row r="4"><x:c r="A4" t="str"><x:f>A1</x:f><x:v>cat</x:v></x:c><x:c r="B4"><x:v>-2.25E0</x:v></x:c><x:c t="b"><x:v>0</x:v></x:c></x:row>
<x:row r="5"><x:c r="A5" t="s"><x:v>1</x:v></x:c><x:c r="B5"><x:v>4</x:v></x:c><x:c r="C5"><x:v>5</x:v></x:c></x:row>
</x:sheetData></x:worksheet>)";
    // The first string joins its two runs to "ant". The second holds the escape _x0041_, which
    // stands for the letter A, so it reads as "cAt".
    const std::string strings =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><r><t>a</t></r><r><rPr/><t xml:space="preserve">nt</t></r></si><si><t>c_x0041_t</t></si></sst>)";
    const TempDir dir;
    const auto path = dir.file("book.xlsx", make_zip({{"xl/workbook.xml", workbook},
                                                      {"xl/_rels/workbook.xml.rels", rels},
                                                      {"xl/strings.xml", strings},
                                                      {"xl/worksheets/sheet1.xml", sheet("")},
                                                      {"xl/worksheets/data.xml", first}}));
    // The sheet named Second is sheet1.xml and has no rows, so reading it by mistake would fail
    // instead of giving wrong values.
    EXPECT_TRUE(MLToolData::is_excel(path));
    const MLToolData d(path);
    EXPECT_EQ(d.labels, (std::vector<Label>{T("cat"), T("ant"), T("cat"), T("cAt")}));
    EXPECT_EQ(d.data, M({{1.5, 2}, {1, 1}, {-2.25, 0}, {4, 5}}));
    // Texts are ordered by character code, and capitals come before small letters, which puts
    // "cAt" ahead of "cat".
    EXPECT_EQ(d.mapping_label, (std::map<int, Label>{{0, T("ant")}, {1, T("cAt")}, {2, T("cat")}}));
}

TEST(ReadXlsx, NumericLabelKindsAndMixedColumns) {
    const TempDir dir;
    // Whole numbers make an integer column; one fraction makes it real.
    const MLToolData ints(
        dir.file("i.xlsx", simple_xlsx(R"(<row><c><v>3</v></c><c><v>0.5</v></c></row>
<row><c><v>1.0</v></c><c><v>7</v></c></row>)")));
    // A value written as 1.0 is still a whole number, so the column stays integer.
    EXPECT_EQ(ints.labels, (std::vector<Label>{I(3), I(1)}));
    const MLToolData reals(
        dir.file("r.xlsx", simple_xlsx(R"(<row><c><v>3</v></c><c><v>0.5</v></c></row>
<row><c><v>1.5</v></c><c><v>7</v></c></row>)")));
    EXPECT_EQ(reals.labels, (std::vector<Label>{R(3), R(1.5)}));
    // The mapping drops the fraction here as it does for text files: 1.5 becomes 1, and the order
    // of the classes follows the real values.
    EXPECT_EQ(reals.mapping_label, (std::map<int, Label>{{0, I(1)}, {1, I(3)}}));
    // Texts and numbers in one label column cannot be ordered.
    const auto mixed = dir.file(
        "m.xlsx", simple_xlsx(R"(<row><c t="inlineStr"><is><t>a</t></is></c><c><v>1</v></c></row>
<row><c><v>2</v></c><c><v>3</v></c></row>)"));
    // A comma-separated column in which one field is text turns wholly into text. A spreadsheet
    // cell keeps its own kind, so the mix survives reading and fails when the labels are ordered.
    EXPECT_THROW(MLToolData{mixed}, std::invalid_argument);
}

TEST(ReadXlsx, IsExcelAndMalformedWorkbooks) {
    const TempDir dir;
    // The decision rests on the content and not on the file name: an empty file called .xlsx is
    // none, and neither is a zip archive without a workbook. A missing file throws instead of
    // returning false.
    EXPECT_FALSE(MLToolData::is_excel(DATA_DIR + "/ml_labelled.csv"));
    EXPECT_FALSE(MLToolData::is_excel(dir.file("empty.xlsx", "")));
    EXPECT_FALSE(MLToolData::is_excel(dir.file("other.zip", make_zip({{"a.txt", "1,2\n"}}))));
    EXPECT_THROW(MLToolData::is_excel(dir.path("missing.xlsx")), std::runtime_error);

    const std::string good_row = "<row><c><v>1</v></c><c><v>2</v></c></row>";
    const std::string good = simple_xlsx(good_row);
    // Most of the damage here is one fault in an otherwise small, plain workbook. The hole case
    // has two columns in the first row and one in the second, and the reference ABCD1 has more
    // letters than the last column, XFD.
    const std::pair<const char*, std::string> cases[] = {
        {"workbook not XML", make_zip({{"xl/workbook.xml", "<workbook><sheets"}})},
        {"no sheet", make_zip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}})},
        {"sheet missing",
         make_zip({{"xl/workbook.xml", WORKBOOK}, {"xl/_rels/workbook.xml.rels", RELS}})},
        {"sheet not XML", make_zip({{"xl/workbook.xml", WORKBOOK},
                                    {"xl/_rels/workbook.xml.rels", RELS},
                                    {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"}})},
        {"no rows", simple_xlsx("")},
        {"shared string out of range",
         simple_xlsx("<row><c t=\"s\"><v>3</v></c><c><v>2</v></c></row>", "<si><t>a</t></si>")},
        {"bad reference", simple_xlsx("<row><c r=\"ABCD1\"><v>1</v></c></row>")},
        {"text feature",
         simple_xlsx(good_row +
                     "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>x</t></is></c></row>")},
        {"feature hole", simple_xlsx(good_row + "<row><c r=\"A2\"><v>1</v></c></row>")},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        expect_unknown_format(dir.file("bad.xlsx", content));
    }
    // A damaged member fails its checksum.
    std::string flipped = good;
    // The search finds the text because the archive stores the sheet uncompressed. Flipping one
    // bit turns the "e" of sheetData into a capital, which no longer agrees with the checksum
    // recorded in the archive.
    flipped[flipped.find("<sheetData>") + 3] ^= 0x20;
    expect_unknown_format(dir.file("flipped.xlsx", flipped));
}

TEST(ReadXlsx, SparseReferencesAndSharedStringsDoNotBlowUp) {
    // Every row names the last column: the grid would need 16384 cells per row.
    std::string rows;
    // Two cells per row are 400 in total, but a full grid would take 200 * 16384, over three
    // million. The reader has to refuse this rather than allocate the grid.
    for (int r = 1; r <= 200; ++r)
        rows += "<row><c r=\"A" + std::to_string(r) + "\"><v>1</v></c><c r=\"XFD" +
                std::to_string(r) + "\"><v>2</v></c></row>";
    const TempDir dir;
    expect_unknown_format(dir.file("sparse.xlsx", simple_xlsx(rows)));

    // One long shared string as the label of every row would be copied into each label.
    std::string same;
    // 20000 labels of 100000 characters each would take about 2 GB, although the archive stores
    // the string once.
    for (int r = 1; r <= 20000; ++r)
        same += "<row><c t=\"s\"><v>0</v></c></row>";
    expect_unknown_format(dir.file(
        "shared.xlsx", simple_xlsx(same, "<si><t>" + std::string(100000, 'x') + "</t></si>")));
}

// ---------------------------------------------------------------------------------------
// Data sets in memory

// ---------------------------------------------------------------------------------------
// Tables cell by cell

// Every cell of the table, header first.
std::vector<std::vector<std::string>> cells_of(const CellTable& t) {
    // The header goes in as the first row, so one comparison covers the names, the number of rows
    // and the content of each cell.
    std::vector<std::vector<std::string>> out{t.header()};
    for (std::size_t r = 0; r < t.rows(); ++r) {
        out.emplace_back();
        for (std::size_t c = 0; c < t.cols(); ++c)
            out.back().emplace_back(t.cell(r, c));
    }
    return out;
}

TEST(CellTable, HeaderRowsAndCellsOfTextAndSpreadsheets) {
    using Rows = std::vector<std::vector<std::string>>;
    const test::TempDir dir("zarn_cells");
    // The header sets the width: with three names, a row holding just 3 gets two empty cells and
    // the fourth value of the last row is dropped. If the first row is all numbers it stays as
    // data and the columns get names by position.
    const struct {
        std::string path;
        Rows want;
    } cases[] = {
        // Quotes, a comment, a byte-order mark; a short row is filled, a long one cut.
        {dir.file("t.csv",
                  "\xEF\xBB\xBFx, \"y, z\" ,name # comment\n\n1,2,\"a \"\"b\"\"\"\n3\n4,5,c,9\n"),
         {{"x", "y, z", "name"}, {"1", "2", "a \"b\""}, {"3", "", ""}, {"4", "5", "c"}}},
        // No header: every cell of the first row is a number.
        {dir.file("n.csv", "1,2.5\n3,-4\n"), {{"Column 1", "Column 2"}, {"1", "2.5"}, {"3", "-4"}}},
        // An empty name is named by its place.
        {dir.file("e.csv", "a,,c\n1,2,3\n"), {{"a", "Column 2", "c"}, {"1", "2", "3"}}},
        // A worksheet: shared and inline texts, numbers in their shortest form, a gap.
        {dir.file(
             "s.xlsx",
             simple_xlsx(
                 R"(<row><c t="s"><v>0</v></c><c t="inlineStr"><is><t>w</t></is></c><c t="s"><v>1</v></c></row>
<row><c r="A2"><v>1.5</v></c><c r="C2" t="s"><v>1</v></c></row>
<row><c><v>2</v></c><c><v>0.1</v></c><c t="inlineStr"><is><t>k</t></is></c></row>)",
                 "<si><t>len</t></si><si><t>kind</t></si>")),
         {{"len", "w", "kind"}, {"1.5", "", "kind"}, {"2", "0.1", "k"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cells_of(read_cell_table(c.path)), c.want);
    }
}

// What is no table, and what is a table that cannot be read, is named with its cause: the
// encoding of the text, the damaged part of the workbook, the bound that a table passes.
TEST(CellTable, WhatIsNoTableIsNamedInPlainWords) {
    const test::TempDir dir("zarn_cells");
    fs::create_directory(dir.path("folder.csv"));
    // A byte-order mark followed by little-endian text, in which each plain character has a zero
    // byte after it. A case below removes the first two bytes, so the encoding must also be
    // recognised without the mark.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("x,y\n1,2\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    const std::string strings = "<si><t>name</t></si><si><t>x</t></si>";
    const std::string rows =
        R"(<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c></row><row><c><v>1</v></c><c><v>2</v></c></row>)";
    std::string damaged = simple_xlsx(rows, strings);
    // The offset 7 skips the two tags and hits the "n" of name, which becomes a capital. The XML
    // stays well formed, so the checksum is what reveals the damage.
    damaged[damaged.find("<si><t>name") + 7] ^= 0x20;  // fails the member's checksum
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir.path("missing.csv"), "missing.csv does not exist"},
        {dir.path("folder.csv"), "folder.csv is a directory"},
        {dir.file("empty.csv", ""), "is no comma-separated or .xlsx table"},
        {dir.file("quote.csv", "a,\"b\n"), "is no comma-separated or .xlsx table"},
        {dir.file("cut.xlsx", std::string("PK\3\4") + std::string(40, '\0')),
         "cut.xlsx is no comma-separated or .xlsx table: it begins as a zip archive"},
        {dir.file("wide.csv", utf16), "wide.csv is UTF-16 text"},
        {dir.file("bare.csv", utf16.substr(2)), "bare.csv is UTF-16 text"},
        {dir.file("damaged.xlsx", damaged),
         "damaged.xlsx is a spreadsheet whose part xl/sharedStrings.xml is damaged (CRC error)"},
        {dir.file("unclosed.xlsx", simple_xlsx(rows, strings + "<si><t>y</t>")),
         "unclosed.xlsx is a spreadsheet whose part xl/sharedStrings.xml is no well-formed XML"},
        {dir.file("nosheet.xlsx", make_zip({{"xl/workbook.xml", WORKBOOK}})),
         "nosheet.xlsx is a spreadsheet without its sheet xl/worksheets/sheet1.xml"},
        {dir.file("index.xlsx", simple_xlsx("<row><c t=\"s\"><v>7</v></c></row>", strings)),
         "index.xlsx is a spreadsheet whose sheet has a cell that names shared string \"7\" of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            read_cell_table(c.path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // These messages are meant to be shown as they are, so they must not carry the
            // "Error:" prefix with source file and line that other failures print.
            EXPECT_EQ(std::string(e.what()).find("Error:"), std::string::npos) << e.what();
        }
    }
    // A part that says it inflates far beyond the archive is refused before it is inflated
    // (20 kB that inflate to 7.5 MB here; the same ratio made gigabytes of a few megabytes).
    try {
        // The check uses the size that the archive states for the part. This makes it possible to
        // refuse before any memory is spent on inflating.
        read_cell_table(DATA_DIR + "/../fuzz/corpus/fuzz_xlsx_members/amplifying_sheet.xlsx");
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "amplifying_sheet.xlsx is a spreadsheet whose part xl/worksheets/sheet1.xml "
                      "inflates to more than an archive of this size may hold (it says 7555112 "
                      "bytes"),
                  std::string::npos)
            << e.what();
    }
    // zarn-ml's reader gives the same causes after its own words.
    for (const char* name : {"wide.csv", "damaged.xlsx"}) {
        SCOPED_TRACE(name);
        try {
            (void)MLToolData::read(dir.path(name), "0");
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            const std::string says = std::string(e.what());
            // The opening words are the same as in the constructor's message, but here the path is
            // followed by "is" and the cause, not by the closing bracket.
            EXPECT_NE(says.find("unknown file or data format (" + dir.path(name) + " is "),
                      std::string::npos)
                << says;
            EXPECT_NE(
                says.find(name == std::string("wide.csv") ? "UTF-16 text"
                                                          : "xl/sharedStrings.xml is damaged"),
                std::string::npos)
                << says;
        }
    }
    // The same sheet is read whole when its shared strings are intact.
    EXPECT_EQ(read_cell_table(dir.file("intact.xlsx", simple_xlsx(rows, strings))).header(),
              (std::vector<std::string>{"name", "x"}));
    // The cell limit holds for a table of many short cells.
    CellTable small(4);
    EXPECT_TRUE(small.push("a") && small.push("b"));
    small.end_row();
    EXPECT_TRUE(small.push("1") && small.push("2") && small.push("cut"));
    small.end_row();
    EXPECT_FALSE(small.push("3"));
}

// The streaming XML reader of the spreadsheet parts gives the same events however the text
// is cut into pieces, and refuses what is no well-formed XML.
TEST(XmlStream, SameEventsWhateverThePiecesAndMalformedTextRefused) {
    // Writes the events one after another into a string. Text pieces are added without a mark
    // between them, so the result does not depend on how often text() is called for one stretch of
    // text.
    struct Recorder : xml::Handler {
        std::string events;
        bool start(std::string_view name, const xml::Attributes& attributes) override {
            events += "<" + std::string(name);
            for (const auto& [key, value] : attributes)
                events += " " + key + "=[" + value + "]";
            events += ">";
            return true;
        }
        bool end(std::string_view name) override {
            events += "</" + std::string(name) + ">";
            return true;
        }
        bool text(std::string_view piece) override {
            events += piece;
            return true;
        }
    };
    // The document packs in what a reader has to skip or translate: a byte-order mark, a
    // declaration, a document type, a comment, entities, CDATA and odd blanks inside tags.
    const std::string doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY e \"x\">]>\r\n"
        "<s:sst a='1 &amp;&#x41;' b=\"x>y\"><!-- a -- comment --><si>a&lt;b&#169;&unknown;c"
        "<![CDATA[<raw>]]]></si>\r\n<t/><r:t   q = \"2\" >x\ry</r:t  ></s:sst>\n";
    // Both a carriage return with line feed and a lone carriage return become one line feed. An
    // unknown entity stays as written, an empty element gives a start and an end, and blanks
    // outside the root element are not reported.
    const std::string expected =
        "<s:sst a=[1 &A] b=[x>y]><si>a<b\xC2\xA9&unknown;c<raw>]</si>\n<t></t><r:t "
        "q=[2]>x\ny</r:t></s:sst>";
    // One byte at a time cuts through each tag, entity and line end that is longer than a byte.
    // Seven bytes put the cuts in other places, and the full size is the uncut reference.
    for (const std::size_t piece : {doc.size(), std::size_t{1}, std::size_t{7}}) {
        Recorder r;
        xml::StreamReader reader(r);
        for (std::size_t at = 0; at < doc.size(); at += piece)
            ASSERT_TRUE(reader.feed(std::string_view(doc).substr(at, piece))) << reader.error();
        EXPECT_TRUE(reader.finish()) << reader.error();
        EXPECT_EQ(r.events, expected) << piece;
    }
    for (const char* bad :
         {"", "<a>", "<a></b>", "<a/><b/>", "text<a/>", "<a x=1/>", "<a x='1' x='2'/>",
          "<a><!-- cut", "\xFF\xFE<\0a\0/\0>\0", "<a>&</a", "</a>"}) {
        Recorder r;
        xml::StreamReader reader(r);
        // Some of these texts, such as the empty one and "<a>", are wrong merely because they
        // stop, which cannot be known until finish() is called. Either step may refuse, and both
        // must leave an error text.
        EXPECT_FALSE(reader.feed(bad) && reader.finish()) << bad;
        EXPECT_FALSE(reader.error().empty()) << bad;
    }
}

// A first row that holds something other than a number in a feature column names the
// columns, and the labels may be chosen by their column's name; a file of numbers reads as
// before, and a text in the label column alone is a label.
TEST(ReadCsv, AHeaderRowNamesTheColumns) {
    const TempDir dir;
    const std::string header = dir.file("h.csv", "x, y ,kind\n1,2,a\n3,4.5,b\n");
    // The columns x and y are features and their first cells are no numbers, so the first row is
    // taken as names and does not become a data row.
    const MLToolData by_position(header, 2);
    EXPECT_EQ(by_position.labels, (std::vector<Label>{T("a"), T("b")}));
    EXPECT_EQ(by_position.data, M({{1, 2}, {3, 4.5}}));
    // The column can be given by name or by its position written as text. Both must end at the
    // same index, 2, and give the same data as the constructor.
    for (const char* column : {"kind", "2"}) {
        const MLToolData by_name = MLToolData::read(header, column);
        EXPECT_EQ(by_name.labels, by_position.labels) << column;
        EXPECT_EQ(by_name.data, by_position.data) << column;
        EXPECT_EQ(by_name.lndx, 2) << column;
    }
    // Named, the first row is a header even when its features are numbers.
    const MLToolData named = MLToolData::read(dir.file("n.csv", "lab,7,9\na,1,3\n"), "lab");
    EXPECT_EQ(named.labels, (std::vector<Label>{T("a")}));
    EXPECT_EQ(named.data, M({{1, 3}}));
    try {
        (void)MLToolData::read(header, "colour");
        ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& e) {
        // The message lists the names that exist, without the blanks that surround y in the file,
        // so that the right one can be picked.
        EXPECT_NE(std::string(e.what()).find("no column of that name (\"colour\" in " + header +
                                             ", whose first row is: x, y, kind)"),
                  std::string::npos)
            << e.what();
    }

    // Header detection looks at the feature columns. A text in the label column alone leaves the
    // first row as data, while a quoted "1" counts as text and turns that row into a header, so
    // one label remains.
    const struct {
        const char* what;
        std::string content;
        int lndx;
        std::vector<Label> labels;
    } cases[] = {
        {"numbers only", "1,2,3\n4,5,6\n", 2, {I(3), I(6)}},
        {"text in the label column only", "a,1,2\nb,3,4\n", 0, {T("a"), T("b")}},
        {"a quoted number in the first row", "\"1\",2,c\n3,4,d\n", 2, {T("d")}},
        {"a header with a numeric label column", "x,y,class\n1,2,7\n3,4,8\n", 2, {I(7), I(8)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MLToolData(dir.file("c.csv", c.content), c.lndx).labels, c.labels);
    }
    // Names and no data, or a text below the header in a feature column: no data set.
    expect_unknown_format(dir.file("only.csv", "x,y,kind\n"));
    expect_unknown_format(dir.file("text.csv", "x,y,kind\n1,two,a\n"));

    // A spreadsheet's header row of shared strings.
    const MLToolData sheet(
        dir.file("h.xlsx", simple_xlsx(R"(<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c></row>
<row><c><v>1.5</v></c><c><v>3</v></c></row><row><c><v>2</v></c><c><v>4</v></c></row>)",
                                       "<si><t>x</t></si><si><t>class</t></si>")),
        1);
    EXPECT_EQ(sheet.labels, (std::vector<Label>{I(3), I(4)}));
    EXPECT_EQ(sheet.data, M({{1.5}, {2}}));
    // dir_path keeps the path that the set was read from, which allows the same file to be read
    // again by column name.
    EXPECT_EQ(MLToolData::read(sheet.dir_path, "class").labels, sheet.labels);
}

TEST(MLToolDataOps, FromZarnTextFormAndMapLabel) {
    // The label is the position of the matrix in the list. The empty second matrix adds no rows
    // but keeps its place, so there are three classes while the labels are 0, 0 and 2.
    const auto d = MLToolData::from_zarn({M({{1, 2}, {3, 4}}), Eigen::MatrixXd(), M({{5, 6}})});
    EXPECT_EQ(d.num_of_classes, 3);
    EXPECT_EQ(d.mapping_label, (std::map<int, Label>{{0, I(0)}, {1, I(1)}, {2, I(2)}}));
    EXPECT_EQ(d.labels, (std::vector<Label>{I(0), I(0), I(2)}));
    EXPECT_EQ(d.data, M({{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(d.dir_path, "");
    EXPECT_EQ(d.to_string(), "MLToolData(, label index = 0, # of features = all)");
    // Matrices that have rows must agree in width. The empty matrix above has no columns at all
    // and is accepted.
    EXPECT_THROW(MLToolData::from_zarn({M({{1, 2}}), M({{1, 2, 3}})}), std::invalid_argument);

    const MLToolData f(DATA_DIR + "/ml_labelled.csv", 0, 2);
    EXPECT_EQ(f.to_string(),
              "MLToolData(" + DATA_DIR + "/ml_labelled.csv, label index = 0, # of features = 2)");

    MLToolData m = d;
    m.labels = {I(-1), I(0), I(-1)};
    // Each label is replaced by its index among the sorted distinct labels, so -1, 0, -1 becomes
    // 0, 1, 0. This works from the current labels, not from the mapping stored at construction.
    EXPECT_EQ(m.map_label(), (std::vector<Label>{I(0), I(1), I(0)}));
    m.labels = {T("cat"), T("ant"), T("cat")};
    EXPECT_EQ(m.map_label(), (std::vector<Label>{I(1), I(0), I(1)}));
    m.labels = {R(2.5), I(2), R(2.0)};
    // 2 and 2.0 are one class across the two number kinds and get index 0, and 2.5 gets index 1.
    EXPECT_EQ(m.map_label(), (std::vector<Label>{I(1), I(0), I(0)}));
}

TEST(MLToolDataOps, SortIsStableAndDeep) {
    auto d = MLToolData::from_zarn({M({{1, 1}, {2, 2}, {3, 3}})});
    d.labels = {I(1), I(0), I(1)};
    const MLToolData sorted = d.sort();
    // The rows (1,1) and (3,3) share label 1 and keep their order behind (2,2). The labels and the
    // rows must move together.
    EXPECT_EQ(sorted.labels, (std::vector<Label>{I(0), I(1), I(1)}));
    EXPECT_EQ(sorted.data, M({{2, 2}, {1, 1}, {3, 3}}));
    EXPECT_EQ(d.labels, (std::vector<Label>{I(1), I(0), I(1)}));  // unchanged
    EXPECT_EQ(d.data, M({{1, 1}, {2, 2}, {3, 3}}));
    // Different buffers show that the sorted set owns its data, so changing one set cannot change
    // the other.
    EXPECT_NE(sorted.data.data(), d.data.data());
    EXPECT_EQ(sorted.mapping_label, d.mapping_label);

    d.sort_inplace();
    EXPECT_EQ(d.labels, sorted.labels);
    EXPECT_EQ(d.data, sorted.data);

    d.labels = {T("b"), I(1), T("a")};
    // Sorting needs an order between the labels and therefore throws on a mix of texts and
    // numbers. Grouping, tested next, needs equality alone and accepts such a mix.
    EXPECT_THROW(d.sort(), std::invalid_argument);
}

TEST(MLToolDataOps, GroupByClassInFirstOccurrenceOrder) {
    auto d = MLToolData::from_zarn({M({{1, 0}, {2, 0}, {3, 0}, {4, 0}})});
    d.labels = {I(2), I(1), R(2.0), T("x")};
    const auto groups = d.group_by_class();
    ASSERT_EQ(groups.size(), 3U);
    // Groups appear in the order in which their labels are first met, not sorted. The third row,
    // labelled 2.0, joins the group of the integer 2.
    EXPECT_EQ(groups[0].first, I(2));
    EXPECT_EQ(groups[0].second, M({{1, 0}, {3, 0}}));
    EXPECT_EQ(groups[1].first, I(1));
    EXPECT_EQ(groups[1].second, M({{2, 0}}));
    EXPECT_EQ(groups[2].first, T("x"));
}

// ---------------------------------------------------------------------------------------
// Writing

TEST(Write, CommaSeparatedTextRoundTrips) {
    const TempDir dir;
    auto d = MLToolData::from_zarn(
        {M({{0.1, -0.0}, {1e-300, 123456789.125}}), M({{1.0 / 3.0, -2.5e17}})});
    const auto out = dir.path("out.csv");
    ASSERT_TRUE(d.write(out, d.labels));
    std::ifstream in(out);
    std::string first;
    std::getline(in, first);
    // The text is checked because 0 and -0 compare equal as numbers, so the comparison of the
    // matrices below would not notice a lost sign.
    EXPECT_EQ(first, "0,0.1,-0");
    const MLToolData back(out);
    EXPECT_EQ(back.labels, d.labels);
    // Exact equality, with no tolerance: the values are written with enough digits to read back as
    // the same doubles, including 1/3 and 1e-300.
    EXPECT_EQ(back.data, d.data);

    // Texts that look like numbers or hold the separators come back as written.
    const std::vector<Label> texts = {T("7"), T("a, \"b\" # c"), T("")};
    ASSERT_TRUE(d.write(out, texts));
    EXPECT_EQ(MLToolData(out).labels, texts);
    // -1 is a whole number but comes back as a real, because the other labels of the column have
    // fractions.
    const std::vector<Label> reals = {R(2.5), R(-1), R(1e-5)};
    ASSERT_TRUE(d.write(out, reals));
    EXPECT_EQ(MLToolData(out).labels, reals);
}

TEST(Write, LabelCountMismatchAndWriterFailures) {
    const TempDir dir;
    const auto d = MLToolData::from_zarn({M({{1, 2}, {3, 4}})});
    bool ok = true;
    // There are two rows and one label. The mismatch is printed and returned as false before a
    // file is created, whereas failures of the writer itself are thrown.
    const auto out = captured([&] { ok = d.write(dir.path("x.csv"), {I(1)}); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(std::regex_match(
        out, std::regex("Error: tolv_ml_data\\.cpp \\(line: [0-9]+\\) write: Labels column "
                        "already existed within the data\n")))
        << out;
    EXPECT_FALSE(fs::exists(dir.path("x.csv")));
    // A folder as the target: the writer's failure goes to the caller.
    EXPECT_THROW(d.write(dir.path(""), d.labels), std::runtime_error);
    // So is a named pipe, for text and spreadsheet alike; it stays a pipe.
    const auto pipe = dir.path("pipe.csv");
    // Opening a pipe for writing can block when nobody reads, and replacing it would turn it into
    // an ordinary file. The writer has to refuse it, and the check below confirms that it is still
    // a pipe.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const MLToolData book(
        dir.file("in.xlsx", simple_xlsx("<row><c><v>1</v></c><c><v>2</v></c></row>")));
    // A set writes in the format it was read from, so the two sources exercise the text writer and
    // the spreadsheet writer.
    for (const MLToolData* source : {&d, &book}) {
        (void)captured(
            [&] { EXPECT_THROW(source->write(pipe, source->labels), std::runtime_error); });
        EXPECT_TRUE(fs::is_fifo(pipe));
    }
}

TEST(Write, SpreadsheetRoundTripsWithTheLabelColumnFirst) {
    const TempDir dir;
    const auto src = dir.file(
        "in.xlsx",
        simple_xlsx(
            R"(<row><c><v>0.5</v></c><c t="inlineStr"><is><t>b</t></is></c><c><v>1</v></c></row>
<row><c><v>-3</v></c><c t="inlineStr"><is><t>a</t></is></c><c><v>2</v></c></row>)"));
    // The label is the middle column of the source. Writing puts it first, which is why the files
    // written below are read with the default label column.
    const MLToolData d(src, 1);
    EXPECT_EQ(d.labels, (std::vector<Label>{T("b"), T("a")}));
    EXPECT_EQ(d.data, M({{0.5, 1}, {-3, 2}}));

    const auto out = dir.path("out.xlsx");
    ASSERT_TRUE(d.write(out, d.labels));
    ASSERT_TRUE(MLToolData::is_excel(out));
    // The file mode mask can be read just by setting it, so it is set to a placeholder and put
    // back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // This is the mode that an ordinary newly created file gets under the current mask, so others
    // can read the result as usual.
    EXPECT_EQ(static_cast<mode_t>(fs::status(out).permissions()), 0666 & ~mask);  // not private
    const MLToolData back(out);  // label first, no header row
    EXPECT_EQ(back.labels, d.labels);
    EXPECT_EQ(back.data, d.data);

    // Integer and real labels keep their kinds; the old file survives a failed write.
    ASSERT_TRUE(d.write(out, {I(4), R(0.25)}));
    // The integer 4 comes back as a real, because 0.25 in the same column makes the whole column
    // real. With 4 and -2, below, both stay integers.
    EXPECT_EQ(MLToolData(out).labels, (std::vector<Label>{R(4), R(0.25)}));
    ASSERT_TRUE(d.write(out, {I(4), I(-2)}));
    EXPECT_EQ(MLToolData(out).labels, (std::vector<Label>{I(4), I(-2)}));
    EXPECT_THROW(d.write(dir.path("nowhere/out.xlsx"), d.labels), std::runtime_error);
    // The folder holds in.xlsx and out.xlsx and nothing else, so neither the successful writes nor
    // the failed one left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), fs::directory_iterator()), 2);
}
