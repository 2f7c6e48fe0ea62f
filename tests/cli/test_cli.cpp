// zarn-ml end to end: usage errors, failures, and train / model file / predict giving the
// labels that prediction in memory gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli_test_support.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

using CliTest = testing::CliFixture;

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const char* cases[] = {
        "",
        "frobnicate",
        "train --algorithm LDA",
        "train --algorithm LDA --params p --data d --model m --label-column minus",
        "train --algorithm LDA --params p --data d --model m --colour red",
        "predict --model m.pkl --data",
    };
    for (const char* args : cases) {
        const testing::Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("Usage: zarn-ml"), std::string::npos) << args;
    }
    // A repeated option is refused by name, before anything is read or written.
    for (const char* option : {"--data", "--model", "--label-column"}) {
        const std::string args = std::string("train --algorithm LDA --params p --data d ") +
                                 "--model m --label-column 1 " + option + " x";
        const testing::Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(std::string("zarn-ml: ") + option + " given more than once"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, HelpOfEachCommand) {
    for (const char* args : {"--help", "train --help", "predict --help", "sweep --help"}) {
        const testing::Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_NE(r.out.find("Usage: zarn-ml"), std::string::npos) << args;
    }
    EXPECT_NE(run("train --help").out.find("--label-column"), std::string::npos);
}

TEST_F(CliTest, FailuresExitWithOneAndSayWhy) {
    const std::string data = write_data("d.csv", 20, 1);
    std::ofstream(path("junk.pkl")) << "not a model";
    // Far beyond what the parameter dialog offers: took 11 s to train before.
    std::ofstream(path("huge_c.txt")) << "version = param_v1.0.0\nSVM {\n c = 1e308\n}\n";
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"train --algorithm NOPE --params '" + catalogue() + "' --data '" + data + "' --model '" +
             path("m.pkl") + "'",
         "unknown algorithm name (NOPE)"},
        {"train --algorithm LDA --params '" + path("absent.txt") + "' --data '" + data +
             "' --model '" + path("m.pkl") + "'",
         "invalid parameter file"},
        {"train --algorithm LDA --params '" + catalogue() + "' --data '" + path("absent.csv") +
             "' --model '" + path("m.pkl") + "'",
         "unknown file or data format"},
        {"predict --model '" + path("junk.pkl") + "' --data '" + data + "'",
         "error loading model file"},
        {"train --algorithm SVM --params '" + path("huge_c.txt") + "' --data '" + data +
             "' --model '" + path("m.pkl") + "'",
         "parameter outside the catalogue's range (c = 1e308, allowed 0.01 to 1000)"},
    };
    for (const auto& c : cases) {
        const testing::Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        // Standard output is for results only.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(fs::exists(path("m.pkl")));
}

TEST_F(CliTest, TrainModelFilePredictMatchesPredictionInMemory) {
    const std::string train = write_data("train.csv", 150, 7);
    const std::string test = write_data("test.csv", 60, 8);
    for (const std::string key : {"PCA", "LDA", "QDA", "QLDA", "EUCLIDEAN", "NB", "KNN"}) {
        SCOPED_TRACE(key);
        const std::string model = path(key + ".pkl");
        const testing::Outcome t =
            run("train --algorithm " + key + " --params '" + catalogue() + "' --data '" + train +
                "' --label-column 2 --model '" + model + "'");
        ASSERT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("training score: "), std::string::npos);
        EXPECT_NE(t.out.find("  error rate"), std::string::npos);
        EXPECT_NE(t.out.find("classes: 0=5 1=9"), std::string::npos) << t.out;

        Alg alg;
        ASSERT_TRUE(alg.load_model(model));
        const testing::Outcome p =
            run("predict --model '" + model + "' --params '" + catalogue() + "' --data '" + test +
                "' --label-column 2 --output '" + path("labels.txt") + "'");
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_NE(p.err.find("  error rate"), std::string::npos);
        EXPECT_NE(p.err.find("confusion matrix"), std::string::npos) << p.err;

        // The same prediction in memory, with the parameters the command line resolved.
        MLToolData data(test, 2);
        data.map_label();
        if (key == "EUCLIDEAN")
            ALGS.find(key)->params_d.params.set("weights",
                                                std::vector<std::string>{"1.00", "1.00"});
        const auto expected = alg.predict(data);
        ASSERT_TRUE(expected);
        std::string lines;
        for (const auto& l : expected->labels)
            lines += label_text(l) + "\n";
        EXPECT_EQ(slurp(path("labels.txt")), lines);
    }
}

// The sweep's table against a nearest-neighbour vote counted here, on the folds the sweep
// promises: rows alternate between the labels 5 and 9, so the i-th point of each class is row
// 2i or 2i + 1 and goes to fold i mod 2.
TEST_F(CliTest, SweepPrintsTheTableOfItsSteps) {
    const std::string data = write_data("d.csv", 20, 3);
    std::vector<std::array<double, 3>> rows;  // x, y, label, as the file holds them
    {
        std::istringstream in(slurp(data));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::array<double, 3> r{};
            std::istringstream cells(line);
            std::string cell;
            for (double& v : r) {
                std::getline(cells, cell, ',');
                v = parse_double(cell).value();
            }
            rows.push_back(r);
        }
    }
    ASSERT_EQ(rows.size(), 40U);
    const auto fold_of = [](std::size_t row) { return (row / 2) % 2; };
    const auto vote = [&](std::size_t fold, std::size_t row, int k) {
        std::vector<std::pair<double, double>> near;  // distance, label
        for (std::size_t j = 0; j < rows.size(); ++j)
            if (fold_of(j) != fold)
                near.emplace_back(std::hypot(rows[j][0] - rows[row][0], rows[j][1] - rows[row][1]),
                                  rows[j][2]);
        std::sort(near.begin(), near.end());
        int nines = 0;
        for (int i = 0; i < k; ++i)
            nines += near[static_cast<std::size_t>(i)].second == 9 ? 1 : 0;
        return 2 * nines > k ? 9.0 : 5.0;
    };
    const auto percent_wrong = [&](std::size_t fold, bool held_out, int k) {
        int wrong = 0, n = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if ((fold_of(r) == fold) != held_out) continue;
            ++n;
            wrong += vote(fold, r, k) != rows[r][2] ? 1 : 0;
        }
        return 100.0 * wrong / n;
    };

    const testing::Outcome r =
        run("sweep --algorithm KNN --params '" + catalogue() + "' --data '" + data +
            "' --label-column 2 --vary neighbor --from 1 --to 9 --steps 5 --folds 2");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "value\ttrain_error\teval_error\teval_sd\ttrain_ms");
    double lowest = 1e9;
    int lowest_at = 0;
    for (const int k : {1, 3, 5, 7, 9}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(std::getline(out, line));
        const double e0 = percent_wrong(0, true, k), e1 = percent_wrong(1, true, k);
        const double mean = (e0 + e1) / 2;
        const double train = (percent_wrong(0, false, k) + percent_wrong(1, false, k)) / 2;
        const std::string expected = std::to_string(k) + "\t" + format_fixed(train, 2) + "\t" +
                                     format_fixed(mean, 2) + "\t" +
                                     format_fixed(std::abs(e0 - e1) / std::sqrt(2.0), 2) + "\t";
        EXPECT_EQ(line.substr(0, expected.size()), expected);
        EXPECT_TRUE(parse_double(line.substr(expected.size())).has_value()) << line;
        if (k == 1) {
            EXPECT_EQ(train, 0.0);
        }
        if (mean < lowest) {
            lowest = mean;
            lowest_at = k;
        }
    }
    EXPECT_FALSE(std::getline(out, line));
    EXPECT_NE(r.err.find("Experiment KNN neighbor = 1..9 (5 steps, 2-fold cross-validation): "
                         "lowest error " +
                         format_fixed(lowest, 2) + "% "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("at neighbor = " + std::to_string(lowest_at) + "\n"), std::string::npos)
        << r.err;

    // The learning curve lists its fractions; measured on other points, one measurement each.
    const std::string eval = write_data("e.csv", 10, 4);
    const testing::Outcome c =
        run("sweep --algorithm KNN --params '" + catalogue() + "' --data '" + data + "' --eval '" +
            eval + "' --label-column 2 --vary size --from 0.25 --to 1 --steps 4");
    ASSERT_EQ(c.status, 0) << c.err;
    std::vector<std::string> values;
    std::istringstream curve(c.out);
    std::getline(curve, line);
    while (std::getline(curve, line)) {
        values.push_back(line.substr(0, line.find('\t')));
        EXPECT_NE(line.find("\t0.00\t"), std::string::npos) << line;  // no spread
    }
    EXPECT_EQ(values, (std::vector<std::string>{"0.25", "0.5", "0.75", "1"}));

    // What cannot be swept is bad usage.
    for (const char* bad :
         {"--vary neighbor --from 1 --to 500 --steps 5", "--vary kernel --from 1 --to 2 --steps 2",
          "--vary neighbor --from 1 --to 5 --steps 5 --folds 5 --eval"}) {
        const std::string with_eval = std::string(bad).ends_with("--eval") ? " '" + eval + "'" : "";
        const testing::Outcome u =
            run("sweep --algorithm KNN --params '" + catalogue() + "' --data '" + data +
                "' --label-column 2 " + bad + with_eval);
        EXPECT_EQ(u.status, 2) << bad << "\n" << u.err;
        EXPECT_EQ(u.out, "") << bad;
    }
}

// A custom algorithm trains and predicts like a built-in one once --plugin names its file.
TEST_F(CliTest, CustomAlgorithmFromThePluginFile) {
    const std::string train = write_data("train.csv", 40, 3);
    const std::string params = path("median.txt");
    std::ofstream(params) << "version = param_v1.0.0\nMEDIAN {\n name = \"Nearest Median\"\n"
                             " metric = euclidean, manhattan\n}\n";
    const std::string plugin = std::string("--plugin '") + ZARN_SAMPLE_PLUGIN + "'";
    const testing::Outcome t =
        run("train --algorithm MEDIAN --params '" + params + "' --data '" + train +
            "' --label-column 2 --model '" + path("m.pkl") + "' " + plugin);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_NE(t.out.find("classes: 0=5 1=9"), std::string::npos) << t.out;

    const testing::Outcome p = run("predict --model '" + path("m.pkl") + "' --data '" + train +
                                   "' --label-column 2 --output '" + path("l.txt") + "' " + plugin);
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    // Two well separated clouds: the medians classify every training point.
    EXPECT_NE(p.err.find("0.00%"), std::string::npos) << p.err;
    EXPECT_EQ(split(slurp(path("l.txt")), '\n').size(), 81u);

    // Without the file the model's algorithm is unknown; a wrong file is named.
    const testing::Outcome none =
        run("predict --model '" + path("m.pkl") + "' --data '" + train + "' --label-column 2");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("unsupported algorithm name (MEDIAN)"), std::string::npos) << none.err;
    const testing::Outcome wrong = run("predict --model '" + path("m.pkl") + "' --data '" + train +
                                       "' --plugin '" + path("absent.so") + "'");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("absent.so is missing or cannot be read."), std::string::npos)
        << wrong.err;
}

}  // namespace
}  // namespace zarn
