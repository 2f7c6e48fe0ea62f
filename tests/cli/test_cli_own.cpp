// zarn-ml with the toolkit's own classifiers under non-default parameters: train, model
// file, predict gives the labels that training and predicting in memory give.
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

// Runs five classifiers along two paths from the same files and expects equal labels: the program
// trains, saves a model and predicts in a second run, while an Alg trains and predicts in this
// process. The fixture writes the seeded data and the parameter blocks that both paths read.
// Classes are positions in memory but label values in the labels file, so the test translates
// before it compares.
class CliOwnTest : public testing::CliFixture {
  protected:
    // The qualified call reaches the fixture's run, which this one hides; unqualified it would
    // call itself without end.
    int run(const std::string& args) const { return CliFixture::run(args).status; }

    // Three unbalanced classes labelled 7, 2 and 4 (label first), not on one line.
    std::string write_data(const std::string& name, int n, unsigned seed) const {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 0.35);
        std::ofstream out(path(name));
        // With n = 90 this gives 90 rows of 7, 45 of 2 and 30 of 4, and the largest label comes
        // first in the file.
        for (int i = 0; i < n; ++i) {
            out << "7," << format_number(-1 + noise(rng)) << ","
                << format_number(0.5 + 0.5 * noise(rng)) << "\n";
            if (i % 2 == 0)
                out << "2," << format_number(1 + 0.5 * noise(rng)) << ","
                    << format_number(1 + noise(rng)) << "\n";
            if (i % 3 == 0)
                out << "4," << format_number(0.2 + noise(rng)) << ","
                    << format_number(-1 + 0.3 * noise(rng)) << "\n";
        }
        return path(name);
    }

    std::string write_params() const {
        std::ofstream out(path("params.txt"));
        out << "version = param_v1.0.0\n"
               "PCA {\n prior = map\n ctype = diagonal\n center = untied\n scale = unbiased\n"
               " n_components = 2\n}\n"
               "LDA {\n prior = ml\n ctype = full\n center = tied\n scale = empirical\n}\n"
               "QDA {\n prior = map\n ctype = full\n center = none\n scale = unbiased\n"
               " n_components = 2\n}\n"
               "QLDA {\n prior = ml\n ctype = diagonal\n center = untied\n scale = biased\n}\n"
               "EUCLIDEAN {\n weights = 1, 3, 0.5\n}\n";
        return path("params.txt");
    }
};

TEST_F(CliOwnTest, TrainModelFilePredictMatchesTrainingInMemory) {
    const std::string train = write_data("train.csv", 90, 31);
    const std::string test = write_data("test.csv", 60, 32);
    const std::string params = write_params();

    MLToolData train_data(train, 0);
    // Turns the labels 2, 4 and 7 into positions 0, 1 and 2, the form in which the predictions are
    // read below.
    train_data.map_label();
    MLToolData test_data(test, 0);
    test_data.map_label();

    for (const std::string key : {"PCA", "LDA", "QDA", "QLDA", "EUCLIDEAN"}) {
        SCOPED_TRACE(key);
        const std::string model = path(key + ".pkl");
        // No label column is named, so the program's default has to be the first one, matching the
        // 0 given to MLToolData.
        ASSERT_EQ(run("train --algorithm " + key + " --params '" + params + "' --data '" + train +
                      "' --model '" + model + "'"),
                  0)
            << slurp(path("out.txt")) << slurp(path("err.txt"));
        // Positions follow the ascending label values, not the order in which the rows bring them.
        EXPECT_NE(slurp(path("out.txt")).find("classes: 0=2 1=4 2=7"), std::string::npos);
        ASSERT_EQ(run("predict --model '" + model + "' --params '" + params + "' --data '" + test +
                      "' --output '" + path("labels.txt") + "'"),
                  0)
            << slurp(path("out.txt")) << slurp(path("err.txt"));

        // A new Alg for each key, so that no parameters or trained state carry over from the one
        // before.
        Alg alg;
        ASSERT_TRUE(alg.set(key));
        ASSERT_TRUE(alg.load_parameters(params));
        ASSERT_TRUE(alg.train(train_data));
        const auto expected = alg.predict(test_data);
        ASSERT_TRUE(expected);
        // Written as the label values of the classes: 2, 4, 7.
        std::string lines;
        int per_class[3] = {0, 0, 0};
        for (const auto& l : expected->labels) {
            const auto position = std::get<std::int64_t>(l);
            // Position 2 picks '7', which makes the line "7\n"; a position must lie in 0 to 2 here
            // and in per_class.
            lines += std::string(1, "247"[position]) + "\n";
            ++per_class[position];
        }
        EXPECT_EQ(slurp(path("labels.txt")), lines);
        // Every class is predicted somewhere: the labels are not trivially alike.
        EXPECT_GT(per_class[0] * per_class[1] * per_class[2], 0);
    }
}

}  // namespace
}  // namespace zarn
