// Gaussian naive Bayes and k-nearest neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "library_test_support.h"
#include "toolkit/tolv_alg_knn.h"
#include "toolkit/tolv_alg_nb.h"

namespace zarn {
namespace {

using namespace lib_test;

// Takes the data by value, so relabel changes this function's own copy and a call can wrap a
// temporary such as two_gaussian(20). The first class gets the label zero and the second gets one.
MLToolData relabelled(MLToolData data, const Label& zero, const Label& one) {
    relabel(data, zero, one);
    return data;
}

// --------------------------------------------------------------------------------------
// NB

TEST(NB, MatchesADirectGaussianComputationWithMapPriors) {
    // Classes of 30 and 10 rows, given interleaved: NB sorts them by class first.
    std::mt19937 gen(11);
    // Both clouds draw from the same generator, so swapping these two lines would change the data.
    // They stay separate matrices because the expected means and variances below are worked out
    // per class.
    const Eigen::MatrixXd a = normal_cloud(gen, 30, -0.3, 0.2, 0.05);
    const Eigen::MatrixXd b = normal_cloud(gen, 10, 0.4, -0.1, 0.02);
    MLToolData data = MLToolData::from_zarn({a, b});
    NB nb;
    nb.params_d.params.set(NB_PRM_KEY_PRIOR, std::string("map"));
    const auto trained = nb.train(data, false, "");
    ASSERT_TRUE(trained.has_value());
    // With "map" the prior is each class's share of the rows: 30 / 40 = 0.75 and 10 / 40 = 0.25,
    // held as one row with a column per class.
    const Value& prior = nb.model_d.model.at("prior");
    EXPECT_DOUBLE_EQ(prior.as_matrix()(0, 0), 0.75);
    EXPECT_DOUBLE_EQ(prior.as_matrix()(0, 1), 0.25);

    const MLToolData probe = grid(7);
    const auto got = nb.predict(probe, nullptr);
    ASSERT_TRUE(got.has_value());
    const std::vector<Eigen::MatrixXd> cls{a, b};
    const std::vector<double> priors{0.75, 0.25};
    // The variance floor is 1e-9 times the largest feature variance of all rows.
    Eigen::MatrixXd all(40, 2);
    // Stacks a above b, giving rows 0 to 29 and 30 to 39. The order has no effect on the floor,
    // which depends only on means over all 40 rows.
    all << a, b;
    // Deviations are taken from the mean of all rows, not of a class, and the squares are averaged
    // over 40 rather than 39. maxCoeff then picks the wider feature, so a single floor serves both
    // features and both classes.
    const double floor =
        1e-9 * (all.rowwise() - all.colwise().mean()).array().square().colwise().mean().maxCoeff();
    // For each probe point this computes prior times likelihood for both classes, then normalises,
    // which gives posteriors independent of the code under test.
    for (Eigen::Index r = 0; r < probe.data.rows(); ++r) {
        double g[2];
        for (int k = 0; k < 2; ++k) {
            // The class variance also divides by the row count. For b that means 10, and dividing
            // by 9 instead would make it larger by a factor of 10/9, far outside the 1e-9
            // tolerance below.
            const Eigen::RowVectorXd mean = cls[k].colwise().mean();
            const Eigen::RowVectorXd var =
                (cls[k].rowwise() - mean).array().square().colwise().mean().matrix().array() +
                floor;
            // Starts from the prior and multiplies in one normal density per feature, since naive
            // Bayes treats the features as independent within a class.
            double density = priors[static_cast<std::size_t>(k)];
            for (int f = 0; f < 2; ++f) {
                const double d = probe.data(r, f) - mean(f);
                density *=
                    std::exp(-d * d / (2.0 * var(f))) / std::sqrt(2.0 * std::numbers::pi * var(f));
            }
            g[k] = density;
        }
        // Dividing by the sum of both classes turns the joint densities into posteriors that add
        // up to 1, so the density of the point itself cancels out.
        EXPECT_NEAR(got->posteriors(r, 0), g[0] / (g[0] + g[1]), 1e-9);
        EXPECT_NEAR(got->posteriors(r, 1), g[1] / (g[0] + g[1]), 1e-9);
        // The expected label is the class position, 0 or 1. The strict comparison gives an exact
        // tie to class 0.
        EXPECT_TRUE(labels_equal(got->labels[static_cast<std::size_t>(r)],
                                 Label{std::int64_t{g[1] > g[0] ? 1 : 0}}));
    }
}

// An unknown prior is reported by a printed message and an empty result, not by an exception as
// for a bad KNN neighbour count. The first training with "ml" provides a model that the failed
// ones must leave untouched.
TEST(NB, UnknownPriorPrintsAndKeepsTheModel) {
    NB nb;
    nb.params_d.params.set(NB_PRM_KEY_PRIOR, std::string("ml"));
    const MLToolData data = two_gaussian(50);
    ASSERT_TRUE(nb.train(data, false, "").has_value());
    const Value kept = nb.model_d.model;
    for (const char* prior : {"uniform", ""}) {
        nb.params_d.params.set(NB_PRM_KEY_PRIOR, std::string(prior));
        // Capturing has to begin before train prints and end before the next round, because
        // googletest allows only one stdout capture at a time.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(nb.train(data, false, "").has_value());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error: "), std::string::npos);
        EXPECT_NE(out.find("unknown value for priors"), std::string::npos);
        EXPECT_EQ(nb.model_d.model, kept);
    }
}

// The cloud labelled 9 comes first in the data, so this test can tell sorted output from output in
// the given order. Both the row order and the label text of the file are checked.
TEST(NB, WritesTheSortedRowsWithClassPositions) {
    // Labels 9 then 5: the written file lists the 5s first, labelled 0.
    MLToolData data = relabelled(two_gaussian(20), Label{std::int64_t{9}}, Label{std::int64_t{5}});
    NB nb;
    nb.params_d.params.set(NB_PRM_KEY_PRIOR, std::string("ml"));
    const test::TempDir dir("zarn_library");
    const std::string fname = dir.path("nb_labels.csv");
    const auto trained = nb.train(data, true, fname);
    ASSERT_TRUE(trained.has_value());
    EXPECT_DOUBLE_EQ(trained->score, 1.0);
    const auto rows = read_csv(fname);
    ASSERT_EQ(rows.size(), 40u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, i < 20 ? "0" : "1");
        // the 5s are the second cloud of the data set
        EXPECT_DOUBLE_EQ(rows[i].values[0], data.data(static_cast<Eigen::Index>((i + 20) % 40), 0));
    }
}

// --------------------------------------------------------------------------------------
// KNN

TEST(KNN, VoteFractionsAndLabelValues) {
    // Two rows labelled 9 near the origin, one labelled 5 far away.
    Eigen::MatrixXd x(3, 1);
    x << 0.0, 0.1, 5.0;
    MLToolData data = MLToolData::from_zarn({x});
    data.labels = {Label{std::int64_t{9}}, Label{std::int64_t{9}}, Label{std::int64_t{5}}};
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("3"));
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    Eigen::MatrixXd q(2, 1);
    // With three neighbours out of three rows, distance plays no part: both queries get one vote
    // for 5 and two for 9. So 4.0 is labelled 9 although it lies next to the 5.
    q << 0.05, 4.0;
    const auto got = knn.predict(MLToolData::from_zarn({q}), nullptr);
    ASSERT_TRUE(got.has_value());
    // Columns in ascending label order: 5, then 9.
    EXPECT_NEAR(got->posteriors(0, 0), 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(got->posteriors(0, 1), 2.0 / 3.0, 1e-15);
    EXPECT_TRUE(labels_equal(got->labels[0], Label{std::int64_t{9}}));
    EXPECT_TRUE(labels_equal(got->labels[1], Label{std::int64_t{9}}));

    // The neighbour count is stored in the model as n_neighbors, so the new value takes effect
    // through another training.
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("1"));
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    const auto one = knn.predict(MLToolData::from_zarn({q}), nullptr);
    // With one neighbour distance decides: 4.0 is 1.0 away from the 5 and 3.9 away from the nearer
    // 9. All of the vote goes to column 0, the label 5.
    EXPECT_TRUE(labels_equal(one->labels[1], Label{std::int64_t{5}}));
    EXPECT_EQ(one->posteriors(1, 0), 1.0);
}

// Copies of one instance share its search tree; each copy must still search its own model's
// points: here the copy keeps a model of rows 0, 0.1, 5 while the original is retrained on
// the same number of rows moved far, and they predict in turn.
TEST(KNN, CopiesSearchTheirOwnModelsPoints) {
    // The labels by row stay 9, 9, 5 for both matrices. The query 0.05 is nearest to rows 0 and 1
    // of near, both labelled 9, but to row 2 of moved, labelled 5, so searching the wrong points
    // flips the answer.
    Eigen::MatrixXd near(3, 1), moved(3, 1);
    near << 0.0, 0.1, 5.0;
    moved << 5.0, 5.1, 0.0;
    MLToolData data = MLToolData::from_zarn({near});
    data.labels = {Label{std::int64_t{9}}, Label{std::int64_t{9}}, Label{std::int64_t{5}}};
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("1"));
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    // The clone must be taken between the two trainings, so that it holds the first model while
    // the original moves on to the second.
    const std::unique_ptr<AlgBase> copy = knn.clone();
    data.data = moved;
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    Eigen::MatrixXd q(1, 1);
    q << 0.05;
    const MLToolData query = MLToolData::from_zarn({q});
    // The second round makes the copy predict again right after the original has searched its own
    // points, so a tree left behind by the other instance would show up in either direction.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(labels_equal(copy->predict(query, nullptr)->labels[0], Label{std::int64_t{9}}));
        EXPECT_TRUE(labels_equal(knn.predict(query, nullptr)->labels[0], Label{std::int64_t{5}}));
    }
}

// The same data goes through both algorithms. Row 0 comes back as 5 from KNN and as 0 from NB, and
// row 40 as 9 and as 1, so callers cannot compare the two label outputs directly.
TEST(KNN, PredictsLabelValuesWhereNBPredictsPositions) {
    const MLToolData data =
        relabelled(two_gaussian(40), Label{std::int64_t{5}}, Label{std::int64_t{9}});
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("5"));
    NB nb;
    nb.params_d.params.set(NB_PRM_KEY_PRIOR, std::string("ml"));
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    ASSERT_TRUE(nb.train(data, false, "").has_value());
    const auto k = knn.predict(data, nullptr);
    const auto n = nb.predict(data, nullptr);
    for (std::size_t i = 0; i < data.labels.size(); ++i) {
        EXPECT_TRUE(labels_equal(k->labels[i], data.labels[i]));
        EXPECT_TRUE(labels_equal(n->labels[i], Label{std::int64_t{i < 40 ? 0 : 1}}));
    }
}

TEST(KNN, TextLabelsAndWrittenTrainingLabels) {
    MLToolData data = two_gaussian(15);
    data.labels.clear();
    // "cat" is given first although "ant" sorts first. The written file must still start with the
    // cats, as KNN keeps the given row order and the label text where NB sorts and writes
    // positions.
    for (Eigen::Index i = 0; i < data.data.rows(); ++i)
        data.labels.emplace_back(std::string(i < 15 ? "cat" : "ant"));
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("3"));
    const test::TempDir dir("zarn_library");
    const std::string fname = dir.path("knn_labels.csv");
    const auto trained = knn.train(data, true, fname);
    ASSERT_TRUE(trained.has_value());
    EXPECT_DOUBLE_EQ(trained->score, 1.0);
    const auto rows = read_csv(fname);
    ASSERT_EQ(rows.size(), 30u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, i < 15 ? "cat" : "ant");
        EXPECT_DOUBLE_EQ(rows[i].values[1], data.data(static_cast<Eigen::Index>(i), 1));
    }
}

TEST(KNN, RefusesBadParametersAndKeepsTheEarlierModel) {
    const MLToolData data = two_gaussian(5);
    KNN knn;
    EXPECT_THROW(knn.train(data, false, ""), std::invalid_argument);  // no "neighbor" at all
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("3"));
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    const Value kept = knn.model_d.model;
    // The whole text must be an integer from 1 to the number of rows: "2.5" is not cut down to 2,
    // and "11" is one more than the 10 rows of two_gaussian(5).
    for (const char* text : {"abc", "2.5", "0", "-1", "11", ""}) {
        knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string(text));
        EXPECT_THROW(knn.train(data, false, ""), std::invalid_argument) << text;
        EXPECT_EQ(knn.model_d.model, kept) << text;
    }
    // 10 neighbours of 10 rows is fine.
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("10"));
    EXPECT_TRUE(knn.train(data, false, "").has_value());
}

TEST(LibraryAdapters, PredictingBeforeTrainingThrows) {
    const MLToolData probe = grid(3);
    for (const std::string key : {"NB", "KNN", "RNF", "SVM", "KMEANS", "MLP"}) {
        AlgBase* alg = ALGS.find(key);
        ASSERT_NE(alg, nullptr) << key;
        // Works on a clone so that the registered instance, which other tests find through ALGS
        // too, is not changed.
        const std::unique_ptr<AlgBase> fresh = alg->clone();
        // Sets an empty model explicitly, so the test does not depend on what the registered
        // instance held when it was cloned.
        fresh->model_d.model = Value::list();
        EXPECT_THROW(fresh->predict(probe, nullptr), std::runtime_error) << key;
        // A record of another algorithm, or a damaged one, is refused just as clearly.
        ModelRecord wrong{key, Value::map({{"model", Value(std::string("?"))}})};
        EXPECT_THROW(fresh->predict(probe, &wrong), std::runtime_error) << key;
    }
}

// Parameters under which every adapter trains quickly.
ParamSet quick(const std::string& key) {
    // Values are passed as text, the numeric ones too. One neighbour is enough for KNN to train
    // even on the two-row set used below.
    if (key == "NB") return params(key, {{"prior", std::string("ml")}});
    if (key == "KNN") return params(key, {{"neighbor", std::string("1")}});
    if (key == "RNF")
        return params(key, {{"estimator", std::string("3")},
                            {"max_depth", std::string("3")},
                            {"criterion", std::string("gini")},
                            {"random_state", std::string("1")}});
    if (key == "SVM")
        return params(
            key,
            {{"c", std::string("1")}, {"gamma", std::string("1")}, {"kernel", std::string("rbf")}});
    if (key == "KMEANS")
        return params(key, {{"n_cluster", std::string("2")},
                            {"random_state", std::string("1")},
                            {"n_init", std::string("2")},
                            {"max_iter", std::string("20")}});
    // Reached by "MLP", and by any key not handled above, which would get this parameter set under
    // its own name.
    return params(key, {{"hidden_size", std::string("4")},
                        {"activation", std::string("tanh")},
                        {"solver", std::string("adam")},
                        {"batch_size", std::string("auto")},
                        {"learning_rate", std::string("constant")},
                        {"learning_rate_init", std::string("0.01")},
                        {"shuffle", std::string("true")},
                        {"random_state", std::string("1")},
                        {"momentum", std::string("0.9")},
                        {"early_stopping", std::string("false")},
                        {"validation_fraction", std::string("0.1")},
                        {"max_iter", std::string("20")}});
}

// Runs every adapter over degenerate data: no spread at all, one class, one row per class and no
// rows. Which of these an algorithm can train on is left open, but failing must be orderly.
TEST(LibraryAdapters, EdgeCasesOfTheDataNeverCrash) {
    const std::vector<std::string> keys{"NB", "KNN", "RNF", "SVM", "KMEANS", "MLP"};
    // Many identical rows in two classes, and a data set of one class.
    MLToolData same =
        MLToolData::from_zarn({Eigen::MatrixXd::Ones(30, 2), Eigen::MatrixXd::Ones(30, 2)});
    MLToolData single = two_gaussian(10);
    for (Label& l : single.labels)
        l.emplace<std::int64_t>(4);
    MLToolData pair =
        MLToolData::from_zarn({Eigen::MatrixXd::Zero(1, 2), Eigen::MatrixXd::Ones(1, 2)});
    // No rows, but still the two columns of the training data. The next set also differs in width,
    // to show that the width does not matter when there is nothing to predict.
    const MLToolData empty = MLToolData::from_zarn({Eigen::MatrixXd(0, 2)});
    const MLToolData no_rows_other_width = MLToolData::from_zarn({Eigen::MatrixXd(0, 5)});
    for (const std::string& key : keys) {
        const std::unique_ptr<AlgBase> alg = ALGS.find(key)->clone();
        alg->params_d = quick(key);
        // Every outcome is a result or an exception with a message.
        for (const MLToolData* data : {&same, &single, &pair}) {
            try {
                const auto trained = alg->train(*data, false, "");
                // An empty result counts as an orderly refusal, and there is no new model to
                // predict with.
                if (!trained) continue;
                const auto got = alg->predict(*data, nullptr);
                ASSERT_TRUE(got.has_value()) << key;
                EXPECT_EQ(got->labels.size(), data->labels.size()) << key;
            } catch (const std::exception& e) {
                // Asks for a message longer than ten characters, so that an exception with empty
                // or one-word text does not pass.
                EXPECT_GT(std::string(e.what()).size(), 10u) << key;
            }
        }
        EXPECT_THROW(alg->train(empty, false, ""), std::invalid_argument) << key;
        // Trains the same instance that has just gone through the degenerate sets and the refused
        // empty one, so none of them may leave it unusable.
        ASSERT_TRUE(alg->train(two_gaussian(10), false, "").has_value()) << key;
        for (const MLToolData* data : {&empty, &no_rows_other_width}) {
            const auto got = alg->predict(*data, nullptr);
            ASSERT_TRUE(got.has_value()) << key;
            EXPECT_TRUE(got->labels.empty()) << key;
            EXPECT_EQ(got->posteriors.rows(), 0) << key;
        }
    }
    // Single-class data: the classifiers that can, predict that class with certainty.
    for (const std::string key : {"NB", "KNN", "MLP"}) {
        const std::unique_ptr<AlgBase> alg = ALGS.find(key)->clone();
        alg->params_d = quick(key);
        ASSERT_TRUE(alg->train(single, false, "").has_value()) << key;
        const auto got = alg->predict(grid(3), nullptr);
        // grid(3) has 9 points and a single class gives one column. The comparison is exact, so a
        // posterior merely close to 1 would fail.
        EXPECT_EQ(got->posteriors, Eigen::MatrixXd::Ones(9, 1)) << key;
    }
}

TEST(LibraryAdapters, ModelsCarryNoNameCheck) {
    // The given model is used as it is, whatever its name says.
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("1"));
    const MLToolData data = two_gaussian(10);
    ASSERT_TRUE(knn.train(data, false, "").has_value());
    ModelRecord renamed{"SOMETHING", knn.model_d.model};
    KNN other;
    // other has neither been trained nor given a neighbour count, so the record alone must supply
    // all that a prediction needs.
    EXPECT_TRUE(other.predict(data, &renamed).has_value());
}

TEST(KNN, RefusesAPredictionWithTheWrongFeatureCount) {
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("1"));
    ASSERT_TRUE(knn.train(two_gaussian(10), false, "").has_value());
    const MLToolData three = MLToolData::from_zarn({Eigen::MatrixXd::Zero(2, 3)});
    EXPECT_THROW(knn.predict(three, nullptr), std::invalid_argument);
    // The width is right this time and only one value is bad. A NaN compares false with every
    // number, so distances to such a point could not be ranked.
    MLToolData nan = grid(2);
    nan.data(0, 0) = std::nan("");
    EXPECT_THROW(knn.predict(nan, nullptr), std::invalid_argument);
}

TEST(KNN, MalformedModelsThrow) {
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("2"));
    ASSERT_TRUE(knn.train(two_gaussian(10), false, "").has_value());
    const Value good = knn.model_d.model;
    const MLToolData probe = grid(3);
    // Starts from a fresh copy of the good model on each call and replaces one entry, so every
    // record in the list has exactly one thing wrong with it.
    auto damaged = [&](const char* key, Value v) {
        ModelRecord m{"KNN", good};
        m.model.set(key, std::move(v));
        return m;
    };
    // The good model has 20 rows, 2 classes and 2 neighbours. Against that, a target of 7 matches
    // no class, 3 targets do not cover 20 rows, and the class lists are empty, out of ascending
    // order, or a mix of numbers and text.
    const std::vector<ModelRecord> bad = {
        damaged("n_neighbors", Value(std::int64_t{0})),
        damaged("n_neighbors", Value(std::string("2"))),
        damaged("targets", Value(Eigen::MatrixXd::Constant(1, 20, 7.0))),
        damaged("targets", Value(Eigen::MatrixXd::Zero(1, 3))),
        damaged("samples", Value(Eigen::MatrixXd::Zero(0, 2))),
        damaged("classes", Value::list()),
        damaged("classes", Value(Value::List{Value(std::int64_t{1}), Value(std::int64_t{0})})),
        damaged("classes", Value(Value::List{Value(std::int64_t{0}), Value(std::string("a"))})),
    };
    for (const ModelRecord& m : bad)
        EXPECT_THROW(knn.predict(probe, &m), std::runtime_error);
    // 21 neighbours is a well-formed value but more than the 20 stored rows. It is refused with
    // invalid_argument, the type train uses for the same mistake, not with the runtime_error of a
    // damaged model.
    ModelRecord big{"KNN", damaged("n_neighbors", Value(std::int64_t{21})).model};
    EXPECT_THROW(knn.predict(probe, &big), std::invalid_argument);
}

// --------------------------------------------------------------------------------------
// Quality and save/load through the facade

TEST(KNN, ReachesTheUsualTrainingErrorOnThePatterns) {
    KNN knn;
    knn.params_d.params.set(KNN_PRM_KEY_NEIGHB, std::string("5"));
    struct Case {
        const char* name;
        MLToolData data;
        double max_error;
    };
    // The limits are shares of wrong labels: 0.002 of the 2000 rows of two_gaussian(1000) allows 4
    // mistakes.
    const std::vector<Case> cases = {{"two gaussian", two_gaussian(1000), 0.002},
                                     {"four gaussian", four_gaussian(500), 0.002},
                                     {"toroidal", toroidal(500, 1000), 0.01},
                                     {"yin yang", yin_yang(800, 800), 0.02}};
    for (const Case& c : cases) {
        // One instance is retrained for each pattern, and the prediction uses the newest model. It
        // runs on the training rows, where a row can count itself among its five neighbours at
        // distance 0.
        const auto trained = knn.train(c.data, false, "");
        ASSERT_TRUE(trained.has_value()) << c.name;
        const auto got = knn.predict(c.data, nullptr);
        EXPECT_LE(error_rate(c.data, got->labels), c.max_error) << c.name;
        EXPECT_GT(trained->score, 0.97) << c.name;
        expect_rows_sum_to_one(got->posteriors);
    }
}

TEST(NB, ReachesTheBayesErrorOnGaussians) {
    NB nb;
    nb.params_d.params.set(NB_PRM_KEY_PRIOR, std::string("ml"));
    const MLToolData data = four_gaussian(500);
    const auto trained = nb.train(data, false, "");
    ASSERT_TRUE(trained.has_value());
    const auto got = nb.predict(data, nullptr);
    // NB returns class positions, so this comparison works only because the data keeps its
    // original labels and is not relabelled.
    EXPECT_LE(error_rate(data, got->labels), 0.003);
    expect_rows_sum_to_one(got->posteriors);
}

TEST(NBAndKNN, SaveThenLoadPredictsExactlyAsBefore) {
    // The probe is a grid rather than the training rows, so points away from the training data are
    // compared as well.
    const MLToolData probe = grid(25);
    expect_save_load_exact(params("NB", {{"prior", std::string("map")}}), four_gaussian(100),
                           two_gaussian(50), probe);
    expect_save_load_exact(params("KNN", {{"neighbor", std::string("7")}}), yin_yang(300, 300),
                           two_gaussian(50), probe);
}

}  // namespace
}  // namespace zarn
