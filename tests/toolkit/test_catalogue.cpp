// The catalogue's value forms: the field each text makes and what the dialog (and zarn-ml)
// submits for it untouched.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/tolv_param_file.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"
#include "zarn_hostile_paths.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

using Kind = CatalogueField::Kind;
// The upper end expected where the text sets none: one-value forms such as "5" or "*", the weights
// form "//", and "0, 0, 7", whose two zero ends leave the range open.
constexpr double OPEN = CATALOGUE_INT_MAX;

// One row of the table: the text and class count that go in, then the field and the submitted
// value that must come out. The numbers of a Choice row are fillers, since the loop compares them
// for the other kinds only.
struct Case {
    const char* text;  // the value as the catalogue line writes it
    // Decides the two forms that depend on the data: "*" becomes this count, held within the range
    // (30 classes in 2..20 give 20), and "//" becomes one weight per class.
    int classes;
    Kind kind;
    // The value after clamping and rounding, not as written: 12 in 1.5..9.5 is 9.5, and 0.0000004
    // at six decimals is 0.
    double lo, hi, value;
    int decimals;
    // Either one text or a list of texts; the weights form gives a list, which is empty for no
    // classes.
    ParamValue submitted;
};

TEST(Catalogue, EveryValueFormGivesItsFieldAndDefault) {
    // Rows worth tracing: in "5, 1, 3" the upper end lies below the lower and is raised to it, so
    // everything is 5. "-2" counts as Decimal although it has no point, and is then clamped to 0.
    // One part that is no number, as in "1, x, 3", turns the whole text into choices.
    const std::vector<Case> cases{
        {"1, 100, 5", 3, Kind::Whole, 1, 100, 5, 0, "5"},
        {"0, 1, 0.01", 3, Kind::Decimal, 0, 1, 0.01, 2, "0.01"},
        // Written with three decimals, submitted with three: not rounded to 0.00.
        {"0, 1, 0.001", 3, Kind::Decimal, 0, 1, 0.001, 3, "0.001"},
        {"0, 1, 0.0000004", 3, Kind::Decimal, 0, 1, 0.0, 6, "0.000000"},
        {"0.01, 1000, 1", 3, Kind::Decimal, 0.01, 1000, 1, 2, "1.00"},
        {"2, 20, *", 3, Kind::Whole, 2, 20, 3, 0, "3"},
        {"2, 20, *", 30, Kind::Whole, 2, 20, 20, 0, "20"},
        {"0, 0, 7", 3, Kind::Whole, 0, OPEN, 7, 0, "7"},
        {"5, 1, 3", 3, Kind::Whole, 5, 5, 5, 0, "5"},
        {"1.5, 9.5, 12", 3, Kind::Decimal, 1.5, 9.5, 9.5, 2, "9.50"},
        {"*", 4, Kind::Whole, 0, OPEN, 4, 0, "4"},
        {"5", 3, Kind::Whole, 0, OPEN, 5, 0, "5"},
        {"0.5", 3, Kind::Decimal, 0, OPEN, 0.5, 2, "0.50"},
        {"-2", 3, Kind::Decimal, 0, OPEN, 0, 2, "0.00"},
        {"//", 3, Kind::Weights, 0, OPEN, 1, 2, std::vector<std::string>(3, "1.00")},
        {"//", 0, Kind::Weights, 0, OPEN, 1, 2, std::vector<std::string>{}},
        {"gini", 3, Kind::Choice, 0, 0, 0, 0, "gini"},
        {"relu, tanh, logistic", 3, Kind::Choice, 0, 0, 0, 0, "relu"},
        {"1, x, 3", 3, Kind::Choice, 0, 0, 0, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.classes) + " classes");
        // Parsing a whole "k = ..." line gives the field the same string or list that a catalogue
        // line would produce.
        const ParamValue value = get_kv_pair(std::string("k = ") + c.text).second;
        const CatalogueField f = catalogue_field(value, c.classes);
        EXPECT_EQ(f.kind, c.kind);
        if (c.kind != Kind::Choice) {
            EXPECT_DOUBLE_EQ(f.lo, c.lo);
            EXPECT_DOUBLE_EQ(f.hi, c.hi);
            EXPECT_DOUBLE_EQ(f.value, c.value);
            EXPECT_EQ(f.decimals, c.decimals);
        }
        // An exact comparison of texts, so "0.5" would not pass for "0.50".
        EXPECT_EQ(catalogue_default(f, c.classes), c.submitted);
    }
}

TEST(Catalogue, ChoicesKeepTheirOrder) {
    // The order matters because the first choice is the default.
    const CatalogueField f = catalogue_field(get_kv_pair("k = adam, lbfgs, sgd").second, 2);
    EXPECT_EQ(f.choices, (std::vector<std::string>{"adam", "lbfgs", "sgd"}));
}

// Three classes of 40 points in the plane, apart.
MLToolData three_classes() {
    std::mt19937 gen(5);
    std::normal_distribution<double> d(0.0, 0.3);
    std::vector<Eigen::MatrixXd> classes;
    for (int c = 0; c < 3; ++c) {
        Eigen::MatrixXd m(40, 2);
        // The class means are (0, 0), (2, -1) and (4, -2), more than seven standard deviations of
        // 0.3 from each other.
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            m.row(r) << d(gen) + 2.0 * c, d(gen) - c;
        classes.push_back(m);
    }
    return MLToolData::from_zarn(classes);
}

// Every default, every end of a range and every choice of the shipped catalogue, one at a
// time among the defaults, is accepted by its algorithm: no value the dialog offers is
// refused as a parameter (learning_rate_init 0 and validation_fraction 1 were).
TEST(Catalogue, EveryValueItOffersIsAcceptedByItsAlgorithm) {
    const std::string catalogue = ZARN_TEST_DATA_DIR "/../../config/zarn_alg_params.txt";
    const auto algs = load_parameters(catalogue, ALGS_KEY);
    ASSERT_TRUE(algs);
    const MLToolData data = three_classes();
    const int classes = 3;
    // Counts the trainings, so that a catalogue that yields no values cannot pass unnoticed.
    int tried = 0;
    for (const std::string& key : param_items(*algs->find(ALGS_KEY))) {
        const auto block = load_parameters(catalogue, key);
        ASSERT_TRUE(block) << key;
        // Complete only after the loop over the block; the offered values are therefore collected
        // first and tried afterwards.
        ParamBlock defaults;
        std::vector<std::pair<std::string, ParamValue>> offered;
        for (const auto& [name, value] : *block) {
            if (name == ALG_PRM_KEY_NAME) continue;
            const CatalogueField field = catalogue_field(value, classes);
            defaults.set(name, catalogue_default(field, classes));
            switch (field.kind) {
                case Kind::Whole:
                case Kind::Decimal:
                    // The ends are written with the field's own decimals, as a submitted value is.
                    offered.emplace_back(name, field.text(field.lo));
                    offered.emplace_back(name, field.text(field.hi));
                    break;
                case Kind::Weights:
                    // All classes get the same end weight at once.
                    for (const double w : {field.lo, field.hi})
                        offered.emplace_back(name,
                                             std::vector<std::string>(classes, field.text(w)));
                    break;
                case Kind::Choice:
                    for (const std::string& choice : field.choices)
                        offered.emplace_back(name, choice);
                    break;
            }
        }
        offered.emplace_back("", ParamValue());  // the defaults alone
        for (const auto& [name, value] : offered) {
            // A fresh copy per trial, so a single parameter departs from its default.
            ParamBlock params = defaults;
            if (!name.empty()) params.set(name, value);
            SCOPED_TRACE(key + ": " + name + " = " + param_text(value));
            Alg alg;
            ASSERT_TRUE(alg.set_parameters(ParamSet{key, params}));
            // Started after the assertion above, which could leave the test with the capture still
            // open. The handler below lets a refusal reach the end of the capture too.
            testing::internal::CaptureStdout();
            try {
                EXPECT_TRUE(alg.train(data));
            } catch (const std::invalid_argument& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
            const std::string said = testing::internal::GetCapturedStdout();
            // A refusal may be printed instead of thrown, so the output is searched as well.
            EXPECT_EQ(said.find("Error:"), std::string::npos) << said;
            ++tried;
        }
    }
    EXPECT_GT(tried, 50);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// A catalogue is a file with an "ALGS =" line; what is no regular file is none, at once.
TEST(Catalogue, RecognisedByItsAlgorithmLineOnlyInRegularFiles) {
    const test::TempDir dir;
    // A leading blank and CRLF line ends are accepted; the next two lines try bare CR line ends
    // with a tab before "=", and an "ALGS" without "=" inside a block, which does not count.
    EXPECT_TRUE(is_catalogue(dir.file("c.txt", "version = param_v1.0.0\r\n ALGS = LDA, QDA\r\n")));
    EXPECT_TRUE(is_catalogue(dir.file("cr.txt", "# old\rALGS\t= LDA\r")));
    EXPECT_FALSE(is_catalogue(dir.file("p.txt", "version = param_v1.0.0\nLDA {\n ALGS 1\n}\n")));
    for (const auto& h : test::hostile_paths(dir, ".txt"))
        EXPECT_FALSE(is_catalogue(h.path)) << h.name;
}

}  // namespace
}  // namespace zarn
