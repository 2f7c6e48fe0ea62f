// k-means clustering and the multilayer perceptron.
#include <gtest/gtest.h>

#include <set>

#include "cancel_test_support.h"
#include "library_test_support.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_mlp.h"
#include "toolkit/tolv_ml_score.h"

namespace zarn {
namespace {

using namespace lib_test;
using namespace cancel_test;

// Every value is text, as the algorithm converts its parameters itself; that lets a test pass
// something like "two" or "1e3". The arguments run k, seed, attempts, iterations, so changing the
// iterations means spelling out the three before it.
ParamBlock kmeans(const std::string& k = "2", const std::string& seed = "27",
                  const std::string& n_init = "5", const std::string& max_iter = "100") {
    return {{KMEANS_PRM_KEY_NCLUSTER, k},
            {KMEANS_PRM_KEY_RANDOM, seed},
            {KMEANS_PRM_KEY_NINIT, n_init},
            {KMEANS_PRM_KEY_MITER, max_iter}};
}

// Only four of the twelve entries are arguments; the others are fixed at values every solver
// accepts, with early stopping off. Tests that need another entry changed wrap the block in
// with().
ParamBlock mlp(const std::string& solver = "adam", const std::string& activation = "relu",
               const std::string& hidden = "20", const std::string& max_iter = "200") {
    return {{MLP_PRM_KEY_HSIZE, hidden},
            {MLP_PRM_KEY_ACT, activation},
            {MLP_PRM_KEY_SOLVER, solver},
            {MLP_PRM_KEY_BSIZE, std::string("auto")},
            {MLP_PRM_KEY_LR, std::string("constant")},
            {MLP_PRM_KEY_LRINIT, std::string("0.01")},
            {MLP_PRM_KEY_SHUFFLE, std::string("true")},
            {MLP_PRM_KEY_RANDOM, std::string("27")},
            {MLP_PRM_KEY_MOMENTUM, std::string("0.9")},
            {MLP_PRM_KEY_STOP, std::string("false")},
            {MLP_PRM_KEY_VAL, std::string("0.1")},
            {MLP_PRM_KEY_MITER, max_iter}};
}

// The block is taken by value, so the caller's copy stays as it was and calls can be nested to
// change several keys, as in with(with(mlp(), key1, a), key2, b).
ParamBlock with(ParamBlock p, const char* key, const std::string& value) {
    p.set(key, value);
    return p;
}

// --------------------------------------------------------------------------------------
// KMEANS

TEST(KMEANS, LabelsAreClusterIndicesAndPosteriorsNormalisedDistances) {
    const MLToolData data = two_gaussian(100);
    KMEANS km;
    km.params_d.params = kmeans();
    const auto trained = km.train(data, false, "");
    ASSERT_TRUE(trained.has_value());
    // A reference into the model held by km, not a copy: training km again before the loop below
    // has finished would pull the centers from under it.
    const Eigen::MatrixXd& centers = km.model_d.model.at("centers").as_matrix();
    ASSERT_EQ(centers.rows(), 2);

    // Grid points instead of the training rows, so the distances are also checked at places
    // between and away from the clusters.
    const MLToolData probe = grid(11);
    const auto got = km.predict(probe, nullptr);
    ASSERT_TRUE(got.has_value());
    expect_rows_sum_to_one(got->posteriors);
    for (Eigen::Index r = 0; r < probe.data.rows(); ++r) {
        const double d0 = (probe.data.row(r) - centers.row(0)).norm();
        const double d1 = (probe.data.row(r) - centers.row(1)).norm();
        // A posterior here is a share of the summed distances, so small means near: with d0 = 1
        // and d1 = 3 the row is 0.25, 0.75 and the label is 0. Equal distances give label 0, since
        // d1 < d0 is then false.
        EXPECT_NEAR(got->posteriors(r, 0), d0 / (d0 + d1), 1e-12);
        // the smallest entry marks the assigned cluster
        EXPECT_TRUE(labels_equal(got->labels[static_cast<std::size_t>(r)],
                                 Label{std::int64_t{d1 < d0 ? 1 : 0}}));
    }

    // The clusters split the classes perfectly, in one order or the other: the error rate
    // is 0 or 1, never in between.
    const auto own = km.predict(data, nullptr);
    // The cluster numbers know nothing of the class labels, so cluster 0 may be class 1. A perfect
    // split with swapped numbers then counts every row as wrong, which gives 1.
    const double err = error_rate(data, own->labels);
    EXPECT_TRUE(err == 0.0 || err == 1.0) << err;
    // The score is the silhouette of the training assignment.
    std::vector<int> assigned;
    // The silhouette takes plain int cluster numbers, while a Label is a variant; std::get throws
    // if a label holds anything but the 64-bit integer.
    for (const Label& l : own->labels)
        assigned.push_back(static_cast<int>(std::get<std::int64_t>(l)));
    // The score is recomputed from the labels that predict gives to the training rows, so this
    // also requires training and prediction to assign each row to the same cluster.
    EXPECT_NEAR(trained->score, silhouette_score(data.data, assigned), 1e-12);
}

TEST(KMEANS, MoreClustersThanClassesGivesIndicesBeyondTheClasses) {
    const MLToolData data = two_gaussian(60);
    KMEANS km;
    km.params_d.params = kmeans("5");
    ASSERT_TRUE(km.train(data, false, "").has_value());
    const auto got = km.predict(data, nullptr);
    // The set drops duplicates and keeps its values sorted, so its size is the number of clusters
    // in use and its last element the highest index: with k = 5 that is 4, although the data has
    // two classes.
    std::set<std::int64_t> seen;
    for (const Label& l : got->labels)
        seen.insert(std::get<std::int64_t>(l));
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(*seen.rbegin(), 4);
    EXPECT_EQ(got->posteriors.cols(), 5);
}

// A silhouette compares a point's own cluster with the nearest other one, so it needs at least 2
// clusters and fewer clusters than rows. two_gaussian(10) has 20 rows: k = 1 leaves no other
// cluster, and k = 20 leaves every point alone in its own.
TEST(KMEANS, FailsWhereTheSilhouetteCannotBeFormed) {
    const MLToolData data = two_gaussian(10);
    KMEANS km;
    km.params_d.params = kmeans("2");
    ASSERT_TRUE(km.train(data, false, "").has_value());
    const Value kept = km.model_d.model;
    for (const char* k : {"1", "20"}) {
        km.params_d.params = kmeans(k);
        EXPECT_THROW(km.train(data, false, ""), std::invalid_argument) << k;
        // The clusters can be found for these k and only the score fails, so the new model must
        // not replace the old one before the score is known.
        EXPECT_EQ(km.model_d.model, kept) << k;
    }
    km.params_d.params = kmeans("21");  // more clusters than rows
    EXPECT_THROW(km.train(data, false, ""), std::invalid_argument);
}

TEST(KMEANS, ConvertsItsParameters) {
    const MLToolData data = two_gaussian(10);
    KMEANS km;
    // Each block breaks one thing: a count that is no number, a count of 0, a seed that is no
    // number, 0 attempts, negative iterations. "1e3" is refused although it equals 1000, as a
    // whole number has to be written in digits. The last block has no keys at all.
    for (const ParamBlock& p :
         {kmeans("two"), kmeans("0"), kmeans("2", "none"), kmeans("2", "1", "0"),
          kmeans("2", "1", "3", "-4"), kmeans("2", "1", "3", "1e3"), ParamBlock{}}) {
        km.params_d.params = p;
        EXPECT_THROW(km.train(data, false, ""), std::invalid_argument);
    }
}

// With a single attempt the result depends on the one seeded start. Several attempts could settle
// on the same best clusters whatever the seed, and equal models would then say little about it.
TEST(KMEANS, SeedMakesTheClustersReproducibleAndLabelsAreWritten) {
    const MLToolData data = four_gaussian(80);
    KMEANS a, b;
    a.params_d.params = kmeans("4", "3", "1");
    b.params_d.params = kmeans("4", "3", "1");
    const test::TempDir dir("zarn_library");
    const std::string fname = dir.path("kmeans_labels.csv");
    ASSERT_TRUE(a.train(data, true, fname).has_value());
    ASSERT_TRUE(b.train(data, false, "").has_value());
    // Only a wrote a label file, so equal models also show that writing it leaves the training
    // unchanged.
    EXPECT_EQ(a.model_d.model, b.model_d.model);
    const auto got = a.predict(data, nullptr);
    const auto rows = read_csv(fname);
    ASSERT_EQ(rows.size(), data.labels.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The file holds the cluster indices, not the class labels that came with the data, and
        // keeps the rows in the order of the data.
        EXPECT_EQ(rows[i].label, label_text(got->labels[i]));
        EXPECT_DOUBLE_EQ(rows[i].values[0], data.data(static_cast<Eigen::Index>(i), 0));
    }
}

// A cancel is heard between attempts (the progress counts them); the clusters found before
// stay.
TEST(KMEANS, ACancelEndsTheTrainingBetweenAttemptsAndKeepsThePreviousModel) {
    KMEANS km;
    km.params_d.params = kmeans("2");
    ASSERT_TRUE(km.train(two_gaussian(50), false, "").has_value());
    const Value before = km.model_d.model;
    const MLToolData data = yin_yang(10000, 10000);
    // Far more attempts than the test waits for: only a cancel ends it soon.
    km.params_d.params = kmeans("20", "27", "5000", "300");
    // The returned progress must stay below the 5000 attempts asked for; reaching 5000 would mean
    // that the training ran to its end and the cancel had no effect.
    const std::size_t attempts =
        expect_cancelled_after_progress([&] { (void)km.train(data, false, ""); }, 5000);
    EXPECT_LT(attempts, 5000u);
    EXPECT_EQ(km.model_d.model, before);
    expect_cancelled_before_start([&] { (void)km.train(data, false, ""); });
    EXPECT_EQ(km.model_d.model, before);
}

// Of more than SILHOUETTE_EXACT_ROWS rows the score is that of the sample (which the test of
// sampled_silhouette_score checks against an independent silhouette).
TEST(KMEANS, ManyRowsAreScoredOnASample) {
    // 10100 points per class make 20200 rows, which is enough for the sampled score; the single
    // attempt keeps the clustering itself short.
    const MLToolData data = two_gaussian(10100);
    KMEANS km;
    km.params_d.params = kmeans("2", "27", "1");
    const auto trained = km.train(data, false, "");
    ASSERT_TRUE(trained.has_value());
    const auto own = km.predict(data, nullptr);
    std::vector<int> assigned;
    for (const Label& l : own->labels)
        assigned.push_back(static_cast<int>(std::get<std::int64_t>(l)));
    // The sample is drawn again here, apart from the one in training. The scores can only agree
    // this closely if the choice of rows is repeatable for the same assignment.
    const SampledScore expected = sampled_silhouette_score(data.data, assigned);
    EXPECT_TRUE(silhouette_sampled(assigned.size()));
    EXPECT_EQ(expected.rows, silhouette_sample(assigned).size());
    EXPECT_LT(expected.rows, assigned.size());
    EXPECT_DOUBLE_EQ(trained->score, expected.score);
    // The limit itself still gets the exact score; sampling starts one row above it.
    EXPECT_FALSE(silhouette_sampled(SILHOUETTE_EXACT_ROWS));
}

// 600,000 points: a cancel asked for once the clusters are found ends the training before
// its score is done (the exact score took minutes and heard no cancel). The time this takes
// is measured in bench_library_classifiers.
TEST(KMEANS, ACancelIsHeardWhileScoringManyPoints) {
    const MLToolData data = two_gaussian(300000);
    KMEANS km;
    // One attempt of at most 20 iterations brings the training to its scoring soon, and makes a
    // progress of 1 mean that the clustering is over.
    km.params_d.params = kmeans("2", "27", "1", "20");
    RunControl control;
    // Written by this thread and read by the watcher, hence atomic.
    std::atomic<bool> finished{false};
    // Once the one attempt is done, or the score has begun: whichever the watcher sees.
    std::thread watcher([&] {
        // The loop also ends on finished, so the watcher cannot spin forever if the training stops
        // before it has reported progress.
        while (!finished.load() && control.progress().first == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        control.request_cancel();
    });
    bool cancelled = false;
    {
        // train() takes no control argument; the scope is what connects this one to the training,
        // and it ends with the block.
        const RunControlScope scope(&control);
        try {
            (void)km.train(data, false, "");
        } catch (const Cancelled&) {
            // Caught here so that the lines below still run: a std::thread destroyed before it is
            // joined ends the whole program.
            cancelled = true;
        }
    }
    // Has to come before the join, which would otherwise wait for a watcher that may still be
    // polling.
    finished = true;
    watcher.join();
    EXPECT_TRUE(cancelled);
    // km was never trained before, so an empty model shows that clusters found before the cancel
    // are not stored without their score.
    EXPECT_TRUE(km.model_d.model.is_empty());
}

// --------------------------------------------------------------------------------------
// MLP

TEST(MLP, ConvertsEveryParameterAndRefusesUnknownKeywords) {
    const MLToolData data = two_gaussian(10);
    struct Case {
        const char* key;
        const char* value;
    };
    // The list marks the edges of the ranges: a momentum of 1.5 is too large, and a validation
    // share of 1 or below 0 is refused even though mlp() has early stopping off. A boolean may be
    // "1", but not "2".
    const std::vector<Case> bad = {
        {MLP_PRM_KEY_HSIZE, "ten"},     {MLP_PRM_KEY_HSIZE, "0"},     {MLP_PRM_KEY_ACT, "softplus"},
        {MLP_PRM_KEY_SOLVER, "newton"}, {MLP_PRM_KEY_BSIZE, "big"},   {MLP_PRM_KEY_BSIZE, "0"},
        {MLP_PRM_KEY_LR, "optimal"},    {MLP_PRM_KEY_LRINIT, "fast"}, {MLP_PRM_KEY_LRINIT, "0"},
        {MLP_PRM_KEY_SHUFFLE, "maybe"}, {MLP_PRM_KEY_RANDOM, "none"}, {MLP_PRM_KEY_MOMENTUM, "1.5"},
        {MLP_PRM_KEY_STOP, "2"},        {MLP_PRM_KEY_VAL, "1"},       {MLP_PRM_KEY_VAL, "-0.1"},
        {MLP_PRM_KEY_MITER, "0"},       {MLP_PRM_KEY_MITER, "lots"},
    };
    MLP net;
    for (const Case& c : bad) {
        // Each case starts from a fresh valid block, so the entry named in the message is the only
        // bad one.
        net.params_d.params = with(mlp(), c.key, c.value);
        EXPECT_THROW(net.train(data, false, ""), std::invalid_argument)
            << c.key << " = " << c.value;
        EXPECT_TRUE(net.model_d.model.is_empty());
    }
    // A missing key reads as empty and fails its conversion.
    ParamBlock missing = mlp();
    missing.erase(MLP_PRM_KEY_MOMENTUM);
    net.params_d.params = missing;
    EXPECT_THROW(net.train(data, false, ""), std::invalid_argument);
    // Spellings of the booleans, and a batch size larger than the data (clipped).
    for (const char* yes : {"True", "false", "1", "no", "ON"}) {
        net.params_d.params =
            with(with(mlp("sgd"), MLP_PRM_KEY_SHUFFLE, yes), MLP_PRM_KEY_BSIZE, "500");
        EXPECT_TRUE(net.train(data, false, "").has_value()) << yes;
    }
}

TEST(MLP, EverySolverAndActivationLearnsTheTwoGaussians) {
    const MLToolData data = two_gaussian(100);
    struct Case {
        ParamBlock params;
        const char* what;
    };
    // The learning-rate schedules are varied with sgd only, and the case with early stopping holds
    // back 0.2 of the rows.
    const std::vector<Case> cases = {
        {mlp("adam", "relu"), "adam relu"},
        {mlp("adam", "tanh"), "adam tanh"},
        {mlp("adam", "logistic"), "adam logistic"},
        {mlp("adam", "identity"), "adam identity"},
        {mlp("lbfgs", "relu"), "lbfgs relu"},
        {mlp("lbfgs", "tanh"), "lbfgs tanh"},
        {mlp("sgd", "relu"), "sgd constant"},
        {with(mlp("sgd", "tanh"), MLP_PRM_KEY_LR, "invscaling"), "sgd invscaling"},
        {with(mlp("sgd", "relu"), MLP_PRM_KEY_LR, "adaptive"), "sgd adaptive"},
        {with(with(mlp("adam"), MLP_PRM_KEY_STOP, "true"), MLP_PRM_KEY_VAL, "0.2"),
         "early stopping"},
        {with(mlp("sgd"), MLP_PRM_KEY_BSIZE, "16"), "batch 16"},
    };
    const MLToolData probe = grid(7);
    for (const Case& c : cases) {
        MLP net;
        net.params_d.params = c.params;
        const auto trained = net.train(data, false, "");
        ASSERT_TRUE(trained.has_value()) << c.what;
        EXPECT_GT(trained->score, 0.99) << c.what;
        const auto got = net.predict(probe, nullptr);
        ASSERT_TRUE(got.has_value());
        expect_rows_sum_to_one(got->posteriors);
    }
}

TEST(MLP, ReachesTheUsualTrainingErrorOnThePatterns) {
    struct Case {
        const char* name;
        MLToolData data;
        double max_error;
    };
    const std::vector<Case> cases = {{"four gaussian", four_gaussian(200), 0.005},
                                     {"toroidal", toroidal(300, 600), 0.01},
                                     {"yin yang", yin_yang(400, 400), 0.03}};
    // One network serves all patterns: each training replaces the model, and predict with nullptr
    // uses the latest one.
    MLP net;
    net.params_d.params = mlp("lbfgs", "tanh", "30", "500");
    for (const Case& c : cases) {
        ASSERT_TRUE(net.train(c.data, false, "").has_value()) << c.name;
        const auto got = net.predict(c.data, nullptr);
        EXPECT_LE(error_rate(c.data, got->labels), c.max_error) << c.name;
    }
}

TEST(MLP, SeedMakesTrainingReproducibleAndLabelsKeepTheirValues) {
    MLToolData data = two_gaussian(40);
    // The first class gets the larger value, so labels written as positions (0, 1) or in sorted
    // order (5 before 9) would both show up in the file.
    relabel(data, Label{std::int64_t{9}}, Label{std::int64_t{5}});
    MLP a, b;
    a.params_d.params = mlp("sgd", "tanh", "8", "30");
    b.params_d.params = a.params_d.params;
    const test::TempDir dir("zarn_library");
    const std::string fname = dir.path("mlp_labels.csv");
    ASSERT_TRUE(a.train(data, true, fname).has_value());
    ASSERT_TRUE(b.train(data, false, "").has_value());
    EXPECT_EQ(a.model_d.model, b.model_d.model);
    b.params_d.params = with(a.params_d.params, MLP_PRM_KEY_RANDOM, "28");
    ASSERT_TRUE(b.train(data, false, "").has_value());
    // Only the seed differs, 28 against 27, so this shows that the seed really reaches the
    // training.
    EXPECT_NE(a.model_d.model, b.model_d.model);
    const auto rows = read_csv(fname);
    ASSERT_EQ(rows.size(), 80u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].label, i < 40 ? "9" : "5");
}

// Of the 20 rows a share of 0 holds back none to validate on, while 0.99 is 19.8 rows and leaves
// next to nothing to train on. The share of 0 passes with lbfgs below, so it is early stopping
// that refuses it and not the conversion.
TEST(MLP, EarlyStoppingNeedsRowsOnBothSides) {
    const MLToolData data = two_gaussian(10);
    MLP net;
    net.params_d.params = with(with(mlp(), MLP_PRM_KEY_STOP, "true"), MLP_PRM_KEY_VAL, "0");
    EXPECT_THROW(net.train(data, false, ""), std::invalid_argument);
    net.params_d.params = with(with(mlp(), MLP_PRM_KEY_STOP, "true"), MLP_PRM_KEY_VAL, "0.99");
    EXPECT_THROW(net.train(data, false, ""), std::invalid_argument);
    // lbfgs trains on all rows and ignores early stopping.
    net.params_d.params = with(with(mlp("lbfgs"), MLP_PRM_KEY_STOP, "true"), MLP_PRM_KEY_VAL, "0");
    EXPECT_TRUE(net.train(data, false, "").has_value());
}

TEST(MLP, DivergenceIsAnErrorNeverANonFiniteModel) {
    // Huge inputs and a large step: each run either fails with an error or leaves a
    // network whose weights and posteriors are finite.
    for (const double scale : {1e100, 1e150, 1e200}) {
        MLToolData data = two_gaussian(20);
        // Squares of values around 1e200 exceed the largest double, about 1.8e308, while those
        // around 1e100 still fit; the scales thus reach from large to overflowing.
        data.data *= scale;
        for (const char* solver : {"sgd", "adam", "lbfgs"}) {
            MLP net;
            // The identity activation does not bound the outputs of the hidden layer, so the size
            // of the inputs passes straight on.
            net.params_d.params = with(mlp(solver, "identity"), MLP_PRM_KEY_LRINIT, "1");
            try {
                ASSERT_TRUE(net.train(data, false, "").has_value());
            } catch (const std::runtime_error&) {
                // The network is new for each run, so an empty model means that the failed
                // training stored nothing.
                EXPECT_TRUE(net.model_d.model.is_empty());
                continue;
            }
            for (const Value& w : net.model_d.model.at("coefs").as_list())
                EXPECT_TRUE(w.as_matrix().allFinite()) << solver << " " << scale;
            EXPECT_TRUE(net.predict(data, nullptr)->posteriors.allFinite())
                << solver << " " << scale;
        }
    }
}

TEST(MLP, MalformedModelsThrow) {
    MLP net;
    net.params_d.params = mlp("adam", "relu", "6", "5");
    ASSERT_TRUE(net.train(four_gaussian(10), false, "").has_value());
    const Value good = net.model_d.model;
    const MLToolData probe = grid(3);
    // Puts one changed entry into a copy of the good model, so each record below is wrong in that
    // entry alone.
    auto damaged = [&](const char* key, Value v) {
        ModelRecord m{"MLP", good};
        m.model.set(key, std::move(v));
        return m;
    };
    const Value w1 = good.at("coefs").as_list()[0];
    // With 2 inputs, 6 hidden neurons and 4 classes the weights are 2x6 and 6x4. In turn: an
    // unknown activation, a missing output layer, an output layer with 3 columns, 5 intercepts
    // instead of 6, weights of the right shape that are infinite, and classes given as one string.
    const std::vector<ModelRecord> bad = {
        damaged("activation", Value(std::string("softmax"))),
        damaged("coefs", Value(Value::List{w1})),
        damaged("coefs", Value(Value::List{w1, Value(Eigen::MatrixXd::Zero(6, 3))})),
        damaged("intercepts", Value(Value::List{Value(Eigen::MatrixXd::Zero(1, 5)),
                                                good.at("intercepts").as_list()[1]})),
        damaged("coefs", Value(Value::List{Value(Eigen::MatrixXd::Constant(2, 6, INFINITY)),
                                           good.at("coefs").as_list()[1]})),
        damaged("classes", Value(std::string("0, 1, 2, 3"))),
    };
    for (const ModelRecord& m : bad)
        EXPECT_THROW(net.predict(probe, &m), std::runtime_error);
}

// Every solver hears a cancel between epochs (L-BFGS: iterations), which the progress
// counts; the network trained before stays.
TEST(MLP, ACancelEndsTheTrainingBetweenEpochsAndKeepsThePreviousModel) {
    const MLToolData data = yin_yang(1000, 1000);
    MLP net;
    net.params_d.params = mlp("adam", "relu", "8", "5");
    ASSERT_TRUE(net.train(data, false, "").has_value());
    const Value before = net.model_d.model;
    for (const char* solver : {"adam", "sgd", "lbfgs"}) {
        // 200 neurons and 5000 epochs make a run far longer than the small one above, so that the
        // cancel arrives while it is still going.
        net.params_d.params = mlp(solver, "relu", "200", "5000");
        const std::size_t epochs =
            expect_cancelled_after_progress([&] { (void)net.train(data, false, ""); }, 5000);
        EXPECT_LT(epochs, 5000u) << solver;
        EXPECT_EQ(net.model_d.model, before) << solver;
        expect_cancelled_before_start([&] { (void)net.train(data, false, ""); });
        EXPECT_EQ(net.model_d.model, before) << solver;
    }
}

TEST(KMEANSAndMLP, SaveThenLoadPredictsExactlyAsBefore) {
    // The probe points come from a grid and not from the training sets, so the predictions have to
    // agree away from the trained data too.
    const MLToolData probe = grid(30);
    expect_save_load_exact(params("KMEANS", kmeans("4")), four_gaussian(50), two_gaussian(30),
                           probe);
    expect_save_load_exact(params("MLP", mlp("adam", "tanh", "16", "50")), yin_yang(200, 200),
                           two_gaussian(30), probe);
}

}  // namespace
}  // namespace zarn
