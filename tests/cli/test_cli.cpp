// zarn-ml end to end: usage errors, failures, and train / model file / predict giving the
// labels that prediction in memory gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "cli_test_support.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_ml_tools.h"
#include "zarn_regex.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

using CliTest = testing::CliFixture;

// Each of these command lines is wrong in itself. The names p, d and m are never created by the
// test, so status 2 shows that the arguments are judged before a missing file could give status 1,
// as it does in FailuresExitWithOneAndSayWhy.
TEST_F(CliTest, UsageErrorsExitWithTwo) {
    // In turn: no command, an unknown command, missing options, a negative column, a stray value
    // after the flag --positions, an unknown option, and an option whose value is missing at the
    // end of the line.
    const char* cases[] = {
        "",
        "frobnicate",
        "train --algorithm LDA",
        "train --algorithm LDA --params p --data d --model m --label-column -1",
        "predict --model m --data d --positions 1",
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
        // The base line already holds each of the three options once, so appending the option
        // makes its second occurrence and the message has to name that one.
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

// Help that was asked for is a result: it goes to standard output with status 0, while the usage
// text after a mistake goes to standard error with status 2.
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
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a command reads it. The other parameter and data files written this way rely on
    // the same thing.
    std::ofstream(path("junk.pkl")) << "not a model";
    // Far beyond what the parameter dialog offers: took 11 s to train before.
    std::ofstream(path("huge_c.txt")) << "version = param_v1.0.0\nSVM {\n c = 1e308\n}\n";
    // Each case points one argument at something bad, so the expected message belongs to that
    // argument. These are well-formed command lines whose contents fail, hence status 1 and not 2.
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
    // The train cases all name the same model file, so one check after the loop covers them: a
    // training that fails must leave no model behind.
    EXPECT_FALSE(fs::exists(path("m.pkl")));
}

// The command trains the model once, then the same file is used twice: by the predict command and
// by an Alg loaded here. A difference therefore lies in how predict loads, computes or writes, not
// in the training.
TEST_F(CliTest, TrainModelFilePredictMatchesPredictionInMemory) {
    const std::string train = write_data("train.csv", 150, 7);
    const std::string test = write_data("test.csv", 60, 8);
    for (const std::string key : {"PCA", "LDA", "QDA", "QLDA", "EUCLIDEAN", "NB", "KNN"}) {
        SCOPED_TRACE(key);
        const std::string model = path(key + ".pkl");
        const testing::Outcome t =
            run("train --algorithm " + key + " --params '" + catalogue() + "' --data '" + train +
                "' --label-column 2 --model '" + model + "'");
        // The steps below need the model file. An ASSERT returns from the whole test, so the
        // remaining algorithms are not tried after a failure here.
        ASSERT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("training score: "), std::string::npos);
        EXPECT_NE(t.out.find("  error rate"), std::string::npos);
        // Class positions stand for label values: 0 for 5 and 1 for 9. The expected texts built
        // below depend on this order.
        EXPECT_NE(t.out.find("classes: 0=5 1=9"), std::string::npos) << t.out;

        Alg alg;
        ASSERT_TRUE(alg.load_model(model));
        const testing::Outcome p =
            run("predict --model '" + model + "' --params '" + catalogue() + "' --data '" + test +
                "' --label-column 2 --output '" + path("labels.txt") + "'");
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        // The score and the confusion matrix of predict are expected on standard error, unlike the
        // score of train above, because standard output is kept for the labels.
        EXPECT_NE(p.err.find("  error rate"), std::string::npos);
        EXPECT_NE(p.err.find("confusion matrix"), std::string::npos) << p.err;

        // The same prediction in memory, written as the label values of the classes (the
        // positions with --positions).
        MLToolData data(test, 2);
        // This replaces the label values 5 and 9 by class positions, the form in which the model's
        // predictions come.
        data.map_label();
        const auto expected = alg.predict(data);
        ASSERT_TRUE(expected);
        std::string values, positions;
        for (const auto& l : expected->labels) {
            positions += label_text(l) + "\n";
            values += (label_text(l) == "0" ? "5\n" : "9\n");
        }
        EXPECT_EQ(slurp(path("labels.txt")), values);
        // This run leaves out --params, so the model file alone has to be enough. It writes to the
        // same labels.txt, and the comparison below also requires that the earlier contents are
        // replaced, not appended to.
        const testing::Outcome p_pos =
            run("predict --model '" + model + "' --data '" + test +
                "' --label-column 2 --positions --output '" + path("labels.txt") + "'");
        ASSERT_EQ(p_pos.status, 0) << p_pos.err;
        EXPECT_EQ(slurp(path("labels.txt")), positions);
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
            // Blank lines and lines starting with # hold no numbers. They must be skipped, because
            // value() throws on a cell that does not parse and would end the test.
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
    // Rows 0, 1, 4 and 5 fall in fold 0, rows 2, 3, 6 and 7 in fold 1. Of the 40 rows each fold
    // takes 20, ten per class, which leaves 20 rows to vote, enough for the largest k of 9.
    const auto fold_of = [](std::size_t row) { return (row / 2) % 2; };
    // Gives the label that the k nearest rows outside the given fold vote for. The row asked about
    // may itself be outside the fold, and then it is one of its own voters at distance 0.
    const auto vote = [&](std::size_t fold, std::size_t row, int k) {
        std::vector<std::pair<double, double>> near;  // distance, label
        for (std::size_t j = 0; j < rows.size(); ++j)
            if (fold_of(j) != fold)
                near.emplace_back(std::hypot(rows[j][0] - rows[row][0], rows[j][1] - rows[row][1]),
                                  rows[j][2]);
        // Pairs sort by distance first and by label second, so of two rows equally far away the
        // one labelled 5 comes first.
        std::sort(near.begin(), near.end());
        int nines = 0;
        for (int i = 0; i < k; ++i)
            nines += near[static_cast<std::size_t>(i)].second == 9 ? 1 : 0;
        // Nine needs a strict majority: with k = 5, three nines give 6 > 5 and the answer 9, two
        // give 4 and the answer 5. The k used below are odd, so no vote is split evenly.
        return 2 * nines > k ? 9.0 : 5.0;
    };
    // Scores a model built without the given fold: on the fold itself when held_out is true, which
    // is the evaluation error, or on the rows that also vote when it is false, which is the
    // training error.
    const auto percent_wrong = [&](std::size_t fold, bool held_out, int k) {
        int wrong = 0, n = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A row is kept when being in the fold and held_out agree, both true or both false.
            if ((fold_of(r) == fold) != held_out) continue;
            ++n;
            wrong += vote(fold, r, k) != rows[r][2] ? 1 : 0;
        }
        // The factor 100.0 comes first so that the division is not done in integers. With 20 rows
        // on either side, 3 wrong ones give 15.0.
        return 100.0 * wrong / n;
    };

    // Five steps from 1 to 9 include both ends and lie (9 - 1) / 4 = 2 apart, which gives the
    // values 1, 3, 5, 7 and 9 of the loop below.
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
        // The spread is the sample standard deviation of two fold errors, which reduces to their
        // difference over the root of 2: errors of 10 and 15 give a mean of 12.50 and a spread of
        // 3.54. The text stops at the tab before train_ms, because a time differs from run to run;
        // the rest of the line need only be a number.
        const std::string expected = std::to_string(k) + "\t" + format_fixed(train, 2) + "\t" +
                                     format_fixed(mean, 2) + "\t" +
                                     format_fixed(std::abs(e0 - e1) / std::sqrt(2.0), 2) + "\t";
        EXPECT_EQ(line.substr(0, expected.size()), expected);
        EXPECT_TRUE(parse_double(line.substr(expected.size())).has_value()) << line;
        // With one neighbour a training row finds itself at distance 0 and so votes for its own
        // label.
        if (k == 1) {
            EXPECT_EQ(train, 0.0);
        }
        // The strict comparison keeps the first of several equal minima, so among ties the
        // smallest k is the one the summary line has to name.
        if (mean < lowest) {
            lowest = mean;
            lowest_at = k;
        }
    }
    // No line may follow the five steps; the summary checked next goes to standard error.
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
    // Four steps from 0.25 to 1 lie 0.25 apart. The file given with --eval takes the place of the
    // folds, so --folds is left out here.
    const testing::Outcome c =
        run("sweep --algorithm KNN --params '" + catalogue() + "' --data '" + data + "' --eval '" +
            eval + "' --label-column 2 --vary size --from 0.25 --to 1 --steps 4");
    ASSERT_EQ(c.status, 0) << c.err;
    std::vector<std::string> values;
    std::istringstream curve(c.out);
    std::getline(curve, line);
    while (std::getline(curve, line)) {
        // The text before the first tab is the swept value. It is compared as printed, in its
        // short form: 0.5 and not 0.50, 1 and not 1.00.
        values.push_back(line.substr(0, line.find('\t')));
        EXPECT_NE(line.find("\t0.00\t"), std::string::npos) << line;  // no spread
    }
    EXPECT_EQ(values, (std::vector<std::string>{"0.25", "0.5", "0.75", "1"}));

    // What cannot be swept is bad usage.
    for (const char* bad :
         {"--vary neighbor --from 1 --to 500 --steps 5", "--vary kernel --from 1 --to 2 --steps 2",
          "--vary neighbor --from 1 --to 5 --steps 5 --folds 5 --eval"}) {
        // The third case asks for folds and a separate evaluation file at once. Its text ends at
        // --eval because the path is known only at run time, so the path is added here; without it
        // the run would fail for a missing value instead.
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
    // The heading of the block is the key that --algorithm gives, not the name inside the block.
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
    // 40 points per class make 80 labels, and the text after the last line end counts as one more,
    // empty piece.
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

// A table with a header row: the labels chosen by their column's name, the model keeps their
// values and predict writes them (texts that a reader would take otherwise are quoted).
TEST_F(CliTest, IrisByColumnNameWithLabelValuesOut) {
    // The path is built by joining adjacent literals, so ZARN_TEST_DATA_DIR has to be a string
    // literal and not a variable.
    const std::string iris = ZARN_TEST_DATA_DIR "/../../examples/data/iris.csv";
    const std::string model = path("iris.pkl");
    const testing::Outcome t = run("train --algorithm KNN --params '" + catalogue() + "' --data '" +
                                   iris + "' --label-column species --model '" + model + "'");
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_NE(t.out.find("classes: 0=setosa 1=versicolor 2=virginica"), std::string::npos) << t.out;
    // By position too.
    EXPECT_EQ(run("train --algorithm KNN --params '" + catalogue() + "' --data '" + iris +
                  "' --label-column 4 --model '" + path("by_position.pkl") + "'")
                  .out,
              t.out);

    const testing::Outcome p =
        run("predict --model '" + model + "' --data '" + iris + "' --label-column species");
    ASSERT_EQ(p.status, 0) << p.err;
    const auto lines = split(p.out, '\n');
    ASSERT_EQ(lines.size(), 151u);  // and the empty text after the last line end
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        ++counts[lines[i]];
    // Five neighbours on the four measurements miss a few of versicolor and virginica, never
    // setosa.
    EXPECT_EQ(counts.size(), 3u);
    // Looking up a missing key in a map with brackets inserts it, so the number of distinct labels
    // is checked before these lookups.
    EXPECT_EQ(counts["setosa"], 50);
    // The two may be confused with each other, which moves counts between them but leaves their
    // sum at 100. That is why only the sum is fixed.
    EXPECT_EQ(counts["versicolor"] + counts["virginica"], 100);
    EXPECT_EQ(lines[0], "setosa");
    EXPECT_NE(p.err.find("setosa"), std::string::npos) << p.err;  // the table's class names

    // A test file with one class only, of the last one: the error rate is still against the
    // model's classes (by value, not by the file's own positions).
    std::ofstream(path("virginica.csv"))
        << "sepal_length,sepal_width,petal_length,petal_width,species\n"
           "7.7,3.8,6.7,2.2,virginica\n6.3,3.3,6.0,2.5,virginica\n";
    // Counted from this file alone virginica would be position 0, while in the model it is
    // position 2. Comparing such positions would report both rows as wrong instead of 0.00%.
    const testing::Outcome one = run("predict --model '" + model + "' --data '" +
                                     path("virginica.csv") + "' --label-column species");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "virginica\nvirginica\n");
    EXPECT_NE(one.err.find("  error rate       0.00%"), std::string::npos) << one.err;

    // A name that is no column names the columns there are.
    const testing::Outcome wrong =
        run("train --algorithm LDA --params '" + catalogue() + "' --data '" + iris +
            "' --label-column kind --model '" + path("x.pkl") + "'");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("no column of that name (\"kind\" in " + iris +
                             ", whose first row is: sepal_length, sepal_width, petal_length, "
                             "petal_width, species)"),
              std::string::npos)
        << wrong.err;

    // Labels that need quotes to be read back as they are.
    std::ofstream(path("quoted.csv")) << "x,label\n0,\"a,b\"\n0.1,\"a,b\"\n5,\"7\"\n5.1,\"7\"\n";
    // The two labels lie far apart, with means at 0.05 and 5.05, so each row gets its own label
    // back and the output below tests the quoting. One label holds the separator, the other is
    // text that would read as a number without its quotes.
    ASSERT_EQ(run("train --algorithm EUCLIDEAN --params '" + catalogue() + "' --data '" +
                  path("quoted.csv") + "' --label-column label --model '" + path("q.pkl") + "'")
                  .status,
              0);
    // The column is given by its position here, though training chose it by its name.
    const testing::Outcome q = run("predict --model '" + path("q.pkl") + "' --data '" +
                                   path("quoted.csv") + "' --label-column 1");
    EXPECT_EQ(q.out, "\"a,b\"\n\"a,b\"\n\"7\"\n\"7\"\n") << q.err;
}

// For zarn-ml the catalogue's n_components range (the window's two features) gives way to
// the algorithm's own check against the data's features.
TEST_F(CliTest, ComponentsUpToTheDataFeatures) {
    // The seed fixes the generator's sequence, but the standard leaves the values of
    // normal_distribution to the library. The checks below therefore depend on the number of
    // features and not on exact values.
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::string text;
    for (int i = 0; i < 60; ++i) {
        // Labels alternate. For label 1 the first feature is shifted by 3 and the third by -1,
        // while the second carries noise alone. The label comes after the three features, hence
        // --label-column 3 below.
        const int label = i % 2;
        text += format_number(noise(rng) + 3 * label) + "," + format_number(noise(rng)) + "," +
                format_number(noise(rng) - label) + "," + std::to_string(label) + "\n";
    }
    std::ofstream(path("three.csv")) << text;
    for (const char* key : {"PCA", "QDA"}) {
        // The data has three features, so 3 is the largest count that trains and 4 the first that
        // is refused. Both are above the catalogue's range.
        for (const char* n : {"3", "4"}) {
            SCOPED_TRACE(std::string(key) + " n_components = " + n);
            // Opening the file again truncates it, so each pass leaves just its own block in
            // p.txt.
            std::ofstream(path("p.txt"))
                << "version = param_v1.0.0\n"
                << key
                << " {\n prior = ml\n ctype = full\n center = untied\n scale = biased\n"
                   " n_components = "
                << n << "\n}\n";
            const testing::Outcome r = run(std::string("train --algorithm ") + key + " --params '" +
                                           path("p.txt") + "' --data '" + path("three.csv") +
                                           "' --label-column 3 --model '" + path("m.pkl") + "'");
            // The conversion makes this a comparison of texts; two char pointers would be compared
            // by address.
            if (std::string(n) == "3") {
                EXPECT_EQ(r.status, 0) << r.err;
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("features out of range"), std::string::npos) << r.err;
            }
            // Checked for both counts: training with 3 must not bring up the catalogue's range,
            // and the refusal of 4 must come from the algorithm.
            EXPECT_EQ(r.err.find("catalogue's range"), std::string::npos) << r.err;
        }
    }
}

// A parameter file without the algorithm's block says so, and for a custom algorithm which
// lines the catalogue needs.
TEST_F(CliTest, AMissingBlockIsNamed) {
    const std::string data = write_data("d.csv", 20, 1);
    // The file is valid and holds another algorithm's block, so the failure is the missing block
    // and not the message for an invalid parameter file.
    std::ofstream(path("nolda.txt")) << "version = param_v1.0.0\nQDA {\n prior = ml\n}\n";
    const testing::Outcome lda =
        run("train --algorithm LDA --params '" + path("nolda.txt") + "' --data '" + data +
            "' --label-column 2 --model '" + path("m.pkl") + "'");
    EXPECT_EQ(lda.status, 1);
    // The whole of standard error is compared, so a built-in algorithm gets this one line without
    // the advice on custom algorithms that the next case expects.
    EXPECT_EQ(lda.err, "no block 'LDA' in " + path("nolda.txt") + "\n");

    // The plugin makes MEDIAN known, but it brings no parameters into the catalogue, so the run
    // gets as far as looking for the block.
    const testing::Outcome median = run("train --algorithm MEDIAN --params '" + catalogue() +
                                        "' --data '" + data + "' --label-column 2 --model '" +
                                        path("m.pkl") + "' --plugin '" + ZARN_SAMPLE_PLUGIN + "'");
    EXPECT_EQ(median.status, 1);
    EXPECT_NE(median.err.find("no block 'MEDIAN' in " + catalogue() +
                              ". A custom algorithm takes its parameters from a block of its "
                              "own"),
              std::string::npos)
        << median.err;
    // The advice has to include a minimal block as it would stand in a file, starting on a line of
    // its own.
    EXPECT_NE(median.err.find("\nMEDIAN {\n name = \"MEDIAN\"\n}\n"), std::string::npos)
        << median.err;
    EXPECT_FALSE(fs::exists(path("m.pkl")));
}

// A EUCLIDEAN model keeps its weights: predict needs no parameters.
TEST_F(CliTest, EuclideanPredictsWithTheWeightsItWasTrainedWith) {
    const std::string data = write_data("d.csv", 60, 2);
    // There is one weight per feature, two here.
    std::ofstream(path("w.txt")) << "version = param_v1.0.0\nEUCLIDEAN {\n weights = 1, 9\n}\n";
    ASSERT_EQ(run("train --algorithm EUCLIDEAN --params '" + path("w.txt") + "' --data '" + data +
                  "' --label-column 2 --model '" + path("e.pkl") + "'")
                  .status,
              0);
    const testing::Outcome bare =
        run("predict --model '" + path("e.pkl") + "' --data '" + data + "' --label-column 2");
    ASSERT_EQ(bare.status, 0) << bare.err;
    // The catalogue is passed although the model keeps its own weights. If predict took them from
    // --params, some labels could differ from those of the bare run.
    const testing::Outcome with = run("predict --model '" + path("e.pkl") + "' --params '" +
                                      catalogue() + "' --data '" + data + "' --label-column 2");
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(bare.out, with.out);
}

// k-means scores more than 20000 rows on a sample, and says so.
TEST_F(CliTest, KMeansSaysItsScoreIsOfASample) {
    // 10100 points per class make 20200 rows, just above the limit at which the score turns to a
    // sample.
    const std::string data = write_data("many.csv", 10100, 3);
    const testing::Outcome t =
        run("train --algorithm KMEANS --params '" + catalogue() + "' --data '" + data +
            "' --label-column 2 --model '" + path("k.pkl") + "'");
    ASSERT_EQ(t.status, 0) << t.err;
    // The score itself is matched loosely, with minus sign and exponent allowed, since a
    // silhouette lies between -1 and 1. The wording around it is exact, so its brackets are
    // escaped.
    EXPECT_TRUE(std::regex_search(t.out, std::regex("training score: [0-9.e-]+ \\(silhouette of a "
                                                    "stratified sample of about 20000 of the 20200 "
                                                    "rows, drawn with a fixed seed\\)\n")))
        << t.out;
    // Clusters are no classes: predict gives cluster positions.
    const testing::Outcome p =
        run("predict --model '" + path("k.pkl") + "' --data '" + data + "' --label-column 2");
    ASSERT_EQ(p.status, 0) << p.err;
    // The first character must be 0 or 1. The label values 5 and 9 would fail here, and so would
    // empty output, for which find_first_of returns npos.
    EXPECT_EQ(p.out.substr(0, 2).find_first_of("01"), 0u) << p.out.substr(0, 20);
}

// The rows of a comma-separated table, cell by cell.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cut(line);
        std::string cell;
        // Cells are cut at each comma without regard to quotes, which suits the history tables
        // read here: numbers under plain headings.
        while (std::getline(cut, cell, ','))
            cells.push_back(cell);
        // An empty line still adds a row, one without cells, so it would show in the row counts
        // that the tests check.
        rows.push_back(cells);
    }
    return rows;
}

// The percentage of rows whose predicted label is not the row's class position, counted here.
std::string percent_wrong(AlgBase& alg, const MLToolData& data) {
    const auto predicted = alg.predict(data, nullptr);
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here
    // and the empty text returned next differs from any percentage.
    EXPECT_TRUE(predicted);
    if (!predicted) return "";
    int wrong = 0;
    // Both sides are read as integers and std::get throws on another type, so map_label must have
    // been called on the data first.
    for (std::size_t i = 0; i < data.labels.size(); ++i)
        wrong +=
            std::get<std::int64_t>(predicted->labels[i]) != std::get<std::int64_t>(data.labels[i]);
    // Formatted with two decimals like the history's cells, so that callers can compare texts: 1
    // wrong of 60 gives 1.67. The data must have at least one row.
    return format_fixed(100.0 * wrong / static_cast<double>(data.labels.size()), 2);
}

// --history writes one row per snapshot of the training: each row's numbers are those of a
// training stopped at that step (a forest of that many trees; k-means with the iteration
// count capped there), scored and measured here.
TEST_F(CliTest, TrainHistoryTabulatesTheTrainingStepByStep) {
    const std::string data = write_data("d.csv", 30, 5);
    const std::string eval = write_data("e.csv", 15, 6);
    // Both runs below share this file and each takes its own block. The seeds, the tree depth and
    // the single k-means start are repeated in the models rebuilt here; a change in one place
    // needs the same change in the other.
    std::ofstream(path("p.txt"))
        << "version = param_v1.0.0\n"
           "RNF {\n estimator = 13\n max_depth = 3\n criterion = gini\n random_state = 27\n}\n"
           "KMEANS {\n n_cluster = 3\n random_state = 27\n n_init = 1\n max_iter = 300\n}\n";
    MLToolData train_rows = MLToolData::read(data, "2");
    train_rows.map_label();
    MLToolData eval_rows = MLToolData::read(eval, "2");
    eval_rows.map_label();

    const testing::Outcome r =
        run("train --algorithm RNF --params '" + path("p.txt") + "' --data '" + data +
            "' --label-column 2 --model '" + path("f.pkl") + "' --history '" + path("f.csv") +
            "' --eval '" + eval + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto forest_rows = csv_rows(slurp(path("f.csv")));
    ASSERT_EQ(forest_rows.size(), 7u);
    EXPECT_EQ(forest_rows[0],
              (std::vector<std::string>{"step", "training_error_percent", "eval_error_percent"}));
    // The steps widen as the forest grows and end at the full 13 trees: six snapshots, which with
    // the heading make the seven rows checked above.
    const char* const trees[] = {"1", "2", "3", "5", "8", "13"};
    for (std::size_t i = 1; i < forest_rows.size(); ++i) {
        SCOPED_TRACE(forest_rows[i][0]);
        // The cells at 1 and 2 are read below, so a short row has to stop the test here.
        ASSERT_EQ(forest_rows[i].size(), 3u);
        EXPECT_EQ(forest_rows[i][0], trees[i - 1]);
        // A forest of this many trees is trained afresh with the same seed. It can match the
        // snapshot only if the first trees do not depend on how many follow them.
        RNF cut;
        cut.params_d.params = {{RNF_PRM_KEY_ESTIMATOR, forest_rows[i][0]},
                               {RNF_PRM_KEY_MAXDEPTH, "3"},
                               {RNF_PRM_KEY_CRITERION, "gini"},
                               {RNF_PRM_KEY_RANDOM, "27"}};
        ASSERT_TRUE(cut.train(train_rows, false, ""));
        EXPECT_EQ(forest_rows[i][1], percent_wrong(cut, train_rows));
        EXPECT_EQ(forest_rows[i][2], percent_wrong(cut, eval_rows));
    }
    // The last row is the model trained, whose error the log line gives.
    EXPECT_NE(r.out.find("error rate " + pad_left(forest_rows.back()[1], 10) + "%"),
              std::string::npos)
        << r.out;

    // No --eval is given this time, so the table has no column for it and the inertia comes third.
    const testing::Outcome k =
        run("train --algorithm KMEANS --params '" + path("p.txt") + "' --data '" + data +
            "' --label-column 2 --model '" + path("k.pkl") + "' --history '" + path("k.csv") + "'");
    ASSERT_EQ(k.status, 0) << k.err;
    const auto kmeans_rows = csv_rows(slurp(path("k.csv")));
    // How many iterations k-means needs depends on the data, so only a minimum is required: the
    // heading and two steps.
    ASSERT_GE(kmeans_rows.size(), 3u);
    EXPECT_EQ(kmeans_rows[0],
              (std::vector<std::string>{"step", "training_error_percent", "inertia"}));
    for (std::size_t i = 1; i < kmeans_rows.size(); ++i) {
        SCOPED_TRACE(kmeans_rows[i][0]);
        ASSERT_EQ(kmeans_rows[i].size(), 3u);
        EXPECT_EQ(kmeans_rows[i][0], std::to_string(i));
        // Row i is compared with a run capped at i + 1 iterations, so row 1 belongs to a cap of 2.
        // Seed and single start are the same, so the shorter run follows the same path up to its
        // cap.
        KMEANS capped;
        capped.params_d.params = {{KMEANS_PRM_KEY_NCLUSTER, "3"},
                                  {KMEANS_PRM_KEY_RANDOM, "27"},
                                  {KMEANS_PRM_KEY_NINIT, "1"},
                                  {KMEANS_PRM_KEY_MITER, std::to_string(i + 1)}};
        ASSERT_TRUE(capped.train(train_rows, false, ""));
        // Cluster positions are compared with class positions as they are. With three clusters and
        // two classes, a point in cluster 2 matches no class and counts as wrong.
        EXPECT_EQ(kmeans_rows[i][1], percent_wrong(capped, train_rows));
        const Eigen::MatrixXd& c = capped.model_d.model.at("centers").as_matrix();
        // The inertia is the sum over the rows of the squared distance to the nearest centre, with
        // one centre in each row of the matrix.
        double inertia = 0.0;
        for (Eigen::Index row = 0; row < train_rows.data.rows(); ++row) {
            double nearest = 1e300;
            for (Eigen::Index j = 0; j < c.rows(); ++j)
                nearest = std::min(nearest, (train_rows.data.row(row) - c.row(j)).squaredNorm());
            inertia += nearest;
        }
        // The tolerance is relative, because sums of floating-point numbers differ in their last
        // digits with the order of adding. The error columns, rounded to two decimals, are
        // compared as text instead.
        EXPECT_NEAR(parse_double(kmeans_rows[i][2]).value(), inertia, 1e-9 * inertia);
    }

    // An algorithm that records no steps is bad usage, before anything is read or written;
    // so is --eval without --history.
    for (const std::string& extra :
         {"--history '" + path("q.csv") + "'", "--eval '" + eval + "'"}) {
        const testing::Outcome u =
            run("train --algorithm QDA --params '" + catalogue() + "' --data '" + data +
                "' --label-column 2 --model '" + path("q.pkl") + "' " + extra);
        EXPECT_EQ(u.status, 2) << extra;
        EXPECT_FALSE(fs::exists(path("q.pkl")));
        EXPECT_FALSE(fs::exists(path("q.csv")));
    }
    EXPECT_NE(
        run("train --algorithm QDA --params '" + catalogue() + "' --data '" + data +
            "' --label-column 2 --model '" + path("q.pkl") + "' --history '" + path("q.csv") + "'")
            .err.find("--history: QDA records no steps of its training (RNF, KMEANS, MLP do)"),
        std::string::npos);
}

}  // namespace
}  // namespace zarn
