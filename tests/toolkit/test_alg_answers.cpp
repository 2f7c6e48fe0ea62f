// What every algorithm answers about itself beside training and predicting: the memory a
// training needs, what its posteriors are and what its model describes, for every built-in
// algorithm; and the same questions put to custom algorithm files of every interface version.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "alg_test_support.h"
#include "support/tolv_param_file.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_plugin.h"
#include "toy_algorithm.h"

namespace zarn {
namespace {

using Eigen::MatrixXd;

// ---------------------------------------------------------------------------------------
// Memory estimates

struct BytesCase {
    std::string key;
    ParamBlock params;
    TrainingShape shape;
    double bytes;
};

// The estimates as the one formula per key gave them before each algorithm answered for
// itself (worked out apart from the code); TOY answers with the default, the data alone.
const std::vector<BytesCase> BYTES_CASES = {
    // clang-format off
    {"PCA", {}, {1000, 3, 4}, 136624.0},
    {"PCA", {}, {50000, 20, 2}, 25619840.0},
    {"LDA", {}, {1000, 3, 4}, 136624.0},
    {"QDA", {}, {1000, 3, 4}, 136864.0},
    {"QDA", {}, {50000, 20, 2}, 25625600.0},
    {"QLDA", {}, {1000, 3, 4}, 136864.0},
    {"NB", {}, {1000, 3, 4}, 200288.0},
    {"NB", {}, {50000, 20, 2}, 27200960.0},
    {"KNN", {}, {1000, 3, 4}, 176000.0},
    {"KNN", {}, {50000, 20, 2}, 34400000.0},
    {"RNF", {}, {1000, 3, 4}, 80172000.0},
    {"RNF", {{"estimator", "50"}, {"max_depth", "5"}}, {50000, 20, 2}, 38880000.0},
    {"RNF", {{"estimator", "3"}, {"max_depth", "90"}}, {1000, 3, 4}, 2572000.0},
    {"SVM", {}, {1000, 3, 4}, 105217728.0},
    {"SVM", {}, {50000, 20, 2}, 181657632.0},
    {"KMEANS", {}, {1000, 3, 4}, 224096.0},
    {"KMEANS", {{"n_cluster", "7"}}, {50000, 20, 2}, 39201120.0},
    {"KMEANS", {}, {120, 2, 0}, 11536.0},
    {"MLP", {}, {1000, 3, 4}, 857760.0},
    {"MLP", {{"hidden_size", "10"}, {"solver", "lbfgs"}}, {50000, 20, 2}, 52829696.0},
    {"MLP", {{"hidden_size", "10"}, {"solver", "adam"}, {"batch_size", "500"}}, {50000, 20, 2},
     33801280.0},
    {"EUCLIDEAN", {}, {1000, 3, 4}, 168096.0},
    {"EUCLIDEAN", {}, {120, 2, 0}, 8656.0},
    {"TOY", {}, {1000, 3, 4}, 136000.0},
    // clang-format on
};

TEST(Answers, MemoryEstimatesKeepTheirFormulas) {
    testing::register_toy();
    for (const BytesCase& c : BYTES_CASES) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.shape.rows));
        const AlgBase* registered = ALGS.find(c.key);
        ASSERT_NE(registered, nullptr);
        const auto alg = registered->clone();
        alg->params_d.params = c.params;
        EXPECT_DOUBLE_EQ(alg->training_bytes(c.shape), c.bytes);
    }
}

// ---------------------------------------------------------------------------------------
// Every built-in algorithm

// Three round classes of two features, far apart.
MLToolData three_clusters(unsigned seed) {
    std::mt19937 gen(seed);
    return MLToolData::from_zarn({alg_test::gaussian(gen, 20, 0.0, 0.0, 0.4, 0.4),
                                  alg_test::gaussian(gen, 20, 4.0, 0.0, 0.4, 0.4),
                                  alg_test::gaussian(gen, 20, 0.0, 4.0, 0.4, 0.4)});
}

// The shipped catalogue's defaults for three classes, with small forests and networks.
ParamBlock quick_defaults(const std::string& key) {
    const auto block = load_parameters(ZARN_TEST_DATA_DIR "/../../config/zarn_alg_params.txt", key);
    EXPECT_TRUE(block) << key;
    if (!block) return {};
    ParamBlock params = catalogue_defaults(key, *block, 3);
    if (params.find("estimator")) params.set("estimator", "5");
    if (params.find("hidden_size")) params.set("hidden_size", "4");
    return params;
}

const char* const VOCABULARY[] = {DESC_KEY_MEANS,   DESC_KEY_ELLIPSES,        DESC_KEY_ARROWS,
                                  DESC_KEY_CENTRES, DESC_KEY_SUPPORT_VECTORS, DESC_KEY_NEIGHBOURS};

TEST(Answers, EveryBuiltInAnswersForWhatItDoes) {
    const MLToolData data = three_clusters(3);
    const MLToolData probe = three_clusters(4);
    const std::vector<std::string> keys = alg_test::builtin_keys();
    ASSERT_FALSE(keys.empty());
    std::vector<ModelRecord> trained;
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        Alg alg;
        ASSERT_TRUE(alg.set_parameters(ParamSet{key, quick_defaults(key)}));
        const AlgBase& a = *alg.alg_d;

        // The estimate covers at least the data and grows with the rows.
        const TrainingShape shape{1000, 2, 3}, twice{2000, 2, 3};
        EXPECT_GE(a.training_bytes(shape), limits::data_bytes(shape));
        EXPECT_GT(a.training_bytes(twice), a.training_bytes(shape));

        ASSERT_TRUE(alg.train(data));
        const auto out = alg.predict(probe);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->posteriors.rows(), probe.data.rows());
        ASSERT_EQ(out->posteriors.cols(), 3);
        // The posteriors are what the kind says: the predicted column is the largest of a
        // probability row (which sums to 1) or the smallest of a distance row.
        const bool distances = a.posterior_kind() == PosteriorKind::Distances;
        for (Eigen::Index r = 0; r < out->posteriors.rows(); ++r) {
            const auto row = out->posteriors.row(r);
            Eigen::Index top = 0, nearest = 0;
            row.maxCoeff(&top);
            row.minCoeff(&nearest);
            ASSERT_EQ(std::get<std::int64_t>(out->labels[static_cast<std::size_t>(r)]),
                      distances ? nearest : top)
                << "row " << r;
            EXPECT_GE(row.minCoeff(), 0.0);
            if (!distances) {
                EXPECT_NEAR(row.sum(), 1.0, 1e-9);
            }
        }

        // The description is null or a map in the vocabulary, of two features.
        const Value d = a.describe();
        if (!d.is_null()) {
            ASSERT_TRUE(d.is_map());
            for (const auto& [entry, value] : d.as_map())
                EXPECT_NE(std::find(std::begin(VOCABULARY), std::end(VOCABULARY), entry),
                          std::end(VOCABULARY))
                    << entry;
        }
        trained.push_back(a.model_d);
    }
    // A record of another algorithm is refused.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        const ModelRecord& other = trained[(i + 1) % trained.size()];
        EXPECT_THROW((void)ALGS.find(keys[i])->describe(&other), std::invalid_argument);
    }
}

// ---------------------------------------------------------------------------------------
// Custom algorithm files

// A file of interface version 2 (before the two answers) still loads: the program answers
// for it with the defaults and hands it its parameters and model as before.
TEST(Answers, AVersion2FileLoadsAndGetsTheDefaults) {
    require_algorithm("OLD", ZARN_VERSION2_PLUGIN);
    AlgBase* old = ALGS.find("OLD");
    ASSERT_NE(old, nullptr);
    const TrainingShape shape{1000, 3, 4};
    EXPECT_DOUBLE_EQ(old->training_bytes(shape), limits::data_bytes(shape));
    EXPECT_EQ(old->posterior_kind(), PosteriorKind::Probabilities);

    Alg alg;
    ASSERT_TRUE(alg.set_parameters(ParamSet{"OLD", {{"answer", "1"}}}));
    const MLToolData data = three_clusters(5);
    ASSERT_TRUE(alg.train(data));
    EXPECT_EQ(old->model_d.model, Value::map({{"answer", Value(1)}}));
    const auto out = alg.predict(data);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<std::int64_t>(out->labels.front()), 1);
    EXPECT_EQ(old->describe().at(DESC_KEY_MEANS).as_matrix(), MatrixXd::Ones(1, 1));

    // A copy (the window's surface and read-out) predicts alike, with its own parameters.
    Alg copy(alg);
    ASSERT_TRUE(copy.predict(data));
    EXPECT_EQ(std::get<std::int64_t>(copy.predict(data)->labels.front()), 1);
    copy.alg_d->params_d.params = {{"answer", "7"}};
    EXPECT_THROW((void)copy.predict(data), std::invalid_argument);
    EXPECT_TRUE(alg.predict(data));
    EXPECT_THROW((void)old->describe(&ALGS.find("PCA")->model_d), std::invalid_argument);
    EXPECT_FALSE(old->records_training());
}

// A file of interface version 3 answers the two questions itself; the program answers for it
// that it does not record its training (version 4), and never asks the instance.
TEST(Answers, AVersion3FileAnswersForItselfAndRecordsNothing) {
    require_algorithm("OLD3", ZARN_VERSION3_PLUGIN);
    AlgBase* old = ALGS.find("OLD3");
    ASSERT_NE(old, nullptr);
    EXPECT_DOUBLE_EQ(old->training_bytes(TrainingShape{1000, 3, 4}), 1e6);
    EXPECT_EQ(old->posterior_kind(), PosteriorKind::Distances);
    EXPECT_FALSE(old->records_training());
    const auto copy = old->clone();
    EXPECT_EQ(copy->posterior_kind(), PosteriorKind::Distances);
    EXPECT_FALSE(copy->records_training());

    Alg alg;
    ASSERT_TRUE(alg.set_parameters(ParamSet{"OLD3", {{"answer", "0"}}}));
    const MLToolData data = three_clusters(5);
    ASSERT_TRUE(alg.train(data));
    const auto out = alg.predict(data);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<std::int64_t>(out->labels.front()), 0);
}

// The sample file (this version) answers for its posteriors, and they are distances.
TEST(Answers, TheSampleFileAnswersDistances) {
    const auto median = load_custom_algorithm("MEDIAN", ZARN_SAMPLE_PLUGIN);
    EXPECT_EQ(median->posterior_kind(), PosteriorKind::Distances);
    EXPECT_FALSE(median->records_training());
    const TrainingShape shape{1000, 3, 4};
    EXPECT_DOUBLE_EQ(median->training_bytes(shape), limits::data_bytes(shape));
    const MLToolData data = three_clusters(6);
    ASSERT_TRUE(median->train(data, false, ""));
    const auto out = median->predict(data, nullptr);
    ASSERT_TRUE(out);
    for (Eigen::Index r = 0; r < out->posteriors.rows(); ++r) {
        Eigen::Index nearest = 0;
        out->posteriors.row(r).minCoeff(&nearest);
        EXPECT_EQ(std::get<std::int64_t>(out->labels[static_cast<std::size_t>(r)]), nearest);
    }
}

}  // namespace
}  // namespace zarn
