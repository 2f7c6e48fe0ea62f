// Recording a training for its replay: the snapshots are the training itself (each equals a
// training stopped at that step, the last one the final model), and a training without a
// recorder is the training it was before.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "library_test_support.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_mlp.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_forest.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {
namespace {

using namespace lib_test;

// Trains alg on data with a recorder installed; gives the history.
TrainingHistory recorded(AlgBase& alg, const MLToolData& data) {
    TrainingRecorder recorder;
    const TrainingRecorderScope scope(&recorder);
    EXPECT_TRUE(alg.train(data, false, ""));
    return recorder.take();
}

// The same predictions, bit for bit: labels and posteriors.
void expect_same_predictions(AlgBase& alg, const ModelRecord& a, const ModelRecord& b,
                             const MLToolData& probe, const std::string& what) {
    const auto pa = alg.predict(probe, &a);
    const auto pb = alg.predict(probe, &b);
    ASSERT_TRUE(pa && pb) << what;
    EXPECT_EQ(pa->posteriors, pb->posteriors) << what;
    EXPECT_EQ(pa->labels, pb->labels) << what;
}

std::vector<std::size_t> steps_of(const TrainingHistory& h) {
    std::vector<std::size_t> out;
    for (const auto& s : h.snapshots)
        out.push_back(s.step);
    return out;
}

// Every algorithm's history ends with its final model, which is the model of a training
// without a recorder (recording changes nothing), and names each step.
void expect_ends_with_the_final_model(const TrainingHistory& h, AlgBase& with_recorder,
                                      AlgBase& without, const MLToolData& data) {
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.snapshots.back().step, h.last);
    EXPECT_EQ(h.snapshots.back().model, with_recorder.model_d);
    ASSERT_TRUE(without.train(data, false, ""));
    EXPECT_EQ(without.model_d, with_recorder.model_d);
    expect_same_predictions(with_recorder, h.snapshots.back().model, without.model_d, grid(15),
                            "final");
    EXPECT_TRUE(std::is_sorted(h.snapshots.begin(), h.snapshots.end(),
                               [](const auto& a, const auto& b) { return a.step < b.step; }));
}

// --------------------------------------------------------------------------------------
// The recorder

TEST(TrainingRecorder, SpacingsGiveTheirSteps) {
    using V = std::vector<std::size_t>;
    EXPECT_EQ(spaced_steps(SnapshotSpacing::Logarithmic, 200),
              (V{1, 2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 91, 128, 181}));
    EXPECT_EQ(spaced_steps(SnapshotSpacing::Fibonacci, 100),
              (V{1, 2, 3, 5, 8, 13, 21, 34, 55, 89}));
    EXPECT_EQ(spaced_steps(SnapshotSpacing::Every, 4), (V{1, 2, 3, 4}));
    EXPECT_EQ(spaced_steps(SnapshotSpacing::Fibonacci, 0), V{});
    // A bound far beyond sqrt 2 spacing's reach still gives at most 60 snapshots in all.
    const V wide = spaced_steps(SnapshotSpacing::Logarithmic, std::size_t{1} << 40);
    EXPECT_LE(wide.size() + 1, MAX_LOGARITHMIC_SNAPSHOTS);
    EXPECT_GT(wide.back(), std::size_t{1} << 38);
    EXPECT_TRUE(std::is_sorted(wide.begin(), wide.end()));
    EXPECT_EQ(std::adjacent_find(wide.begin(), wide.end()), wide.end());
}

TEST(TrainingRecorder, RecordsInStepOrderAndFinishesWithTheLastStep) {
    TrainingRecorder r;
    EXPECT_FALSE(r.wants(1));  // nothing is wanted before the algorithm says what a step is
    r.begin("epoch", "loss", SnapshotSpacing::Logarithmic, 200);
    EXPECT_TRUE(r.wants(1));
    EXPECT_TRUE(r.wants(6));
    EXPECT_FALSE(r.wants(5));
    EXPECT_FALSE(r.wants(0));
    for (const std::size_t s : {1, 2, 3, 4, 6})
        r.record({s, {"X", Value(static_cast<std::int64_t>(s))}, 0.5});
    EXPECT_THROW(r.record({5, {"X", Value()}, {}}), std::logic_error);
    // Training stopped at epoch 4 (as with early stopping of a best model): later ones go.
    r.finish({4, {"X", Value("final")}, 0.25});
    const TrainingHistory h = r.take();
    EXPECT_EQ(steps_of(h), (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(h.snapshots.back().model.model, Value("final"));
    EXPECT_EQ(h.last, 4u);
    EXPECT_EQ(h.spacing, SnapshotSpacing::Logarithmic);
    EXPECT_EQ(h.step_name(2), "epoch 3 of 4");
    EXPECT_THROW((void)h.step_name(4), std::out_of_range);
    EXPECT_FALSE(r.started());
    EXPECT_TRUE(r.take().empty());

    // Scopes nest and restore.
    TrainingRecorder outer, inner;
    {
        const TrainingRecorderScope a(&outer);
        {
            const TrainingRecorderScope b(&inner);
            EXPECT_EQ(current_training_recorder(), &inner);
        }
        EXPECT_EQ(current_training_recorder(), &outer);
    }
    EXPECT_EQ(current_training_recorder(), nullptr);
}

// --------------------------------------------------------------------------------------
// MLP

ParamBlock mlp(const std::string& solver, const std::string& max_iter,
               const std::string& early_stopping = "false") {
    return {{MLP_PRM_KEY_HSIZE, "8"},      {MLP_PRM_KEY_ACT, "relu"},
            {MLP_PRM_KEY_SOLVER, solver},  {MLP_PRM_KEY_BSIZE, "auto"},
            {MLP_PRM_KEY_LR, "constant"},  {MLP_PRM_KEY_LRINIT, "0.01"},
            {MLP_PRM_KEY_SHUFFLE, "true"}, {MLP_PRM_KEY_RANDOM, "27"},
            {MLP_PRM_KEY_MOMENTUM, "0.9"}, {MLP_PRM_KEY_STOP, early_stopping},
            {MLP_PRM_KEY_VAL, "0.2"},      {MLP_PRM_KEY_MITER, max_iter}};
}

ParamBlock with_max_iter(ParamBlock p, std::size_t steps) {
    p.set(MLP_PRM_KEY_MITER, std::to_string(steps));
    return p;
}

// The snapshot at epoch e is the network a training of max_iter = e gives with the same
// random_state: the default solver (Adam), and also the others, whose steps differ (L-BFGS
// iterations, the best weights so far under early stopping).
TEST(TrainingReplay, TheMlpSnapshotAtEpochEIsATrainingOfEEpochs) {
    const MLToolData data = yin_yang(60, 60);
    struct Case {
        const char* solver;
        const char* early_stopping;
        const char* unit;
    };
    for (const Case c : {Case{"adam", "false", "epoch"}, Case{"sgd", "true", "epoch"},
                         Case{"lbfgs", "false", "iteration"}}) {
        SCOPED_TRACE(c.solver);
        MLP alg;
        alg.params_d.params = mlp(c.solver, "40", c.early_stopping);
        const TrainingHistory h = recorded(alg, data);
        EXPECT_EQ(h.unit, c.unit);
        EXPECT_EQ(h.measure_name, "loss");
        MLP plain;
        plain.params_d.params = alg.params_d.params;
        expect_ends_with_the_final_model(h, alg, plain, data);
        ASSERT_GE(h.snapshots.size(), 5u);
        EXPECT_LE(h.last, 40u);
        for (const auto& s : h.snapshots) {
            ASSERT_TRUE(s.measure);
            EXPECT_GT(*s.measure, 0.0);
            MLP stopped;
            stopped.params_d.params = with_max_iter(alg.params_d.params, s.step);
            ASSERT_TRUE(stopped.train(data, false, ""));
            EXPECT_EQ(s.model, stopped.model_d) << "step " << s.step;
            expect_same_predictions(alg, s.model, stopped.model_d, grid(9),
                                    "step " + std::to_string(s.step));
        }
        // Logarithmic spacing, then the last step.
        std::vector<std::size_t> expected;
        for (const std::size_t s : spaced_steps(SnapshotSpacing::Logarithmic, 40))
            if (s < h.last) expected.push_back(s);
        expected.push_back(h.last);
        EXPECT_EQ(steps_of(h), expected);
    }
}

// --------------------------------------------------------------------------------------
// RNF

ParamBlock forest(const std::string& trees) {
    return {{RNF_PRM_KEY_ESTIMATOR, trees},
            {RNF_PRM_KEY_MAXDEPTH, "6"},
            {RNF_PRM_KEY_CRITERION, "gini"},
            {RNF_PRM_KEY_RANDOM, "27"}};
}

// The snapshot after t trees votes as a forest of t trees with the same random_state.
TEST(TrainingReplay, TheForestSnapshotAfterTTreesIsTheForestOfTTrees) {
    const MLToolData data = toroidal(80, 60);
    RNF alg;
    alg.params_d.params = forest("20");
    const TrainingHistory h = recorded(alg, data);
    EXPECT_EQ(h.unit, "trees");
    EXPECT_EQ(h.measure_name, "");
    EXPECT_EQ(steps_of(h), (std::vector<std::size_t>{1, 2, 3, 5, 8, 13, 20}));
    EXPECT_EQ(h.step_name(3), "trees 5 of 20");
    RNF plain;
    plain.params_d.params = alg.params_d.params;
    expect_ends_with_the_final_model(h, alg, plain, data);
    for (const auto& s : h.snapshots) {
        EXPECT_FALSE(s.measure);
        RNF cut;
        cut.params_d.params = forest(std::to_string(s.step));
        ASSERT_TRUE(cut.train(data, false, ""));
        expect_same_predictions(alg, s.model, cut.model_d, grid(21),
                                "trees " + std::to_string(s.step));
    }
    // Snapshots differ where the forest grows: the first tree alone votes all or nothing.
    const auto one = alg.predict(grid(21), &h.snapshots.front().model);
    ASSERT_TRUE(one);
    EXPECT_TRUE((one->posteriors.array() == 0.0 || one->posteriors.array() == 1.0).all());
}

// Predicting snapshots together is predicting each alone, bit for bit: the forest's one
// walk of each tree for all of them (also on two threads, on a grid that large), any mix of
// forests that are not each other's first trees, and the model-by-model road of the others.
TEST(TrainingReplay, SnapshotsPredictedTogetherAreEachPredictedAlone) {
    const MLToolData data = toroidal(80, 60);
    const MLToolData probe = grid(120);  // 14,400 rows x 20 trees: two threads walk them
    const auto expect_each_alone = [&](AlgBase& alg, const std::vector<const ModelRecord*>& models,
                                       const std::string& what) {
        const std::vector<PredictResult> together = predict_snapshots(alg, probe, models);
        ASSERT_EQ(together.size(), models.size()) << what;
        for (std::size_t i = 0; i < models.size(); ++i) {
            const auto alone = alg.predict(probe, models[i]);
            ASSERT_TRUE(alone) << what;
            EXPECT_EQ(together[i].posteriors, alone->posteriors) << what << ", model " << i;
            EXPECT_EQ(together[i].labels, alone->labels) << what << ", model " << i;
        }
    };

    RNF rnf;
    rnf.params_d.params = forest("20");
    const TrainingHistory h = recorded(rnf, data);
    EXPECT_TRUE(predicts_snapshots_together(rnf));
    // Out of order, one twice, and the instance's own model (nullptr).
    std::vector<const ModelRecord*> cut{&h.snapshots[3].model, nullptr, &h.snapshots[0].model,
                                        &h.snapshots[3].model, &h.snapshots[5].model};
    expect_each_alone(rnf, cut, "first trees");
    RNF other;
    other.params_d.params = forest("8");
    other.params_d.params.set(RNF_PRM_KEY_RANDOM, "28");
    ASSERT_TRUE(other.train(data, false, ""));
    cut.push_back(&other.model_d);  // not the first trees of the widest
    expect_each_alone(rnf, cut, "a mix");
    EXPECT_TRUE(predict_snapshots(rnf, probe, {}).empty());
    // What predict refuses, predicting together refuses too.
    const ModelRecord foreign{"MLP", Value::map()};
    EXPECT_ANY_THROW(rnf.predict(probe, &foreign));
    EXPECT_ANY_THROW(predict_snapshots(rnf, probe, {&h.snapshots[0].model, &foreign}));
    EXPECT_THROW(forest::prefix_vote_fractions(forest::Forest{}, probe.data, {1}),
                 std::invalid_argument);

    MLP net;
    net.params_d.params = mlp("adam", "30");
    const TrainingHistory epochs = recorded(net, data);
    EXPECT_FALSE(predicts_snapshots_together(net));
    std::vector<const ModelRecord*> models{nullptr};
    for (const TrainingSnapshot& s : epochs.snapshots)
        models.push_back(&s.model);
    expect_each_alone(net, models, "MLP");
}

// --------------------------------------------------------------------------------------
// KMEANS

// One Lloyd iteration computed here: each row to its nearest centre, each centre to the
// mean of its rows.
Eigen::MatrixXd lloyd(const Eigen::MatrixXd& x, const Eigen::MatrixXd& c) {
    Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(c.rows(), c.cols());
    Eigen::VectorXd count = Eigen::VectorXd::Zero(c.rows());
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        Eigen::Index k = 0;
        (c.rowwise() - x.row(r)).rowwise().squaredNorm().minCoeff(&k);
        sum.row(k) += x.row(r);
        count(k) += 1.0;
    }
    return sum.array().colwise() / count.array();
}

double inertia(const Eigen::MatrixXd& x, const Eigen::MatrixXd& c) {
    double total = 0.0;
    for (Eigen::Index r = 0; r < x.rows(); ++r)
        total += (c.rowwise() - x.row(r)).rowwise().squaredNorm().minCoeff();
    return total;
}

const Eigen::MatrixXd& centres(const TrainingSnapshot& s) {
    return s.model.model.at("centers").as_matrix();
}

// The snapshots are successive Lloyd iterations of the kept attempt, each with its inertia,
// ending at the trained centres. Elongated clusters and three centres make the centres walk
// for several iterations; the algorithm computes in single precision.
TEST(TrainingReplay, TheKmeansSnapshotsAreLloydIterationsOfTheKeptAttempt) {
    std::mt19937 gen(5);
    Eigen::MatrixXd a = normal_cloud(gen, 60, -0.6, 0.0, 0.04);
    Eigen::MatrixXd b = normal_cloud(gen, 60, 0.6, 0.0, 0.04);
    Eigen::MatrixXd c = normal_cloud(gen, 60, 0.0, 0.6, 0.04);
    a.col(1) *= 3.0;
    b.col(1) *= 3.0;
    const MLToolData data = MLToolData::from_zarn({a, b, c});
    KMEANS alg;
    alg.params_d.params = {{KMEANS_PRM_KEY_NCLUSTER, "3"},
                           {KMEANS_PRM_KEY_RANDOM, "27"},
                           {KMEANS_PRM_KEY_NINIT, "4"},
                           {KMEANS_PRM_KEY_MITER, "300"}};
    const TrainingHistory h = recorded(alg, data);
    EXPECT_EQ(h.unit, "iteration");
    EXPECT_EQ(h.measure_name, "inertia");
    KMEANS plain;
    plain.params_d.params = alg.params_d.params;
    expect_ends_with_the_final_model(h, alg, plain, data);
    ASSERT_GE(h.snapshots.size(), 3u);
    for (std::size_t i = 0; i < h.snapshots.size(); ++i) {
        SCOPED_TRACE(h.step_name(i));
        EXPECT_EQ(h.snapshots[i].step, i + 1);
        ASSERT_TRUE(h.snapshots[i].measure);
        EXPECT_NEAR(*h.snapshots[i].measure, inertia(data.data, centres(h.snapshots[i])), 1e-9);
        if (i + 1 < h.snapshots.size()) {
            EXPECT_TRUE(centres(h.snapshots[i + 1])
                            .isApprox(lloyd(data.data, centres(h.snapshots[i])), 1e-5));
        }
        // The centres walk: each iteration lowers the inertia.
        if (i > 0) {
            EXPECT_LE(*h.snapshots[i].measure, *h.snapshots[i - 1].measure + 1e-9);
        }
    }
    // The history stops where the training converged: one more iteration barely moves.
    const Eigen::MatrixXd& last = centres(h.snapshots.back());
    EXPECT_LT((lloyd(data.data, last) - last).norm(), 1e-2);
    EXPECT_GT((centres(h.snapshots.front()) - last).norm(), 1e-2);

    // Step i is the algorithm's own count: of a single attempt, the centres after iteration i
    // are what max_iter = i + 1 ends with (its count includes the seeding).
    alg.params_d.params.set(KMEANS_PRM_KEY_NINIT, "1");
    const TrainingHistory single = recorded(alg, data);
    ASSERT_GE(single.snapshots.size(), 3u);
    for (const auto& s : single.snapshots) {
        plain.params_d.params = alg.params_d.params;
        plain.params_d.params.set(KMEANS_PRM_KEY_MITER, std::to_string(s.step + 1));
        ASSERT_TRUE(plain.train(data, false, ""));
        EXPECT_EQ(s.model, plain.model_d) << "iteration " << s.step;
    }
}

}  // namespace
}  // namespace zarn
