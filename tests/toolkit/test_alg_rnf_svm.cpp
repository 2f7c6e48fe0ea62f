// Random forest and support vector classifier.
#include <gtest/gtest.h>

#include <libsvm/svm.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>

#include "cancel_test_support.h"
#include "library_test_support.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_alg_svm.h"
#include "toolkit/tolv_forest.h"

namespace zarn {
namespace {

using namespace lib_test;
using namespace cancel_test;

// All values are texts because a ParamBlock carries text, which lets tests pass input that is no
// number. Calls are positional: trees, depth, criterion, seed. The function does not hide the
// namespace of the same name, since lookup of a name before :: ignores functions, so forest::grow
// still resolves.
ParamBlock forest(const std::string& trees = "20", const std::string& depth = "8",
                  const std::string& criterion = "gini", const std::string& seed = "27") {
    return {{RNF_PRM_KEY_ESTIMATOR, trees},
            {RNF_PRM_KEY_MAXDEPTH, depth},
            {RNF_PRM_KEY_CRITERION, criterion},
            {RNF_PRM_KEY_RANDOM, seed}};
}

// The arguments come as kernel, C, gamma, while the block lists C, gamma, kernel; mixing up the
// last two still compiles, as all three are strings.
ParamBlock svc(const std::string& kernel = "rbf", const std::string& c = "1",
               const std::string& gamma = "1") {
    return {{SVM_PRM_KEY_C, c}, {SVM_PRM_KEY_GAMMA, gamma}, {SVM_PRM_KEY_KERNEL, kernel}};
}

// One data set with the largest error rate a classifier may show on it. The name only labels
// failure messages.
struct Pattern {
    const char* name;
    MLToolData data;
    double max_error;
};

// Both pattern tests predict the very rows they trained on, so these bounds limit the training
// error and say nothing about unseen data. The RNF and the SVM test share them, so a changed bound
// affects both.
std::vector<Pattern> patterns() {
    return {{"two gaussian", two_gaussian(500), 0.002},
            {"four gaussian", four_gaussian(250), 0.004},
            {"toroidal", toroidal(300, 600), 0.01},
            {"yin yang", yin_yang(500, 500), 0.03}};
}

// --------------------------------------------------------------------------------------
// RNF

TEST(RNF, ConvertsItsParametersAndRefusesWhatItCannotHonour) {
    const MLToolData data = two_gaussian(20);
    struct Case {
        ParamBlock params;
        const char* what;
    };
    // Each case but the last spoils one argument of an otherwise valid block, so a throw can be
    // put down to that argument. "Gini" is among them because criterion names are matched with
    // their case.
    const std::vector<Case> bad = {
        {forest("many"), "estimator text"},
        {forest("0"), "no trees"},
        {forest("20", "1.5"), "depth text"},
        {forest("20", "0"), "depth 0"},
        {forest("20", "8", "log_loss"), "criterion"},
        {forest("20", "8", "Gini"), "criterion case"},
        {forest("20", "8", "gini", "none"), "random_state text"},
        {ParamBlock{}, "nothing set"},
    };
    // One object serves all cases. Its model can be expected empty after each of them because none
    // of the trainings succeeds.
    RNF rnf;
    for (const Case& c : bad) {
        rnf.params_d.params = c.params;
        EXPECT_THROW(rnf.train(data, false, ""), std::invalid_argument) << c.what;
        EXPECT_TRUE(rnf.model_d.model.is_empty()) << c.what;
    }
    // The loop already requires the throw for this same block; this second run is there to read
    // the message, which must name the accepted criteria.
    rnf.params_d.params = forest("20", "8", "log_loss");
    try {
        rnf.train(data, false, "");
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("gini or entropy"), std::string::npos);
    }
}

// Model a stays as the reference with gini and seed 5 while b is trained three times: with the
// same settings, with seed 6, and with entropy at seed 5. Only the first may equal a, so an
// ignored seed or criterion would show up.
TEST(RNF, SeedMakesTheForestReproducible) {
    const MLToolData data = yin_yang(200, 200);
    RNF a, b;
    a.params_d.params = forest("10", "6", "gini", "5");
    b.params_d.params = forest("10", "6", "gini", "5");
    ASSERT_TRUE(a.train(data, false, "").has_value());
    ASSERT_TRUE(b.train(data, false, "").has_value());
    EXPECT_EQ(a.model_d.model, b.model_d.model);
    b.params_d.params = forest("10", "6", "gini", "6");
    ASSERT_TRUE(b.train(data, false, "").has_value());
    EXPECT_NE(a.model_d.model, b.model_d.model);
    // The criterion takes part.
    b.params_d.params = forest("10", "6", "entropy", "5");
    ASSERT_TRUE(b.train(data, false, "").has_value());
    EXPECT_NE(a.model_d.model, b.model_d.model);
}

// Trees are shared among threads in whatever order they finish: the forest, its stored model
// and its predictions must not depend on that.
TEST(RNF, TheSameSeedGivesTheSameForestOnAnyNumberOfThreads) {
    const MLToolData data = yin_yang(400, 400);
    // The forest functions work on class positions 0 and 1 instead of label values; the 2 passed
    // to grow is the number of classes.
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);
    forest::Settings settings;
    settings.trees = 40;
    settings.max_depth = 12;
    settings.seed = 81;
    // One thread gives the reference that the runs with two and three threads must match.
    settings.threads = 1;
    const forest::Forest one = forest::grow(data.data, coding.positions, 2, settings);
    Value one_stored = Value::map();
    forest::store(one, one_stored);
    const MLToolData probe = grid(40);
    const Eigen::MatrixXd one_votes = forest::vote_fractions(one, probe.data);
    // Three things are compared for each thread count: the forest in memory, its stored form and
    // its votes on 40 x 40 grid points. The votes are compared exactly, without a tolerance.
    for (const int threads : {2, 3}) {
        settings.threads = threads;
        const forest::Forest many = forest::grow(data.data, coding.positions, 2, settings);
        EXPECT_TRUE(many == one) << threads;
        Value stored = Value::map();
        forest::store(many, stored);
        EXPECT_EQ(stored, one_stored) << threads;
        EXPECT_EQ(forest::vote_fractions(many, probe.data), one_votes) << threads;
    }
    // The classifier stores that forest.
    RNF rnf;
    // These texts repeat the settings above: 40 trees, depth 12, seed 81. The criterion was left
    // at its default there, so the match below also needs that default to be gini.
    rnf.params_d.params = forest("40", "12", "gini", "81");
    ASSERT_TRUE(rnf.train(data, false, "").has_value());
    // Only nodes and roots are compared, since the classifier's model holds further entries of its
    // own, such as the classes.
    EXPECT_EQ(rnf.model_d.model.at("nodes"), one_stored.at("nodes"));
    EXPECT_EQ(rnf.model_d.model.at("roots"), one_stored.at("roots"));
}

// With 8 trees each posterior must be a count of votes divided by 8. For example, 3 votes give
// 0.375, and 0.375 * 8 is 3 again, so the scaled matrix must equal its rounded self.
TEST(RNF, PosteriorsAreTreeVoteFractions) {
    RNF rnf;
    rnf.params_d.params = forest("8", "4");
    ASSERT_TRUE(rnf.train(four_gaussian(50), false, "").has_value());
    const auto got = rnf.predict(grid(15), nullptr);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->posteriors.cols(), 4);
    expect_rows_sum_to_one(got->posteriors);
    const Eigen::MatrixXd votes = got->posteriors * 8.0;
    EXPECT_TRUE(votes.isApprox(votes.array().round().matrix()));
}

TEST(RNF, LabelValuesAndWrittenLabels) {
    MLToolData data = two_gaussian(30);
    // The first 30 rows get 2.5 and the other 30 get -1, so the labels are neither whole-numbered
    // throughout nor in ascending order of the rows.
    relabel(data, Label{2.5}, Label{-1.0});
    RNF rnf;
    rnf.params_d.params = forest("5", "3");
    const test::TempDir dir("zarn_library");
    const std::string fname = dir.path("rnf_labels.csv");
    const auto trained = rnf.train(data, true, fname);
    ASSERT_TRUE(trained.has_value());
    EXPECT_DOUBLE_EQ(trained->score, 1.0);
    const auto rows = read_csv(fname);
    ASSERT_EQ(rows.size(), 60u);
    // The file must keep the order of the training rows, and the label -1.0 must be written as
    // "-1", without decimals.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].label, i < 30 ? "2.5" : "-1");
}

// One object is trained eight times, on four patterns for each criterion, so each training must
// fully replace the model before it, even when the number of classes changes.
TEST(RNF, ReachesTheUsualTrainingErrorOnThePatterns) {
    RNF rnf;
    for (const char* criterion : {"gini", "entropy"}) {
        rnf.params_d.params = forest("30", "12", criterion);
        for (const Pattern& p : patterns()) {
            const auto trained = rnf.train(p.data, false, "");
            ASSERT_TRUE(trained.has_value()) << p.name;
            // A null second argument makes predict use the model the object has just trained;
            // other tests pass a ModelRecord there instead.
            const auto got = rnf.predict(p.data, nullptr);
            EXPECT_LE(error_rate(p.data, got->labels), p.max_error) << p.name << " " << criterion;
            expect_rows_sum_to_one(got->posteriors);
        }
    }
}

// Each node's rows are split where the classes part best: on data that one threshold
// separates, every stump finds a threshold in the gap, so all trees agree on every row.
TEST(RNF, StumpsSplitSeparableDataInTheGap) {
    // The last low value is -1 + 0.018 * 49 = -0.118 and the high values run from 0.118 to 1,
    // which leaves a gap 0.236 wide around zero with no row in it.
    Eigen::MatrixXd low(50, 1), high(50, 1);
    for (Eigen::Index i = 0; i < 50; ++i) {
        low(i, 0) = -1.0 + 0.018 * static_cast<double>(i);  // up to -0.118
        high(i, 0) = 0.118 + 0.018 * static_cast<double>(i);
    }
    const MLToolData data = MLToolData::from_zarn({low, high});
    RNF rnf;
    // Depth 1 allows a single split, so a tree is a root with two leaves.
    rnf.params_d.params = forest("25", "1");
    ASSERT_TRUE(rnf.train(data, false, "").has_value());
    const Eigen::MatrixXd& nodes = rnf.model_d.model.at("nodes").as_matrix();
    EXPECT_EQ(nodes.cols(), 75);  // 25 stumps of 3 nodes
    const auto got = rnf.predict(data, nullptr);
    // All 25 trees must vote alike, so the posterior is 25/25 and can be compared with exactly
    // 1.0. Rows 0 to 49 are the low class in column 0, the others the high class in column 1.
    for (Eigen::Index r = 0; r < 100; ++r)
        ASSERT_EQ(got->posteriors(r, r < 50 ? 0 : 1), 1.0) << r;
}

// Where the classes overlap, a shallow forest is unsure along the boundary and sure far
// from it; a deep one learns its training rows better.
TEST(RNF, OverlappingClassesGiveGradedVotesNearTheBoundary) {
    // Both clouds draw from the one generator. The braces matter: a braced list is evaluated from
    // left to right, so the first cloud takes its numbers first; as plain function arguments the
    // order would be open.
    std::mt19937 gen(5);
    const MLToolData data = MLToolData::from_zarn(
        {normal_cloud(gen, 300, -0.2, 0.0, 0.1), normal_cloud(gen, 300, 0.2, 0.0, 0.1)});
    RNF shallow, deep;
    shallow.params_d.params = forest("50", "3");
    deep.params_d.params = forest("50", "30");
    ASSERT_TRUE(shallow.train(data, false, "").has_value());
    ASSERT_TRUE(deep.train(data, false, "").has_value());
    const auto s = shallow.predict(data, nullptr);
    const auto d = deep.predict(data, nullptr);
    EXPECT_LT(error_rate(data, d->labels), error_rate(data, s->labels));
    // This guards the setup: if the clouds hardly overlapped, the shallow forest would make few
    // errors and the comparison above would mean little.
    EXPECT_GT(error_rate(data, s->labels), 0.1);
    // Along the x axis: sure at both ends, and somewhere between them torn.
    Eigen::MatrixXd line = Eigen::MatrixXd::Zero(301, 2);
    // x runs from -1.5 at row 0 through 0 at row 150 to 1.5 at row 300, with y fixed at 0. The
    // cloud centres lie at x = -0.2 and 0.2.
    for (Eigen::Index i = 0; i < 301; ++i)
        line(i, 0) = -1.5 + 0.01 * static_cast<double>(i);
    const auto p = shallow.predict(MLToolData::from_zarn({line}), nullptr);
    EXPECT_GT(p->posteriors(0, 0), 0.9);
    EXPECT_GT(p->posteriors(300, 1), 0.9);
    const Eigen::VectorXd first = p->posteriors.col(0);
    // One point with a vote share between 0.15 and 0.85 is enough. Its place is left open, since
    // it depends on where the trees put their thresholds.
    EXPECT_TRUE(((first.array() > 0.15) && (first.array() < 0.85)).any()) << first.transpose();
}

// Stored nodes come from a model file: whatever does not form trees is refused before any
// walk could loop or read out of bounds.
TEST(RNF, DamagedNodesThrow) {
    RNF rnf;
    rnf.params_d.params = forest("3", "3");
    ASSERT_TRUE(rnf.train(four_gaussian(20), false, "").has_value());
    const Value good = rnf.model_d.model;
    // A column of nodes is one node: row 0 holds the feature (negative in a leaf), row 1 the
    // threshold, rows 2 and 3 the children's columns, row 4 the voted class. roots holds the
    // column at which each tree starts.
    const Eigen::MatrixXd nodes = good.at("nodes").as_matrix();
    const Eigen::MatrixXd roots = good.at("roots").as_matrix();
    ASSERT_EQ(roots.cols(), 3);
    ASSERT_GE(nodes(0, 0), 0.0);  // the first root is a split
    // The second tree starts here, so the first tree owns the columns from 0 to second - 1.
    const Eigen::Index second = static_cast<Eigen::Index>(roots(0, 1));
    // Each call starts again from the good model and replaces or adds one entry, so damage does
    // not pile up from case to case.
    auto with = [&](const char* key, Value v) {
        ModelRecord m{"RNF", good};
        m.model.set(key, std::move(v));
        return m;
    };
    auto node = [&](Eigen::Index row, Eigen::Index col, double v) {
        Eigen::MatrixXd n = nodes;
        n(row, col) = v;
        return with("nodes", Value(n));
    };
    auto root = [&](Eigen::Index col, double v) {
        Eigen::MatrixXd r = roots;
        r(0, col) = v;
        return with("roots", Value(r));
    };
    // Columns of the first tree: its first leaf and its second split (the root's left child
    // when that is a split).
    Eigen::Index leaf = 0;
    // Column 0 is a split, as asserted above, so the scan passes it and stops at the first
    // negative feature. The assertion after it makes sure that this leaf belongs to the first
    // tree.
    while (nodes(0, leaf) >= 0.0)
        ++leaf;
    ASSERT_LT(leaf, second);
    Eigen::Index inner = 1;
    // The search starts at 1 because the root is already the first split. The assertion is needed
    // because the case with shared children copies the children of this second split into the
    // root.
    while (inner < second && nodes(0, inner) < 0.0)
        ++inner;
    ASSERT_LT(inner, second) << "the first tree has a second split";
    Eigen::MatrixXd shared = nodes;  // the root and an inner split with the same children
    shared(2, 0) = nodes(2, inner);
    shared(3, 0) = nodes(3, inner);
    // Builds the model anew from the named entries in the given order; a name that good does not
    // hold is skipped. It allows cases where the entries are right but their order is not, or
    // where one is left out.
    auto reordered = [&](std::vector<std::string> keys) {
        ModelRecord m{"RNF", Value::map()};
        for (const std::string& k : keys)
            if (const Value* v = good.find(k)) m.model.set(k, *v);
        return m;
    };
    // The two children of a split must sit in neighbouring columns, c and c + 1. Raising the
    // second to c + 2 therefore breaks the rule even if that column exists. Limits are probed
    // closely: the data has features 0 and 1 and classes 0 to 3, so feature 2 and class 4 are the
    // first values out of range.
    const std::vector<std::pair<ModelRecord, const char*>> bad = {
        {node(2, 0, 0.0), "a child that is its parent"},
        {node(2, 0, nodes(3, 0)), "both children one node"},
        {node(3, 0, nodes(3, 0) + 1.0), "children not side by side"},
        {with("nodes", Value(shared)), "a node with two parents"},
        {node(2, leaf, 1.0), "a leaf with a child"},
        {node(1, leaf, 0.5), "a leaf with a threshold"},
        {with("nodes", Value(Eigen::MatrixXd([&] {
                  // Appends a copy of a valid leaf. The column itself is well formed; it is wrong
                  // only because no split points to it.
                  Eigen::MatrixXd n(nodes.rows(), nodes.cols() + 1);
                  n << nodes, nodes.col(leaf);
                  return n;
              }()))),
         "a node in no tree"},
        {with("extra", Value(std::int64_t{1})), "an entry the writer does not make"},
        {reordered({"classes", "n_features", "format", "nodes", "roots"}), "entries moved"},
        {reordered({"classes", "n_features", "format", "nodes"}), "an entry missing"},
        {with("forest", Value(std::string("opencv_ml_rtrees"))), "both forms at once"},
        {node(3, 0, static_cast<double>(second)), "a child in the next tree"},
        {node(3, 0, 1e9), "a child beyond the nodes"},
        {node(2, 0, 1.5), "a child between nodes"},
        {node(0, 0, 2.0), "a feature the data does not have"},
        {node(4, 1, 4.0), "a vote for no class"},
        {node(4, 1, -1.0), "a negative vote"},
        {root(0, 1.0), "a first tree that does not start at 0"},
        {root(2, 1.0), "trees out of order"},
        {with("roots", Value(Eigen::MatrixXd(1, 0))), "no trees"},
        {with("nodes", Value(Eigen::MatrixXd(nodes.topRows(4)))), "a field missing"},
        {with("nodes", Value(std::string("?"))), "no matrix"},
        {with("format", Value(std::string("zarn-forest-2"))), "an unknown format"},
        {with("n_features", Value(std::int64_t{1})), "fewer features than the splits use"},
    };
    const MLToolData probe = grid(4);
    for (const auto& [m, what] : bad) {
        // A try block is used instead of EXPECT_THROW because the message is checked too.
        // ADD_FAILURE does not throw, so the loop goes on to the next case. An exception that is
        // no runtime_error, such as invalid_argument, is not caught here and fails the test.
        try {
            (void)rnf.predict(probe, &m);
            ADD_FAILURE() << "accepted " << what;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("malformed model"), std::string::npos) << what;
        }
    }
}

// A model file written by an earlier version holds OpenCV's forest text: it still loads and
// predicts what that version predicted (recorded on this 7 x 7 grid).
TEST(RNF, ModelsOfEarlierVersionsStillPredict) {
    Alg alg;
    ASSERT_TRUE(alg.load_model(ZARN_TEST_DATA_DIR "/rnf_opencv_forest.pkl").has_value());
    // Makes sure the file really holds the older form; otherwise the rest would test the node
    // matrices instead.
    ASSERT_NE(alg.alg_d->model_d.model.find("forest"), nullptr);
    const auto got = alg.predict(grid(7));
    ASSERT_TRUE(got.has_value());
    // One digit for each of the 49 grid points, in grid order: four runs of 0001111, then three
    // runs of 0002222.
    const std::string recorded = "0001111000111100011110001111000222200022220002222";
    std::string labels;
    // std::get throws if a label is not an integer, so the type of the loaded labels is checked
    // along with their values.
    for (const Label& l : got->labels)
        labels += std::to_string(std::get<std::int64_t>(l));
    EXPECT_EQ(labels, recorded);
    const Eigen::MatrixXd votes = got->posteriors * 5.0;  // five trees
    EXPECT_TRUE(votes.isApprox(votes.array().round().matrix()));
    expect_rows_sum_to_one(got->posteriors);
}

// The forest text comes from a model file: damaged or hostile texts must be refused with
// an exception, never crash.
TEST(RNF, DamagedForestTextsThrowInsteadOfCrashing) {
    Alg alg;
    ASSERT_TRUE(alg.load_model(ZARN_TEST_DATA_DIR "/rnf_opencv_forest.pkl").has_value());
    const Value good = alg.alg_d->model_d.model;
    // This object is never trained; each prediction below works from the record passed to it.
    RNF rnf;
    const std::string text = good.at("forest").as_text();
    const MLToolData probe = grid(4);
    auto with_text = [&](std::string t) {
        ModelRecord m{"RNF", good};
        m.model.set("forest", Value(std::move(t)));
        return m;
    };
    // Changes the first occurrence only. A pattern that is not found is reported, since the case
    // would otherwise run on the undamaged text; the check before replace avoids the exception it
    // throws for npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    // Many of these texts remain readable but contradict themselves: six trees are announced where
    // five follow, or label 20 stands in place of 2. The norm_class_idx case puts a 9 before the
    // digit, so index 1 becomes 91.
    const std::vector<std::string> hostile = {
        "",
        "not yaml at all",
        text.substr(0, text.size() / 2),
        replaced("var:", "var:7, x:"),
        replaced("norm_class_idx: ", "norm_class_idx: 9"),
        replaced("var_type: [ 0, 0, 1 ]", "var_type: [ 0, 1, 1 ]"),
        replaced("class_labels: [ 0, 1, 2 ]", "class_labels: [ 0, 1, 20 ]"),
        replaced("ntrees: 5", "ntrees: 6"),
        replaced("%YAML:1.0", "%YAML:1.0\n$base64$"),
        // An older format without feature indices: OpenCV's reader then read address 0.
        [&] {
            std::string t = replaced("format: 3", "format: 1");
            // If an entry were not found, erase would throw out_of_range at npos, so the case
            // cannot silently lose its point.
            for (const std::string entry : {"   global_var_idx: 1\n", "   var_idx: [ 0, 1 ]\n"})
                t.erase(t.find(entry), entry.size());
            return t;
        }(),
        replaced("   oob_error:", "   priors: [ 1., 1., 1. ]\n   oob_error:"),
        // Indentations the writer never makes; OpenCV's parser looped for ever on the first
        // (found by fuzz_model_predict).
        "%YAML:1.0\n---\n      - 1\n  -\n     d: 1",
        replaced("   format: 3", "    format: 3"),
        replaced("opencv_ml_rtrees:", " opencv_ml_rtrees:"),
        replaced("      nactive_vars: 0\n", ""),
    };
    for (const std::string& t : hostile) {
        const ModelRecord m = with_text(t);
        try {
            (void)rnf.predict(probe, &m);
            ADD_FAILURE() << "accepted:\n" << t.substr(0, 400);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("malformed model"), std::string::npos) << e.what();
        }
    }
    // Beside the text, only the entries that version wrote.
    ModelRecord extra{"RNF", good};
    // The reverse of the case in DamagedNodesThrow that adds a forest text to a model of nodes:
    // here a format entry joins a model of text.
    extra.model.set("format", Value(std::string("zarn-forest-1")));
    EXPECT_THROW((void)rnf.predict(probe, &extra), std::runtime_error);
    // Random damage: every outcome is a prediction or an exception.
    std::mt19937 gen(99);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string t = text;
        // One to four edits by turns: round 0 makes one, round 3 makes four, round 4 one again.
        const int edits = 1 + round % 4;
        for (int e = 0; e < edits; ++e) {
            // Built anew for each edit because the length changes. Both ends are included, hence
            // size() - 1; the text cannot become empty here, as four edits remove at most 32
            // characters.
            std::uniform_int_distribution<std::size_t> pos(0, t.size() - 1);
            const std::size_t at = pos(gen);
            switch (gen() % 3) {
                case 0:
                    // The literal has 21 characters, so the index never reaches its closing null.
                    // They are digits and characters with a meaning in YAML, which reach deeper
                    // into the parser than random bytes. The two literals must keep step with
                    // their divisors.
                    t[at] = "0123456789-:[]{}, \n.e"[gen() % 21];
                    break;
                case 1:
                    // Removes one to eight characters; near the end of the text erase stops at the
                    // last one.
                    t.erase(at, 1 + gen() % 8);
                    break;
                default:
                    t.insert(at, std::string(1 + gen() % 3, "9-[{ \n"[gen() % 6]));
            }
        }
        const ModelRecord m = with_text(t);
        try {
            // Damage may leave a readable text, for instance when one digit of a number changes.
            // That is accepted, but the posteriors must still sum to one.
            const auto got = rnf.predict(probe, &m);
            ASSERT_TRUE(got.has_value());
            expect_rows_sum_to_one(got->posteriors);
        } catch (const std::runtime_error&) {
            // This handler must come before the one for std::exception, its base class. Refusals
            // are counted here, while other kinds, such as bad_alloc or out_of_range, count as
            // failures.
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << " round " << round << " text:\n" << t;
        }
    }
    // Without one refusal the loop would show only that the edits had no effect.
    EXPECT_GT(refused, 0);
}

// A cancel asked for while the trees grow (here by a thread that watches the progress) ends
// the training with Cancelled between trees, and the model trained before stays.
TEST(RNF, ACancelEndsTheTrainingAndKeepsThePreviousModel) {
    const MLToolData data = yin_yang(2000, 2000);
    RNF rnf;
    rnf.params_d.params = forest("3", "4");
    ASSERT_TRUE(rnf.train(data, false, "").has_value());
    // Kept for comparison after both cancelled trainings: a partly grown forest must not replace
    // it.
    const Value before = rnf.model_d.model;
    // Far more trees than the test waits for: only a cancel ends it soon.
    rnf.params_d.params = forest("5000", "20");
    const std::size_t trees_done =
        expect_cancelled_after_progress([&] { (void)rnf.train(data, false, ""); }, 5000);
    // A count of 5000 would mean the training ran to its end before the cancel took effect.
    EXPECT_LT(trees_done, 5000u);
    EXPECT_EQ(rnf.model_d.model, before);
    // Asked before the start: no tree grows.
    expect_cancelled_before_start([&] { (void)rnf.train(data, false, ""); });
    EXPECT_EQ(rnf.model_d.model, before);
}

// --------------------------------------------------------------------------------------
// SVM

TEST(SVM, ConvertsItsParametersAndRefusesWhatLibsvmRefuses) {
    const MLToolData data = two_gaussian(20);
    struct Case {
        ParamBlock params;
        const char* what;
    };
    const std::vector<Case> bad = {
        {svc("gaussian"), "kernel"},          {svc("RBF"), "kernel case"},
        {svc("rbf", "abc"), "C text"},        {svc("rbf", "0"), "C zero"},
        {svc("rbf", "1", "x"), "gamma text"}, {svc("rbf", "1", "-1"), "negative gamma"},
        {ParamBlock{}, "nothing set"},
    };
    SVM svm;
    for (const Case& c : bad) {
        svm.params_d.params = c.params;
        EXPECT_THROW(svm.train(data, false, ""), std::invalid_argument) << c.what;
        EXPECT_TRUE(svm.model_d.model.is_empty()) << c.what;
    }
    svm.params_d.params = svc();
    // The parameters are valid again, so the throw must come from the data: all ten rows get label
    // 3, which leaves no second class to separate.
    MLToolData one = two_gaussian(5);
    for (Label& l : one.labels)
        l.emplace<std::int64_t>(3);
    EXPECT_THROW(svm.train(one, false, ""), std::invalid_argument);
}

// The four kernels must all give four normalised posterior columns. The score is not bounded for
// sigmoid, so a poor fit with that kernel does not fail the test.
TEST(SVM, EveryKernelTrainsWithProbabilities) {
    const MLToolData data = four_gaussian(40);
    const MLToolData probe = grid(9);
    for (const char* kernel : {"linear", "poly", "rbf", "sigmoid"}) {
        SVM svm;
        svm.params_d.params = svc(kernel, "1", "0.5");
        const auto trained = svm.train(data, false, "");
        ASSERT_TRUE(trained.has_value()) << kernel;
        const auto got = svm.predict(probe, nullptr);
        ASSERT_TRUE(got.has_value()) << kernel;
        EXPECT_EQ(got->posteriors.cols(), 4);
        expect_rows_sum_to_one(got->posteriors);
        if (std::string(kernel) != "sigmoid") {
            EXPECT_GT(trained->score, 0.95) << kernel;
        }
    }
}

// libsvm shuffles rows with rand() for its probability estimates, so two equal models in one
// process also show that the second training does not depend on the generator state the first one
// left.
TEST(SVM, TrainingIsReproducibleAndPredictsLabelValues) {
    MLToolData data = two_gaussian(40);
    relabel(data, Label{std::string("b")}, Label{std::string("a")});
    SVM a, b;
    a.params_d.params = svc();
    b.params_d.params = svc();
    ASSERT_TRUE(a.train(data, false, "").has_value());
    ASSERT_TRUE(b.train(data, false, "").has_value());
    EXPECT_EQ(a.model_d.model, b.model_d.model);
    const auto got = a.predict(data, nullptr);
    for (std::size_t i = 0; i < data.labels.size(); ++i)
        EXPECT_TRUE(labels_equal(got->labels[i], data.labels[i]));
    // Columns follow the ascending labels: "a" (the second cloud) first.
    EXPECT_GT(got->posteriors(0, 1), 0.5);
    // Row 0 belongs to the first cloud, "b", and so to column 1; row 79 is the last of the second
    // cloud, "a", in column 0.
    EXPECT_GT(got->posteriors(79, 0), 0.5);
}

TEST(SVM, ReachesTheUsualTrainingErrorOnThePatterns) {
    SVM svm;
    svm.params_d.params = svc("rbf", "10", "2");
    for (const Pattern& p : patterns()) {
        const auto trained = svm.train(p.data, false, "");
        ASSERT_TRUE(trained.has_value()) << p.name;
        const auto got = svm.predict(p.data, nullptr);
        EXPECT_LE(error_rate(p.data, got->labels), p.max_error) << p.name;
        expect_rows_sum_to_one(got->posteriors);
    }
}

// The rows in another order: class 2 first, the rest shuffled.
MLToolData shuffled(const MLToolData& data, unsigned seed) {
    // A permutation of all row numbers: input row order[i] lands at i together with its label.
    // Reading from data and writing to the copy keeps rows from being overwritten before they are
    // read.
    std::vector<Eigen::Index> order(data.labels.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    MLToolData out = data;
    for (std::size_t i = 0; i < order.size(); ++i) {
        out.data.row(static_cast<Eigen::Index>(i)) = data.data.row(order[i]);
        out.labels[i] = data.labels[static_cast<std::size_t>(order[i])];
    }
    return out;
}

// The probability sigmoids come from libsvm's folds run side by side: the model must be the
// one libsvm's own training gives, to the last bit.
TEST(SVM, ParallelCalibrationGivesLibsvmsOwnModel) {
    // Six rows in all. When the single row of the first class is held out, the remaining five all
    // belong to the crowd.
    Eigen::MatrixXd lonely(1, 2), crowd(5, 2);
    lonely << 0.0, 0.0;
    crowd << 1, 1, 1, 2, 2, 1, 2, 2, 1.5, 1.5;
    struct Case {
        MLToolData data;
        ParamBlock params;
        const char* what;
    };
    // The mixed order matters because libsvm numbers classes by first appearance, so its class
    // pairs need not follow the ascending labels.
    const std::vector<Case> cases = {
        {yin_yang(150, 150), svc("rbf", "1", "1"), "two classes"},
        {shuffled(four_gaussian(40), 3), svc("rbf", "10", "2"), "four classes, mixed order"},
        {toroidal(60, 40), svc("poly", "1", "0.5"), "poly kernel"},
        // A fold whose training rows are all of one class.
        {MLToolData::from_zarn({lonely, crowd}), svc("linear"), "one row in a class"},
    };
    for (const Case& c : cases) {
        SVM svm;
        svm.params_d.params = c.params;
        ASSERT_TRUE(svm.train(c.data, false, "").has_value()) << c.what;
        const Value& got = svm.model_d.model;

        const libalg::ClassCoding coding = libalg::encode_classes(c.data.labels);
        const auto n = static_cast<std::size_t>(c.data.data.rows());
        // Three nodes for each row: two features, with indices counted from 1, and a closing node
        // with index -1 that tells libsvm where the row ends.
        std::vector<svm_node> nodes(n * 3);
        // These pointers lead into nodes, which must not be resized from here on. The trained
        // libsvm model also points to its support vectors there, so nodes has to outlive it.
        std::vector<svm_node*> rows(n);
        std::vector<double> y(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = static_cast<Eigen::Index>(i);
            nodes[3 * i] = {1, c.data.data(r, 0)};
            nodes[3 * i + 1] = {2, c.data.data(r, 1)};
            nodes[3 * i + 2] = {-1, 0.0};
            rows[i] = &nodes[3 * i];
            y[i] = coding.positions[i];
        }
        const svm_problem problem{static_cast<int>(n), y.data(), rows.data()};
        // The empty braces set all fields to zero, so coef0 is 0 and there are no class weights.
        svm_parameter param{};
        param.svm_type = C_SVC;
        const std::string kernel = param_text(c.params, SVM_PRM_KEY_KERNEL);
        param.kernel_type = kernel == "rbf" ? RBF : kernel == "poly" ? POLY : LINEAR;
        param.degree = 3;
        param.gamma = *parse_double(param_text(c.params, SVM_PRM_KEY_GAMMA));
        param.C = *parse_double(param_text(c.params, SVM_PRM_KEY_C));
        param.cache_size = 100;
        // The tolerance and shrinking steer the path and the end of the solver, so a match to the
        // last bit needs the same values as the classifier's training.
        param.eps = 1e-3;
        param.shrinking = 1;
        param.probability = 1;
        // svm_train picks its folds with rand(). The fixed seed gives one definite shuffle, and
        // the classifier's parallel folds must reproduce exactly that one.
        std::srand(1);
        svm_model* own = svm_train(&problem, &param);
        ASSERT_NE(own, nullptr);
        const int k = own->nr_class;
        // One sigmoid and one rho for each pair of classes: four classes give 4 * 3 / 2 = 6.
        const int pairs = k * (k - 1) / 2;
        auto row = [](const double* v, int count) {
            return Eigen::MatrixXd(Eigen::Map<const Eigen::RowVectorXd>(v, count));
        };
        EXPECT_EQ(got.at("prob_a").as_matrix(), row(own->probA, pairs)) << c.what;
        EXPECT_EQ(got.at("prob_b").as_matrix(), row(own->probB, pairs)) << c.what;
        EXPECT_EQ(got.at("rho").as_matrix(), row(own->rho, pairs)) << c.what;
        // A support vector takes part in the k - 1 pairs that include its class, hence k - 1
        // coefficient rows.
        Eigen::MatrixXd coef(k - 1, own->l);
        for (int r = 0; r < k - 1; ++r)
            coef.row(r) = row(own->sv_coef[r], own->l);
        EXPECT_EQ(got.at("sv_coef").as_matrix(), coef) << c.what;
        const Eigen::MatrixXd& sv = got.at("support_vectors").as_matrix();
        // A fatal check, because the loop below indexes the stored rows up to own->l.
        ASSERT_EQ(sv.rows(), own->l) << c.what;
        for (int i = 0; i < own->l; ++i)
            EXPECT_EQ(sv(i, 0), own->SV[i][0].value) << c.what;
        svm_free_and_destroy_model(&own);
    }
}

// A cancel is heard before and after each libsvm training; the model trained before stays.
TEST(SVM, ACancelEndsTheTrainingAndKeepsThePreviousModel) {
    SVM svm;
    svm.params_d.params = svc();
    ASSERT_TRUE(svm.train(two_gaussian(20), false, "").has_value());
    const Value before = svm.model_d.model;
    const MLToolData data = yin_yang(1500, 1500);
    // A large C and a narrow kernel make the trainings long, which gives the cancel time to arrive
    // before the last one.
    svm.params_d.params = svc("rbf", "100", "50");
    // Two classes form one pair. The total of 6 fits libsvm's five folds for the sigmoid plus the
    // training on all rows.
    const std::size_t trainings =
        expect_cancelled_after_progress([&] { (void)svm.train(data, false, ""); }, 6);
    EXPECT_LT(trainings, 6u);
    EXPECT_EQ(svm.model_d.model, before);
    expect_cancelled_before_start([&] { (void)svm.train(data, false, ""); });
    EXPECT_EQ(svm.model_d.model, before);
}

// Four classes fix the shapes a good model must have: 4 labels and counts, 3 coefficient rows, 6
// values each for rho and the sigmoids, and 2 features for each support vector. Most cases break
// one of these.
TEST(SVM, MalformedModelsThrow) {
    SVM svm;
    svm.params_d.params = svc();
    ASSERT_TRUE(svm.train(four_gaussian(10), false, "").has_value());
    const Value good = svm.model_d.model;
    const MLToolData probe = grid(3);
    const Eigen::Index l = good.at("support_vectors").as_matrix().rows();
    auto damaged = [&](const char* key, Value v) {
        ModelRecord m{"SVM", good};
        m.model.set(key, std::move(v));
        return m;
    };
    Eigen::MatrixXd dup(1, 4);
    // Class 0 appears twice and class 3 is missing, though the shape is right.
    dup << 0, 0, 1, 2;
    Eigen::MatrixXd many = good.at("n_sv").as_matrix();
    // The counts now add up to one more than the number of stored support vectors.
    many(0, 0) += 1;
    // The NaN case has the right shape of 1 x 6, so a check of sizes alone would let it through.
    const std::vector<ModelRecord> bad = {
        damaged("label", Value(dup)),
        damaged("n_sv", Value(many)),
        damaged("sv_coef", Value(Eigen::MatrixXd::Zero(2, l))),
        damaged("rho", Value(Eigen::MatrixXd::Zero(1, 5))),
        damaged("prob_a", Value(Eigen::MatrixXd::Constant(1, 6, std::nan("")))),
        damaged("kernel", Value(std::string("precomputed"))),
        damaged("gamma", Value(-1.0)),
        damaged("support_vectors", Value(Eigen::MatrixXd::Zero(l, 3))),
        damaged("classes", Value(Value::List{Value(std::int64_t{0})})),
    };
    for (const ModelRecord& m : bad)
        EXPECT_THROW(svm.predict(probe, &m), std::runtime_error);
}

TEST(RNFAndSVM, SaveThenLoadPredictsExactlyAsBefore) {
    // 900 grid points, shared by both classifiers, so the comparison reaches well beyond the
    // training rows.
    const MLToolData probe = grid(30);
    expect_save_load_exact(params("RNF", forest("25", "10")), yin_yang(300, 300), two_gaussian(30),
                           probe);
    expect_save_load_exact(params("SVM", svc("rbf", "5", "2")), four_gaussian(60), two_gaussian(30),
                           probe);
}

}  // namespace
}  // namespace zarn
