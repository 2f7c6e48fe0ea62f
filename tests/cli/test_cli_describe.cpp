// zarn-ml describe end to end: the printed description reads back to the one in memory,
// custom algorithms describe through --plugin, and bad usage and unreadable models fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cli_test_support.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_model_file.h"

namespace zarn {
namespace {

using CliTest = testing::CliFixture;

// The matrix printed under "<indent>name: R x C", or an empty one when there is none.
Eigen::MatrixXd printed_matrix(const std::string& out, const std::string& head) {
    // Finds the heading line, takes the size from it and reads that many lines below it. For
    // "means: 2 x 2" the text after the colon splits into 2, x and 2, and the next two lines are
    // the rows.
    const std::vector<std::string> lines = split(out, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Trimming makes the depth of indentation irrelevant. The first matching heading wins, so
        // a name that occurs once per list entry gives the matrix of the first entry.
        if (!starts_with(trim(lines[i]), head + ": ")) continue;
        const std::vector<std::string> size = split(trim(lines[i]).substr(head.size() + 2), ' ');
        // A line with the same name but no size after it is passed over, and the search goes on.
        if (size.size() != 3 || size[1] != "x") continue;
        const auto rows = parse_int(size[0]), cols = parse_int(size[2]);
        // The last row would be line i + rows, so that index must exist. Otherwise the loop is
        // left for the failure below.
        if (!rows || !cols || i + static_cast<std::size_t>(*rows) >= lines.size()) break;
        Eigen::MatrixXd m(*rows, *cols);
        for (Eigen::Index r = 0; r < *rows; ++r) {
            const std::vector<std::string> cells =
                split(trim(lines[i + 1 + static_cast<std::size_t>(r)]), ' ');
            EXPECT_EQ(cells.size(), static_cast<std::size_t>(*cols)) << lines[i + 1 + r];
            // The second bound keeps a row with too few cells from being read past its end; the
            // count check above has then already failed the test.
            for (Eigen::Index c = 0; c < *cols && c < static_cast<Eigen::Index>(cells.size()); ++c)
                m(r, c) = parse_double(cells[static_cast<std::size_t>(c)]).value_or(-12345.0);
        }
        return m;
    }
    // ADD_FAILURE records the failure without returning, which is what a function with a result
    // needs. The whole output is added to show what was printed instead.
    ADD_FAILURE() << "no matrix " << head << " in\n" << out;
    return {};
}

TEST_F(CliTest, DescribeUsageAndHelp) {
    // In turn: the model is missing, given twice, and replaced by an option that describe does not
    // take.
    for (const char* args : {"describe", "describe --model a --model b", "describe --data d"}) {
        const testing::Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("Usage: zarn-ml describe"), std::string::npos) << args << r.err;
        EXPECT_EQ(r.out, "");
    }
    const testing::Outcome help = run("describe --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zarn-ml describe --model"), std::string::npos);
    // The blanks around the name look for an entry in the list of commands rather than the word
    // within a sentence.
    EXPECT_NE(run("--help").out.find("  describe "), std::string::npos);
}

TEST_F(CliTest, DescribePrintsWhatTheModelHolds) {
    // 50 points per class make the 100 points expected of KNN below.
    const std::string data = write_data("train.csv", 50, 4);
    for (const std::string key : {"PCA", "KNN", "RNF"}) {
        SCOPED_TRACE(key);
        const std::string model = path(key + ".pkl");
        const testing::Outcome t =
            run("train --algorithm " + key + " --params '" + catalogue() + "' --data '" + data +
                "' --label-column 2 --model '" + model + "'");
        ASSERT_EQ(t.status, 0) << t.err;
        const testing::Outcome d = run("describe --model '" + model + "'");
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "");
        EXPECT_TRUE(starts_with(d.out, "algorithm: " + key + "\n")) << d.out;

        Alg alg;
        ASSERT_TRUE(alg.load_model(model));
        // The reference is the description built in memory from the same model file, so the
        // comparison covers the printing and not the training.
        const Value want = alg.alg_d->describe();
        if (key == "RNF") {
            EXPECT_EQ(d.out, "algorithm: RNF\nnothing to describe\n");
        } else if (key == "PCA") {
            // Every number reads back to the value in memory.
            EXPECT_EQ(printed_matrix(d.out, "means"), want.at("means").as_matrix());
            // A list prints its length and numbers its entries from 1, so the printed entry 1 is
            // element 0 in memory.
            EXPECT_NE(d.out.find("\nellipses: 2\n  1:\n    centre: 1 x 2\n"), std::string::npos)
                << d.out;
            // Compared without a tolerance: the printed digits have to give back the same double.
            // printed_matrix returns the first covariance, hence element 0 here.
            EXPECT_EQ(printed_matrix(d.out, "covariance"),
                      want.at("ellipses").as_list()[0].at("covariance").as_matrix());
            EXPECT_NE(d.out.find("\narrows: 2\n"), std::string::npos);
            EXPECT_EQ(printed_matrix(d.out, "vector"),
                      want.at("arrows").as_list()[0].at("vector").as_matrix());
        } else {
            EXPECT_NE(d.out.find("\nneighbours:\n  k: 5\n  points: 100 x 2\n"), std::string::npos)
                << d.out;
            EXPECT_EQ(printed_matrix(d.out, "points"),
                      want.at("neighbours").at("points").as_matrix());
        }
    }
}

// The sample custom algorithm shows its per-class medians as means.
TEST_F(CliTest, DescribeACustomAlgorithm) {
    // An odd number of points per class makes the median one of the data's own values, with no
    // averaging of two, so the exact comparison at the end is possible.
    const std::string data = write_data("train.csv", 21, 5);
    const std::string params = path("median.txt");
    std::ofstream(params) << "version = param_v1.0.0\nMEDIAN {\n metric = euclidean\n}\n";
    const std::string plugin = std::string(" --plugin '") + ZARN_SAMPLE_PLUGIN + "'";
    ASSERT_EQ(run("train --algorithm MEDIAN --params '" + params + "' --data '" + data +
                  "' --label-column 2 --model '" + path("m.pkl") + "'" + plugin)
                  .status,
              0);
    const testing::Outcome d = run("describe --model '" + path("m.pkl") + "'" + plugin);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(starts_with(d.out, "algorithm: MEDIAN\nmeans: 2 x 2\n")) << d.out;

    MLToolData rows(data, 2);
    Eigen::MatrixXd medians(2, 2);
    const auto groups = rows.group_by_class();  // 5 first, then 9
    ASSERT_EQ(groups.size(), 2u);
    for (Eigen::Index k = 0; k < 2; ++k)
        for (Eigen::Index f = 0; f < 2; ++f) {
            // The column is copied into a vector because sorting in place would reorder the values
            // within the group's matrix.
            const Eigen::VectorXd col = groups[static_cast<std::size_t>(k)].second.col(f);
            std::vector<double> v(col.data(), col.data() + col.size());
            std::sort(v.begin(), v.end());
            // 21 / 2 is 10 in integers, the index with ten sorted values on either side.
            medians(k, f) = v[v.size() / 2];  // 21 points: the middle one
        }
    EXPECT_EQ(printed_matrix(d.out, "means"), medians);
}

TEST_F(CliTest, DescribeFailsOnModelsItCannotRead) {
    std::ofstream(path("junk.pkl")) << "not a model";
    // A model that predicts (its spreads are never read there) but cannot be described.
    Eigen::MatrixXd means(2, 2);
    means << 0, 0, 1, 1;
    // The file itself is well formed and names a known algorithm, but holds a text where describe
    // needs a vector. It therefore loads and fails later, with a message naming the entry.
    ASSERT_TRUE(write_model_file(
        path("crafted.pkl"),
        Value::map({{"name", "EUCLIDEAN"},
                    {"model", Value::map({{"means", means}, {"spreads", Value("wide")}})}})));
    ASSERT_TRUE(write_model_file(
        path("other.pkl"),
        Value::map({{"name", "NOPE"}, {"model", Value::map({{"means", means}})}})));
    // The first two cases fail while loading and share a message. The other two are readable
    // files, refused for what they contain.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {path("absent.pkl"), "error loading model file"},
        {path("junk.pkl"), "error loading model file"},
        {path("crafted.pkl"), "malformed model (\"spreads\" is not a vector)"},
        {path("other.pkl"), "unsupported algorithm name (NOPE)"},
    };
    for (const auto& c : cases) {
        const testing::Outcome r = run("describe --model '" + c.file + "'");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << "\n" << r.err;
        // Nothing may be printed before the failure, even for the crafted model, whose means are
        // usable: a partial description could be taken for a whole one.
        EXPECT_EQ(r.out, "") << c.file;
    }
}

}  // namespace
}  // namespace zarn
