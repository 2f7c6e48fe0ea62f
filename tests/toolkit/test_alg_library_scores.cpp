// The scores of the library-backed classifiers: macro-averaged F1 and the silhouette.
#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace zarn
