// EUCLIDEAN: weighted nearest-mean classification, its boundary circle, its model check,
// the weight errors and model files.
#include "toolkit/tolv_alg_euclidean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "alg_test_support.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

using alg_test::data_of;
using alg_test::label_ints;
using alg_test::points;
using alg_test::rows;
using alg_test::StdoutCapture;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;

ParamBlock weights(std::vector<std::string> w) {
    return ParamBlock{{"weights", std::move(w)}};
}

// Class 0 around (0, 0), class 1 around (3, 0): symmetric offsets keep the means exact.
MLToolData two_means() {
    const MatrixXd offsets = rows({{1, 0}, {-1, 0}, {0, 1}, {0, -1}});
    return data_of({offsets, offsets.rowwise() + RowVectorXd::Unit(2, 0) * 3});
}

std::vector<std::int64_t> predict(const MatrixXd& x, PredictResult* out = nullptr) {
    Alg alg;
    EXPECT_TRUE(alg.set("EUCLIDEAN"));
    const auto r = alg.predict(points(x));
    EXPECT_TRUE(r);
    if (!r) return {};
    if (out) *out = *r;
    return label_ints(*r);
}

TEST(Euclidean, WeightedDistance) {
    const RowVectorXd p1 = (RowVectorXd(2) << 1, 2).finished();
    const RowVectorXd p2 = (RowVectorXd(2) << 4, 6).finished();
    EXPECT_DOUBLE_EQ(EUCLIDEAN::weightedDistance(p1, p2, 1.0), 5.0);
    EXPECT_DOUBLE_EQ(EUCLIDEAN::weightedDistance(p1, p2, 4.0), 10.0);
    EXPECT_DOUBLE_EQ(EUCLIDEAN::weightedDistance(p1, p2, 0.0), 0.0);
}

TEST(Euclidean, EqualWeightsGoToTheNearestMean) {
    const auto t = alg_test::train("EUCLIDEAN", weights({"1", "1"}), two_means());
    ASSERT_TRUE(t.result) << t.out;
    EXPECT_DOUBLE_EQ(t.result->score, 1.0);
    const Value& means = ALGS.find("EUCLIDEAN")->model_d.model.at(EUCLIDEAN_MDL_KEY_MEANS);
    ASSERT_EQ(means.as_list().size(), 2u);
    EXPECT_EQ(means.as_list()[1].as_matrix(), rows({{3, 0}}));

    PredictResult r;
    // (1.5, y) is on the perpendicular bisector: a tie, the lower index.
    EXPECT_EQ(predict(rows({{1.4, 5}, {1.6, -5}, {1.5, 2}, {3, 0}}), &r),
              (std::vector<std::int64_t>{0, 1, 0, 1}));
    // Posteriors are the distances themselves.
    EXPECT_DOUBLE_EQ(r.posteriors(0, 0), std::hypot(1.4, 5));
    EXPECT_DOUBLE_EQ(r.posteriors(0, 1), std::hypot(1.6, 5));
    EXPECT_DOUBLE_EQ(r.posteriors(3, 1), 0.0);
}

TEST(Euclidean, UnequalWeightsDrawACircleAroundTheHeavierMean) {
    // Weights 1 and 4: class 1 is exactly the inside of the circle about (4, 0), radius 2.
    ASSERT_TRUE(alg_test::train("EUCLIDEAN", weights({"1", "4"}), two_means()).result);
    EXPECT_EQ(predict(rows({{2, 0}, {6, 0}, {4, 2}, {2.01, 0}, {5.99, 0}, {4, 1.99}, {4, 2.01}})),
              (std::vector<std::int64_t>{0, 0, 0, 1, 1, 1, 0}));
    // Against the circle itself on a grid (boundary points excluded).
    MatrixXd x(41 * 41, 2);
    for (int i = 0; i < 41; ++i)
        for (int j = 0; j < 41; ++j)
            x.row(i * 41 + j) << -2 + 0.25 * i, -5 + 0.25 * j;
    const auto labels = predict(x);
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
        const double r = std::hypot(x(i, 0) - 4, x(i, 1));
        if (std::abs(r - 2) < 1e-9) continue;
        EXPECT_EQ(labels[static_cast<std::size_t>(i)], r < 2 ? 1 : 0) << x.row(i);
    }
}

TEST(Euclidean, ZeroWeightTakesEveryPoint) {
    const auto t = alg_test::train("EUCLIDEAN", weights({"0", "1"}), two_means());
    ASSERT_TRUE(t.result);
    EXPECT_DOUBLE_EQ(t.result->score, 0.5);
    EXPECT_EQ(predict(rows({{3, 0}, {100, 100}})), (std::vector<std::int64_t>{0, 0}));
}

TEST(Euclidean, TrainingAccuracyComparesClassesNotLabelKinds) {
    // Labels 10 and 20 (mapping {0: 10, 1: 20}); one point of class 20 lies nearer class 10.
    MLToolData data = data_of({rows({{0, 0}, {1, 0}, {-1, 0}}), rows({{5, 0}, {6, 0}, {1.5, 0}})});
    for (auto& l : data.labels)
        l = std::get<std::int64_t>(l) == 0 ? 10 : 20;
    data.mapping_label = {{0, std::int64_t{10}}, {1, std::int64_t{20}}};
    auto t = alg_test::train("EUCLIDEAN", weights({"1", "1"}), data);
    ASSERT_TRUE(t.result);
    EXPECT_DOUBLE_EQ(t.result->score, 5.0 / 6.0);
    // Class names in mapping_label, class positions in labels (as the GUI's data sets are).
    data = data_of({rows({{0, 0}, {1, 0}, {-1, 0}}), rows({{5, 0}, {6, 0}, {1.5, 0}})});
    data.mapping_label = {{0, std::string("Class0")}, {1, std::string("Class1")}};
    t = alg_test::train("EUCLIDEAN", weights({"1", "1"}), data);
    ASSERT_TRUE(t.result);
    EXPECT_DOUBLE_EQ(t.result->score, 5.0 / 6.0);
}

TEST(Euclidean, ModelCheck) {
    EUCLIDEAN fresh;
    fresh.params_d.params = weights({"1", "1"});
    {
        StdoutCapture cap;
        EXPECT_FALSE(fresh.predict(two_means(), nullptr));
        EXPECT_NE(cap.text().find("Error: tolv_alg_euclidean.cpp (line: "), std::string::npos);
        EXPECT_NE(cap.text().find("predict: model parameter is empty\n"), std::string::npos)
            << cap.text();
    }
    ASSERT_TRUE(fresh.train(two_means(), false, ""));
    const ModelRecord other{"LDA", fresh.model_d.model};
    StdoutCapture cap;
    EXPECT_FALSE(fresh.predict(two_means(), &other));
    EXPECT_NE(cap.text().find("predict: incorrect model name\n"), std::string::npos) << cap.text();
}

TEST(Euclidean, WeightErrorsGoToTheCaller) {
    const MLToolData three =
        data_of({rows({{0, 0}, {1, 1}}), rows({{5, 5}, {6, 6}}), rows({{9, 0}, {9, 1}})});
    const std::vector<ParamBlock> bad = {
        weights({"1", "1"}),         // fewer weights than classes
        ParamBlock{},                // none at all
        weights({"1", "one", "1"}),  // not a number
        weights({"1", "-2", "1"}),   // negative
        weights({"1", "nan", "1"}),  // not finite
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        Alg alg;
        ASSERT_TRUE(alg.set_parameters(ParamSet{"EUCLIDEAN", bad[i]}));
        EXPECT_THROW((void)alg.train(three), std::invalid_argument);
    }
    // A failed training leaves the model it had.
    ASSERT_TRUE(alg_test::train("EUCLIDEAN", weights({"1", "2", "3", "4"}), three).result);
    const Value kept = ALGS.find("EUCLIDEAN")->model_d.model;
    Alg alg;
    ASSERT_TRUE(alg.set_parameters(ParamSet{"EUCLIDEAN", weights({"1", "2"})}));
    EXPECT_THROW((void)alg.train(three), std::invalid_argument);
    EXPECT_EQ(ALGS.find("EUCLIDEAN")->model_d.model, kept);
}

// The model keeps the weights it was trained with and predicts with them: after a restart
// (no parameters at all) and whatever the parameters say meanwhile. A model without them
// (files written before) takes the "weights" parameter when there is one, else 1 per class.
TEST(Euclidean, TheModelPredictsWithTheWeightsItWasTrainedWith) {
    const MatrixXd x = rows({{0.5, 3}, {2, 0}, {2.5, -1}, {1.9, 0.4}, {7, 7}});
    // The expected labels, from the distances themselves.
    const auto expected = [&](double w0, double w1) {
        std::vector<std::int64_t> out;
        for (Eigen::Index r = 0; r < x.rows(); ++r) {
            const double d0 = std::sqrt(w0 * x.row(r).squaredNorm());
            const double d1 =
                std::sqrt(w1 * (x.row(r) - RowVectorXd::Unit(2, 0) * 3).squaredNorm());
            out.push_back(d1 < d0 ? 1 : 0);
        }
        return out;
    };
    ASSERT_NE(expected(1, 4), expected(1, 1));
    ASSERT_TRUE(alg_test::train("EUCLIDEAN", weights({"1", "4"}), two_means()).result);
    const Value trained = ALGS.find("EUCLIDEAN")->model_d.model;
    EXPECT_EQ(trained.at(EUCLIDEAN_MDL_KEY_WEIGHTS).as_matrix(), rows({{1, 4}}));

    const test::TempDir dir("zarn_alg_euclidean");
    Alg alg;
    ASSERT_TRUE(alg.set("EUCLIDEAN"));
    ASSERT_TRUE(alg.save_model(dir.path("m.pkl")));
    const ModelRecord older{"EUCLIDEAN", Value::map({{"means", trained.at("means")},
                                                     {"spreads", trained.at("spreads")}})};
    const struct {
        const char* what;
        ParamBlock params;
        const ModelRecord* model;
        std::vector<std::int64_t> labels;
    } cases[] = {
        {"a fresh start", {}, nullptr, expected(1, 4)},
        {"other weights set since", weights({"1", "1"}), nullptr, expected(1, 4)},
        {"too few weights set since", weights({"1"}), nullptr, expected(1, 4)},
        {"an older model, no parameters", {}, &older, expected(1, 1)},
        {"an older model and weights", weights({"1", "4"}), &older, expected(1, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ALGS.find("EUCLIDEAN")->params_d.params = c.params;
        Alg loaded;
        ASSERT_TRUE(loaded.load_model(dir.path("m.pkl")));
        const auto got = loaded.predict(points(x), c.model);
        ASSERT_TRUE(got);
        EXPECT_EQ(label_ints(*got), c.labels);
    }
    // The circles drawn are those of the trained weights too.
    ALGS.find("EUCLIDEAN")->params_d.params = {};
    const Value described = ALGS.find("EUCLIDEAN")->describe();
    ALGS.find("EUCLIDEAN")->params_d.params = weights({"1", "4"});
    EXPECT_EQ(ALGS.find("EUCLIDEAN")->describe(), described);

    const std::vector<Value> bad = {Value("x"), Value::row(RowVectorXd::Ones(3)),
                                    Value::row((RowVectorXd(2) << 1, -1).finished())};
    for (const Value& w : bad) {
        Value model = trained;
        model.set(EUCLIDEAN_MDL_KEY_WEIGHTS, w);
        const ModelRecord record{"EUCLIDEAN", model};
        EXPECT_THROW((void)alg.predict(points(x), &record), std::runtime_error);
    }
}

// Label-only rows once trained into means of no length, which predict then called a
// malformed model; the class itself (custom front ends may call it without the facade) says
// what is wrong with the data, as the other own classifiers do.
TEST(Euclidean, LabelOnlyDataIsNoTrainingData) {
    MLToolData labels_only = data_of({rows({{0, 0}, {1, 1}}), rows({{5, 5}, {6, 6}})});
    labels_only.data.resize(4, 0);
    EUCLIDEAN alg;
    alg.params_d.params = weights({"1", "1"});
    StdoutCapture cap;
    EXPECT_FALSE(alg.train(labels_only, false, ""));
    EXPECT_NE(cap.text().find("no training data"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("malformed"), std::string::npos) << cap.text();
    EXPECT_TRUE(alg.model_d.model.is_empty());
}

TEST(Euclidean, MalformedModelsThrow) {
    EUCLIDEAN alg;
    alg.params_d.params = weights({"1", "1"});
    const std::vector<Value> models = {
        Value("x"),
        Value::map({{"prior", Value(1.0)}}),
        Value::map({{"means", Value("x")}}),
        Value::map({{"means", Value(Value::List{Value(1), Value("a")})}}),
        Value::map({{"means", Value(MatrixXd::Ones(2, 3))}}),
    };
    for (std::size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(i);
        const ModelRecord record{"EUCLIDEAN", models[i]};
        EXPECT_THROW((void)alg.predict(two_means(), &record), std::exception);
    }
}

TEST(Euclidean, ModelFileAndCopyPredictIdentically) {
    const test::TempDir dir("zarn_alg_euclidean");
    const std::string file = dir.path("model.pkl");
    ASSERT_TRUE(alg_test::train("EUCLIDEAN", weights({"1", "2.5"}), two_means()).result);
    Alg alg;
    ASSERT_TRUE(alg.set("EUCLIDEAN"));
    const MatrixXd x = rows({{0.5, 3}, {2, 0}, {2.5, -1}, {7, 7}});
    const auto before = alg.predict(points(x));
    ASSERT_TRUE(before);
    Alg copy(alg);
    ASSERT_TRUE(alg.save_model(file));
    ASSERT_TRUE(
        alg_test::train("EUCLIDEAN", weights({"1", "2.5"}), data_of({rows({{9, 9}})})).result);
    Alg loaded;
    ASSERT_TRUE(loaded.load_model(file));
    const auto after = loaded.predict(points(x));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->posteriors, before->posteriors);
    EXPECT_EQ(label_ints(*after), label_ints(*before));
    EXPECT_EQ(copy.predict(points(x))->posteriors, before->posteriors);
}

}  // namespace
}  // namespace zarn
