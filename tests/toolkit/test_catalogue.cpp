// The catalogue's value forms: the field each text makes and what the dialog (and zarn-ml)
// submits for it untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tolv_param_file.h"
#include "toolkit/tolv_catalogue.h"
#include "zarn_hostile_paths.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

using Kind = CatalogueField::Kind;
constexpr double OPEN = CATALOGUE_INT_MAX;

struct Case {
    const char* text;  // the value as the catalogue line writes it
    int classes;
    Kind kind;
    double lo, hi, value;
    int decimals;
    ParamValue submitted;
};

TEST(Catalogue, EveryValueFormGivesItsFieldAndDefault) {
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
        const ParamValue value = get_kv_pair(std::string("k = ") + c.text).second;
        const CatalogueField f = catalogue_field(value, c.classes);
        EXPECT_EQ(f.kind, c.kind);
        if (c.kind != Kind::Choice) {
            EXPECT_DOUBLE_EQ(f.lo, c.lo);
            EXPECT_DOUBLE_EQ(f.hi, c.hi);
            EXPECT_DOUBLE_EQ(f.value, c.value);
            EXPECT_EQ(f.decimals, c.decimals);
        }
        EXPECT_EQ(catalogue_default(f, c.classes), c.submitted);
    }
}

TEST(Catalogue, ChoicesKeepTheirOrder) {
    const CatalogueField f = catalogue_field(get_kv_pair("k = adam, lbfgs, sgd").second, 2);
    EXPECT_EQ(f.choices, (std::vector<std::string>{"adam", "lbfgs", "sgd"}));
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// A catalogue is a file with an "ALGS =" line; what is no regular file is none, at once.
TEST(Catalogue, RecognisedByItsAlgorithmLineOnlyInRegularFiles) {
    const test::TempDir dir;
    EXPECT_TRUE(is_catalogue(dir.file("c.txt", "version = param_v1.0.0\r\n ALGS = LDA, QDA\r\n")));
    EXPECT_TRUE(is_catalogue(dir.file("cr.txt", "# old\rALGS\t= LDA\r")));
    EXPECT_FALSE(is_catalogue(dir.file("p.txt", "version = param_v1.0.0\nLDA {\n ALGS 1\n}\n")));
    for (const auto& h : test::hostile_paths(dir, ".txt"))
        EXPECT_FALSE(is_catalogue(h.path)) << h.name;
}

}  // namespace
}  // namespace zarn
