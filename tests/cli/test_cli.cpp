// zarn-ml end to end: usage errors, failures, and train / model file / predict giving the
// labels that prediction in memory gives.
#include <gtest/gtest.h>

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
    for (const char* args : {"--help", "train --help", "predict --help"}) {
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
