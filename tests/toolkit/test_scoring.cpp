// Accuracy, confusion matrices and the scoring report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include "zarn_regex.h"

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_ml_tools.h"

using namespace zarn;

namespace {

// The int64_t parameter makes a literal such as I(1) an integer label, a different value from
// Label{1.0}, though accuracy counts the two as equal.
Label I(std::int64_t v) {
    return Label{v};
}
Label R(double v) {
    return Label{v};
}
// T("0") stays a text label and is not read as a number; accuracy refuses to compare it with I(0).
Label T(const char* v) {
    return Label{std::string(v)};
}

std::vector<Label> ints(std::initializer_list<std::int64_t> values) {
    std::vector<Label> out;
    for (const auto v : values)
        out.emplace_back(v);
    return out;
}

// The column count comes from the first row, so at least one row is required and no later row may
// be longer than it. C({{9, 1}, {2, 8}}) gives a 2 by 2 matrix with m(1, 0) = 2. An empty matrix
// has to be built with Eigen directly.
Eigen::MatrixXi C(std::initializer_list<std::initializer_list<int>> rows) {
    Eigen::MatrixXi m(static_cast<Eigen::Index>(rows.size()),
                      static_cast<Eigen::Index>(rows.begin()->size()));
    Eigen::Index r = 0;
    for (const auto& row : rows) {
        Eigen::Index c = 0;
        for (const int v : row)
            m(r, c++) = v;
        ++r;
    }
    return m;
}

// A false result is recorded as a test failure, but the text is still returned, so the caller's
// comparison also runs and shows what was written.
std::string table(const Eigen::MatrixXi& cnf, const std::map<int, Label>& mapping) {
    std::ostringstream out;
    EXPECT_TRUE(Alg::print_confusion_matrix(cnf, mapping, out));
    return out.str();
}

// n must not be negative: the cast would turn it into an enormous length.
std::string blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

}  // namespace

TEST(Accuracy, CountsEqualPairsAndRefusesMismatches) {
    // Three of the four pairs agree, 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(Alg::accuracy(ints({0, 1, 2, 1}), ints({0, 1, 1, 1})), 0.75);
    // A hypothesis outside the classes is an error like any other.
    EXPECT_DOUBLE_EQ(Alg::accuracy(ints({0, 1, 2}), ints({0, 1, 4})), 2.0 / 3.0);
    // Integer 1 equals double 1.0, and one sequence may mix numbers and texts as long as each pair
    // can be compared.
    EXPECT_DOUBLE_EQ(Alg::accuracy({I(1), T("a")}, {Label{1.0}, T("a")}), 1.0);
    EXPECT_THROW(Alg::accuracy(ints({0, 1}), ints({0})), std::invalid_argument);
    // A number against a text is refused even when the digits look the same, rather than counted
    // as a wrong answer.
    EXPECT_THROW(Alg::accuracy({I(0)}, {T("0")}), std::invalid_argument);
    // With no pairs there is nothing to divide by, so empty input throws too.
    EXPECT_THROW(Alg::accuracy({}, {}), std::invalid_argument);
}

TEST(ConfusionMatrix, CountsOnlyPairsInsideTheClasses) {
    // References choose the row and hypotheses the column. The pair (1, 4) has no column and is
    // dropped, so the cells add up to 5 for 6 pairs.
    const auto cnf = Alg::confusion_matrix(3, ints({0, 0, 1, 1, 1, 0}), ints({0, 1, 1, 4, 0, 0}));
    EXPECT_EQ(cnf, C({{2, 1, 0}, {1, 1, 0}, {0, 0, 0}}));
    // The double 1.0 serves as class index 1, while the reference -1 has no row and its pair is
    // dropped.
    EXPECT_EQ(Alg::confusion_matrix(2, {Label{1.0}, I(-1)}, {I(1), I(0)}), C({{0, 0}, {0, 1}}));
    EXPECT_THROW(Alg::confusion_matrix(2, ints({0, 1}), ints({0})), std::invalid_argument);
    EXPECT_THROW(Alg::confusion_matrix(2, {T("a")}, {I(0)}), std::invalid_argument);
    EXPECT_THROW(Alg::confusion_matrix(-1, {}, {}), std::invalid_argument);
}

TEST(PrintConfusionMatrix, WorkedExampleCharacterByCharacter) {
    // Each class column is 16 characters wide: a six-letter name gets 5 blanks on either side, and
    // a cell is a six-wide count, a blank and nine characters of percentage. Percentages are
    // shares of the row: 9 of 9 + 1 is 90.00%.
    const std::string expected = blanks(12) + "confusion matrix" + blanks(12) + "\n" +
                                 "  Ref/Hyp:" + blanks(5) + "Class0" + blanks(10) + "Class1" +
                                 blanks(5) + "\n" +
                                 "   Class0:     9 ( 90.00%)     1 ( 10.00%)\n"
                                 "   Class1:     2 ( 20.00%)     8 ( 80.00%)\n";
    const std::map<int, Label> mapping{{0, T("Class0")}, {1, T("Class1")}};
    EXPECT_EQ(table(C({{9, 1}, {2, 8}}), mapping), expected);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(Alg::print_confusion_matrix(C({{9, 1}, {2, 8}}), mapping, std::cout));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(PrintConfusionMatrix, TitleHeadersAndLabelForms) {
    // Four classes: 28 blanks on each side of the title.
    const std::map<int, Label> four{{0, I(0)}, {1, I(7)}, {2, I(-3)}, {3, T("d")}};
    // The identity gives every row a sum of 1, so no percentage divides by zero.
    const auto four_out = table(Eigen::MatrixXi::Identity(4, 4), four);
    std::istringstream lines(four_out);
    std::string title, header, row;
    std::getline(lines, title);
    std::getline(lines, header);
    EXPECT_EQ(title, blanks(28) + "confusion matrix" + blanks(28));
    // Integers in six digits, texts unchanged.
    EXPECT_EQ(header, "  Ref/Hyp:" + blanks(5) + "000000" + blanks(5) + blanks(5) + "000007" +
                          blanks(5) + blanks(5) + "-00003" + blanks(5) + blanks(7) + "d" +
                          blanks(8));
    // The first call reads the row of class 0 and the second replaces it with the row of label 7,
    // the one checked below.
    std::getline(lines, row);
    std::getline(lines, row);
    // The label is right-aligned in nine characters before the colon; four columns of 16 follow.
    EXPECT_EQ(row.substr(0, 10), "   000007:");
    EXPECT_EQ(row.size(), 10U + 16U * 4U);

    // Headers of 15, 16 and 17 characters, and a row label wider than its column.
    const std::string h15 = "ABCDEFGHIJKLMNO";
    const std::string h16 = h15 + "P";
    const std::string h17 = h16 + "Q";
    const auto wide = table(Eigen::MatrixXi::Identity(3, 3),
                            {{0, T(h15.c_str())}, {1, T(h16.c_str())}, {2, T(h17.c_str())}});
    std::istringstream wide_lines(wide);
    std::getline(wide_lines, title);
    std::getline(wide_lines, header);
    // A 15-character name is padded on the right, 16 fill the column exactly, and 17 run over
    // without being cut.
    EXPECT_EQ(header, "  Ref/Hyp:" + h15 + " " + h16 + h17);
    std::getline(wide_lines, row);
    // A label longer than nine characters is also printed whole and pushes its row to the right.
    EXPECT_EQ(row, h15 + ":     1 (100.00%)     0 (  0.00%)     0 (  0.00%)");

    // Widths count characters, not bytes.
    const auto accented = table(C({{1}}), {{0, T("\xC3\xA9t\xC3\xA9")}});
    // The name is five bytes but three characters, which leaves 13 blanks in the column: 6 before
    // it and 7 after, the odd one on the right.
    EXPECT_NE(accented.find("  Ref/Hyp:      \xC3\xA9t\xC3\xA9       \n      \xC3\xA9t\xC3\xA9:"),
              std::string::npos)
        << accented;
}

TEST(PrintConfusionMatrix, FailuresWriteNothing) {
    // One stream serves all three failing calls, so a partial write by any of them shows in the
    // last check.
    std::ostringstream out;
    // A class without reference samples: its percentages divide by zero.
    EXPECT_THROW(Alg::print_confusion_matrix(C({{1, 0}, {0, 0}}), {{0, I(0)}, {1, I(1)}}, out),
                 std::domain_error);
    EXPECT_THROW(Alg::print_confusion_matrix(C({{1, 0}, {0, 1}}), {{0, I(0)}}, out),
                 std::out_of_range);
    // The mapping is empty as well, yet the error is the one for a matrix that is not square, not
    // the one for a missing label.
    EXPECT_THROW(Alg::print_confusion_matrix(Eigen::MatrixXi::Ones(2, 3), {}, out),
                 std::invalid_argument);
    EXPECT_EQ(out.str(), "");
}

TEST(ConfusionMatrixLines, LogLayoutWorkedExample) {
    // Integers keep their plain text here, unlike in the scoring report; widths count
    // characters, so the two-byte letters take one column each.
    const std::map<int, Label> mapping{{0, I(7)}, {1, T("\xC3\xA9t\xC3\xA9")}, {2, R(0.5)}};
    const std::vector<std::string> expected{
        "Confusion Matrix:",
        "  Ref/Hyp:" + blanks(7) + "7" + blanks(8) + blanks(6) + "\xC3\xA9t\xC3\xA9" + blanks(7) +
            blanks(6) + "0.5" + blanks(7),
        "        7:     3 ( 75.00%)     1 ( 25.00%)     0 (  0.00%)",
        "      \xC3\xA9t\xC3\xA9:     0 (  0.00%)     2 (100.00%)     0 (  0.00%)",
        "      0.5:     1 ( 33.33%)     1 ( 33.33%)     1 ( 33.33%)",
    };
    // Without a layout argument the log layout is used. In the last row each cell is 1 of 3, so
    // the printed shares add up to 99.99%, not 100%.
    EXPECT_EQ(confusion_matrix_lines(C({{3, 1, 0}, {0, 2, 0}, {1, 1, 1}}), mapping), expected);

    // The report layout is what print_confusion_matrix writes, line by line.
    std::string joined;
    // The lines carry no line ends; adding one to each must give the printed text exactly.
    for (const auto& line : confusion_matrix_lines(C({{9, 1}, {2, 8}}), {{0, I(0)}, {1, I(1)}},
                                                   ConfusionLayout::Report))
        joined += line + "\n";
    EXPECT_EQ(joined, table(C({{9, 1}, {2, 8}}), {{0, I(0)}, {1, I(1)}}));
}

TEST(ConfusionMatrixLines, FailuresByLayout) {
    const std::map<int, Label> one{{0, I(0)}};
    const std::map<int, Label> two{{0, I(0)}, {1, I(1)}};
    for (const auto layout : {ConfusionLayout::Log, ConfusionLayout::Report}) {
        EXPECT_THROW(confusion_matrix_lines(Eigen::MatrixXi::Ones(2, 3), two, layout),
                     std::invalid_argument);
        EXPECT_THROW(confusion_matrix_lines(C({{1, 0}, {0, 0}}), two, layout), std::domain_error);
    }
    // A class without a label raises a different exception in each layout: invalid_argument for
    // the log, out_of_range for the report. Code that catches one does not catch the other.
    EXPECT_THROW(confusion_matrix_lines(C({{1, 0}, {0, 1}}), one), std::invalid_argument);
    EXPECT_THROW(confusion_matrix_lines(C({{1, 0}, {0, 1}}), one, ConfusionLayout::Report),
                 std::out_of_range);
    try {
        confusion_matrix_lines(C({{1, 0}, {0, 0}}), {{0, T("a")}, {1, T("b")}});
        ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& e) {
        // The message names the class by its label, not by its index 1.
        EXPECT_NE(std::string(e.what()).find("division by zero: no reference samples of class (b)"),
                  std::string::npos)
            << e.what();
    }
    // An empty matrix is an empty table, not an error.
    EXPECT_EQ(confusion_matrix_lines(Eigen::MatrixXi(0, 0), {}),
              (std::vector<std::string>{"Confusion Matrix:", "  Ref/Hyp:"}));
}

TEST(Score, ReportLayoutAndErrorRateLine) {
    // The number is right-aligned so that the line is 24 characters long for 0, 12.35 and 100
    // alike.
    EXPECT_EQ(error_rate_line(0.0), "  error rate" + blanks(7) + "0.00%");
    EXPECT_EQ(error_rate_line(12.345), "  error rate" + blanks(6) + "12.35%");
    EXPECT_EQ(error_rate_line(100.0), "  error rate" + blanks(5) + "100.00%");

    // Class 2 is never predicted and a hypothesis of 5 lies outside the classes.
    const LabelSets ref{{DATA_LABELS, ints({0, 0, 0, 1, 1, 2, 2, 2})}};
    const LabelSets hyp{{DATA_LABELS, ints({0, 0, 1, 1, 1, 0, 5, 1})}};
    std::ostringstream out;
    testing::internal::CaptureStdout();
    // The report goes to the given stream and the error rate to standard output. Four of the eight
    // hypotheses match, hence 50.00%; the 5 counts as an error here although the matrix leaves it
    // out.
    EXPECT_TRUE(Alg::score(3, ref, hyp, out));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "  error rate" + blanks(6) + "50.00%\n");

    const std::string report = out.str();
    // The match keeps iterators into report, so that string must stay alive and unchanged until
    // the suffix has been copied.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        report, m,
        std::regex(
            "^Date: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{6})?\n\n")))
        << report;
    const std::string rest = m.suffix();
    const std::string matrix =
        table(Alg::confusion_matrix(3, ref.at(DATA_LABELS), hyp.at(DATA_LABELS)),
              {{0, I(0)}, {1, I(1)}, {2, I(2)}});
    ASSERT_EQ(rest.substr(0, matrix.size() + 1), matrix + "\n");
    // Class 0 is predicted 3 times, 2 of them rightly, so its precision is 0.67. Class 2 is never
    // predicted: its precision is set to 1.00 instead of dividing by zero, which lifts the macro
    // average to (0.67 + 0.50 + 1.00) / 3 = 0.72. Support counts references, so class 2 keeps 3
    // even though one of its hypotheses is outside the classes.
    const std::string expected_report =
        "              precision     recall   f1-score    support\n"
        "\n"
        "      000000       0.67       0.67       0.67          3\n"
        "      000001       0.50       1.00       0.67          2\n"
        "      000002       1.00       0.00       0.00          3\n"
        "\n"
        "    accuracy                             0.50          8\n"
        "   macro avg       0.72       0.56       0.44          8\n"
        "weighted avg       0.75       0.50       0.42          8\n"
        "\n";
    EXPECT_EQ(rest.substr(matrix.size() + 1), expected_report);

    // Missing label sequences and lengths that do not pair up go to the caller.
    EXPECT_THROW(Alg::score(3, LabelSets{}, hyp, out), std::invalid_argument);
    // Labels stored under another key count as missing.
    EXPECT_THROW(Alg::score(3, ref, LabelSets{{"other", {}}}, out), std::invalid_argument);
    EXPECT_THROW(Alg::score(3, ref, LabelSets{{DATA_LABELS, ints({0})}}, out),
                 std::invalid_argument);
}

TEST(Score, TraceLinesFollowTheDebugLevel) {
    // The level is set on this object but reaches Alg's functions, which are not given it: it is
    // shared state, and other tests that capture standard output depend on it.
    Dbgl dbgl;
    const LabelSets ref{{DATA_LABELS, ints({0, 1})}};
    std::ostringstream out;
    dbgl.set(SHORT);
    testing::internal::CaptureStdout();
    Alg::score(2, ref, ref, out);
    std::string printed = testing::internal::GetCapturedStdout();
    // The whole output has to match, so at this level scoring prints a single trace line. The line
    // number is left open so that edits to the source do not break the test.
    EXPECT_TRUE(std::regex_match(printed,
                                 std::regex("tolv_ml_score\\.cpp \\(line: [0-9]+\\) score: scoring "
                                            "the results\n  error rate +0\\.00%\n")))
        << printed;

    dbgl.set(FULL);
    // Both calls share one capture, which checks the order of their trace lines as well; the
    // scores themselves are not needed.
    testing::internal::CaptureStdout();
    Alg::accuracy(ints({0}), ints({0}));
    Alg::confusion_matrix(1, ints({0}), ints({0}));
    printed = testing::internal::GetCapturedStdout();
    // The level is put back before the check, so it is restored whether or not the output matches.
    dbgl.set();
    EXPECT_TRUE(std::regex_match(
        printed, std::regex("tolv_ml_score\\.cpp \\(line: [0-9]+\\) accuracy: calculating an "
                            "accuracy score\ntolv_ml_score\\.cpp \\(line: [0-9]+\\) "
                            "confusion_matrix: generating a confusion matrix\n")))
        << printed;
}
