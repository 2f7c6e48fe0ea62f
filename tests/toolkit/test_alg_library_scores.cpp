// The scores of the library-backed classifiers: macro-averaged F1 and the silhouette.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "cancel_test_support.h"
#include "toolkit/tolv_ml_score.h"

namespace zarn {
namespace {

TEST(MacroF1, AveragesPerClassScoresOverTheClassesPresent) {
    struct Case {
        std::vector<int> truth, predicted;
        double expected;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2, 1}, {0, 1, 2, 1}, 1.0},
        // class 0: tp 1, fn 1 -> 2/3; class 1: tp 2, fp 1 -> 4/5
        {{0, 0, 1, 1}, {0, 1, 1, 1}, (2.0 / 3.0 + 0.8) / 2.0},
        // a predicted class that never occurs counts with F1 0
        {{0, 0}, {0, 1}, (2.0 / 3.0 + 0.0) / 2.0},
        // class 1 lies between and is absent from both: it does not count
        {{0, 2}, {0, 2}, 1.0},
        {{0, 0, 0}, {1, 1, 1}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(macro_f1_score(c.truth, c.predicted), c.expected, 1e-12);
}

// The textbook definition, pair by pair.
double direct_silhouette(const Eigen::MatrixXd& x, const std::vector<int>& cl) {
    const auto n = x.rows();
    int k = 0;
    for (const int c : cl)
        k = std::max(k, c + 1);
    double total = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        std::vector<double> sum(static_cast<std::size_t>(k), 0.0);
        std::vector<int> count(static_cast<std::size_t>(k), 0);
        for (Eigen::Index j = 0; j < n; ++j) {
            if (j == i) continue;
            sum[static_cast<std::size_t>(cl[static_cast<std::size_t>(j)])] +=
                (x.row(i) - x.row(j)).norm();
            ++count[static_cast<std::size_t>(cl[static_cast<std::size_t>(j)])];
        }
        const int own = cl[static_cast<std::size_t>(i)];
        if (count[static_cast<std::size_t>(own)] == 0) continue;
        const double a = sum[static_cast<std::size_t>(own)] / count[static_cast<std::size_t>(own)];
        double b = 1e300;
        for (int c = 0; c < k; ++c)
            if (c != own && count[static_cast<std::size_t>(c)] > 0)
                b = std::min(b,
                             sum[static_cast<std::size_t>(c)] / count[static_cast<std::size_t>(c)]);
        total += (b - a) / std::max(a, b);
    }
    return total / static_cast<double>(n);
}

TEST(Silhouette, MatchesThePairwiseDefinitionOnLargeData) {
    // Enough rows for the vectorised and the two-thread paths, with uneven clusters.
    std::mt19937 gen(3);
    std::normal_distribution<double> d(0.0, 0.3);
    Eigen::MatrixXd x(2503, 2);
    std::vector<int> cl(2503);
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
        const int c = i % 7 == 0 ? 2 : static_cast<int>(i % 2);
        cl[static_cast<std::size_t>(i)] = c;
        x(i, 0) = d(gen) + c;
        x(i, 1) = d(gen) - c;
    }
    EXPECT_NEAR(silhouette_score(x, cl), direct_silhouette(x, cl), 1e-6);
}

TEST(Silhouette, MatchesThePairwiseDefinition) {
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0.0, 1.0);
    Eigen::MatrixXd x(61, 3);
    for (Eigen::Index i = 0; i < x.rows(); ++i)
        for (Eigen::Index j = 0; j < x.cols(); ++j)
            x(i, j) = d(gen) + (i % 3) * 2.0;
    std::vector<int> cl(61);
    for (std::size_t i = 0; i < cl.size(); ++i)
        cl[i] = static_cast<int>(i % 3) * 2;  // ids 0, 2, 4
    cl[5] = 7;                                // a lone point scores 0
    EXPECT_NEAR(silhouette_score(x, cl),
                direct_silhouette(x,
                                  [&] {
                                      std::vector<int> dense(cl);
                                      for (int& c : dense)
                                          c = c == 7 ? 3 : c / 2;
                                      return dense;
                                  }()),
                1e-6);  // distances in single precision
}

TEST(Silhouette, NeedsTwoToRowsMinusOneClusters) {
    const Eigen::MatrixXd x = Eigen::MatrixXd::Random(4, 2);
    EXPECT_THROW(silhouette_score(x, {0, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(silhouette_score(x, {0, 1, 2, 3}), std::invalid_argument);
    EXPECT_NO_THROW(silhouette_score(x, {0, 1, 2, 2}));
    // Separated clusters score close to 1.
    Eigen::MatrixXd y(4, 1);
    y << 0.0, 0.01, 10.0, 10.01;
    EXPECT_GT(silhouette_score(y, {0, 0, 1, 1}), 0.99);
}

// Above the bound the score is the exact silhouette of a stratified sample: each cluster
// gives its share of the rows (and at least two), the same rows on every call.
TEST(Silhouette, OfManyRowsIsTheSilhouetteOfAStratifiedSample) {
    std::mt19937 gen(11);
    std::normal_distribution<double> d(0.0, 0.5);
    const Eigen::Index n = 3000;
    Eigen::MatrixXd x(n, 2);
    std::vector<int> cl(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        // Clusters of 2700, 297 and 3 rows.
        const int c = i % 10 == 0 ? (i % 1000 == 0 ? 5 : 3) : 1;
        cl[static_cast<std::size_t>(i)] = c;
        x(i, 0) = d(gen) + c;
        x(i, 1) = d(gen);
    }
    const std::size_t max_rows = 200;
    const std::vector<Eigen::Index> rows = silhouette_sample(cl, max_rows);
    EXPECT_EQ(silhouette_sample(cl, max_rows), rows);
    ASSERT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    ASSERT_TRUE(std::adjacent_find(rows.begin(), rows.end()) == rows.end());
    std::map<int, std::size_t> taken;
    for (const Eigen::Index r : rows)
        ++taken[cl[static_cast<std::size_t>(r)]];
    EXPECT_EQ(taken, (std::map<int, std::size_t>{{1, 180}, {3, 19}, {5, 2}}));

    Eigen::MatrixXd sample(static_cast<Eigen::Index>(rows.size()), 2);
    std::vector<int> sample_cl;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        sample.row(static_cast<Eigen::Index>(i)) = x.row(rows[i]);
        sample_cl.push_back(cl[static_cast<std::size_t>(rows[i])] / 2);  // ids 0, 1, 2
    }
    const SampledScore got = sampled_silhouette_score(x, cl, max_rows);
    EXPECT_EQ(got.rows, rows.size());
    EXPECT_NEAR(got.score, direct_silhouette(sample, sample_cl), 1e-6);

    // Up to the bound, every row counts.
    const SampledScore all = sampled_silhouette_score(x, cl, static_cast<std::size_t>(n));
    EXPECT_EQ(all.rows, static_cast<std::size_t>(n));
    EXPECT_DOUBLE_EQ(all.score, silhouette_score(x, cl));
}

// The score has cancellation points between its chunks of rows, and reports its progress.
TEST(Silhouette, ACancelEndsIt) {
    const Eigen::Index n = 30000;
    const Eigen::MatrixXd x = Eigen::MatrixXd::Random(n, 2);
    std::vector<int> cl(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < cl.size(); ++i)
        cl[i] = static_cast<int>(i % 3);
    const std::size_t done = cancel_test::expect_cancelled_after_progress(
        [&] { (void)silhouette_score(x, cl); }, static_cast<std::size_t>(n));
    EXPECT_LT(done, static_cast<std::size_t>(n));
    cancel_test::expect_cancelled_before_start([&] { (void)silhouette_score(x, cl); });
}

}  // namespace
}  // namespace zarn
