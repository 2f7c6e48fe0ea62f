// PCA, QDA, LDA and QLDA: independent recomputations of what they learn and predict, every
// failure of their tables, the log-domain posterior rule and model files.
#include "toolkit/tolv_alg_discriminant.h"
#include "toolkit/tolv_alg_pca.h"
#include "toolkit/tolv_alg_qda.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "alg_test_support.h"
#include "support/tolv_debug_tools.h"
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
using Eigen::Vector2d;

// Every value is a string, as in a parameter file, so number conversion is part of what the tests
// exercise. The prior and component count come first because the cases vary them most. LDA and
// QLDA also receive n_components, yet the tests below expect min(C - 1, F) directions from them
// whatever it says.
ParamBlock gauss(const std::string& prior = "ml", const std::string& n = "2",
                 const std::string& ctype = "full", const std::string& center = "untied",
                 const std::string& scale = "biased") {
    return ParamBlock{{"prior", prior},
                      {"ctype", ctype},
                      {"center", center},
                      {"scale", scale},
                      {"n_components", n}};
}

// A well-behaved two-class data set (the default demonstration's layout, fewer points).
MLToolData two_gaussians(unsigned seed = 3, Eigen::Index n0 = 60, Eigen::Index n1 = 60) {
    // The generator is seeded afresh on each call, so two calls with the same arguments give the
    // same points: a test may train on one call and predict on another. Braced initialisers are
    // evaluated left to right, so class 0 draws its numbers before class 1.
    std::mt19937 gen(seed);
    return data_of({alg_test::gaussian(gen, n0, -0.5, 0.5, 0.3, 0.2),
                    alg_test::gaussian(gen, n1, 0.5, -0.5, 0.2, 0.4)});
}

// Rows run with the first coordinate slowest: row 0 is (lo, lo) and the last row is (hi, hi).
// steps must be at least 2, since the spacing divides by steps - 1. For grid(-3, 3, 13) the
// spacing is 0.5 and row 6 * 13 + 6 = 84 is the origin.
MatrixXd grid(double lo, double hi, int steps) {
    MatrixXd g(steps * steps, 2);
    // hi - lo is a double and is multiplied by the index before the division, so no integer
    // division truncates the spacing.
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j)
            g.row(i * steps + j) << lo + (hi - lo) * i / (steps - 1),
                lo + (hi - lo) * j / (steps - 1);
    return g;
}

// Reference covariance by loops: scatter about the mean divided by n.
MatrixXd biased_cov(const MatrixXd& x) {
    // Written for two features and at least one row; the loops share no code with the toolkit's
    // covariance, so agreement between the two means something.
    const RowVectorXd m = x.colwise().mean();
    MatrixXd s = MatrixXd::Zero(2, 2);
    for (Eigen::Index i = 0; i < x.rows(); ++i)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                s(r, c) += (x(i, r) - m(r)) * (x(i, c) - m(c));
    return s / static_cast<double>(x.rows());
}

// Posteriors and labels from per-class squared distances and priors, done plainly.
void expect_posteriors(const PredictResult& got, const std::vector<std::vector<double>>& d2,
                       const std::vector<double>& priors, double tol = 1e-9) {
    // A fatal failure in a helper returns from the helper, not from the calling test; here it
    // keeps the loop below from indexing rows that do not exist.
    ASSERT_EQ(got.posteriors.rows(), static_cast<Eigen::Index>(d2.size()));
    for (std::size_t i = 0; i < d2.size(); ++i) {
        std::vector<double> g(priors.size());
        double sum = 0.0;
        for (std::size_t k = 0; k < priors.size(); ++k) {
            // Plain exp() is good for moderate distances alone. Once d2 passes about 1490 in every
            // class, all terms become 0 and g / sum is NaN, so far points need checks of their own
            // rather than this helper.
            g[k] = std::exp(-d2[i][k] / 2) * priors[k];
            sum += g[k];
        }
        std::size_t best = 0;
        for (std::size_t k = 0; k < priors.size(); ++k) {
            EXPECT_NEAR(got.posteriors(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)),
                        g[k] / sum, tol)
                << "row " << i;
            // The strict comparison leaves a tie with the lower class index, the same rule the
            // classifiers are held to.
            if (g[k] > g[best]) best = k;
        }
        // Expected labels are class positions, so the data must be labelled 0, 1, ... in the order
        // in which priors and distances are listed.
        EXPECT_EQ(std::get<std::int64_t>(got.labels[i]), static_cast<std::int64_t>(best))
            << "row " << i;
    }
}

// Reads the record that the latest training left in the global registry. The key must be
// registered, as the pointer is used unchecked, and the reference should be read before the same
// key is trained again.
const Value& model_entry(const std::string& key, const char* entry) {
    return ALGS.find(key)->model_d.model.at(entry);
}

// ---------------------------------------------------------------------------------------
// Numeric steps

TEST(DiscriminantSteps, InversionFailsOnlyOnAnExactlyZeroPivot) {
    // Elimination with the row (2, 4) as pivot leaves 2 - 0.5 * 4 = 0 exactly, so the rank defect
    // shows as a true zero and not as rounding residue.
    EXPECT_FALSE(discriminant::invert(rows({{1, 2}, {2, 4}})));
    EXPECT_FALSE(discriminant::invert(rows({{0, 0}, {0, 1}})));
    // A zero column offers no pivot whichever row is chosen, so row exchange cannot rescue this
    // matrix.
    EXPECT_FALSE(discriminant::invert(rows({{3, 0}, {1, 0}})));
    // Nearly singular is inverted; a zero on the diagonal is no zero pivot.
    const auto near = discriminant::invert(rows({{1, 2}, {2, 4 + 1e-12}}));
    // The determinant is about 1e-12, so the inverse has entries near 4e12 and the product loses
    // many digits; that is why the identity check allows 1e-3.
    ASSERT_TRUE(near);
    EXPECT_TRUE((*near * rows({{1, 2}, {2, 4 + 1e-12}})).isIdentity(1e-3));
    // The leading entry is 0, so inversion succeeds here through a row exchange. The matrix is its
    // own inverse and involves nothing but zeros and ones, which permits exact comparison.
    const auto swap = discriminant::invert(rows({{0, 1}, {1, 0}}));
    ASSERT_TRUE(swap);
    EXPECT_EQ(*swap, rows({{0, 1}, {1, 0}}));
}

TEST(DiscriminantSteps, EigenpairsLargestFirstLaterTieFirst) {
    Eigen::VectorXd v(5);
    v << 1, 3, 3, 2, 3;
    // The value 3 stands at indices 1, 2 and 4 and comes out as 4, 2, 1, followed by index 3
    // (value 2) and index 0 (value 1). This is a stable ascending sort read backwards; the order
    // decides which of several equal directions are kept.
    EXPECT_EQ(discriminant::order_largest_first(v), (std::vector<Eigen::Index>{4, 2, 1, 3, 0}));

    // Kept directions are unit eigenvectors over the square roots of their values.
    discriminant::EigenPairs pairs{Eigen::Vector2d(4.0, 9.0), Eigen::Matrix2d::Identity()};
    // One direction is kept: 9 beats 4 although it is stored second, so the result is the second
    // axis divided by sqrt(9), that is (0, 1/3).
    const auto t = discriminant::scaled_directions(pairs, 1);
    ASSERT_TRUE(std::holds_alternative<MatrixXd>(t));
    EXPECT_TRUE(std::get<MatrixXd>(t).isApprox(rows({{0}, {1.0 / 3.0}})));
}

TEST(DiscriminantSteps, KeptEigenvalueChecks) {
    // There is no tolerance: even -1e-18, which could be mere rounding, counts as negative, and
    // exactly 0 has a message of its own because dividing by its root is impossible.
    const discriminant::EigenPairs neg{Eigen::Vector2d(-1e-18, 2.0), Eigen::Matrix2d::Identity()};
    const discriminant::EigenPairs zero{Eigen::Vector2d(0.0, 2.0), Eigen::Matrix2d::Identity()};
    // The variant holds either the matrix or a C string. Making the right side a std::string
    // compares the text; two char pointers would compare addresses.
    EXPECT_EQ(std::get<const char*>(discriminant::scaled_directions(neg, 2)),
              std::string("negative eigenvalues"));
    EXPECT_EQ(std::get<const char*>(discriminant::scaled_directions(zero, 2)),
              std::string("singular matrix model is none"));
    // Values that are not kept are not checked.
    EXPECT_TRUE(std::holds_alternative<MatrixXd>(discriminant::scaled_directions(neg, 1)));
    EXPECT_TRUE(std::holds_alternative<MatrixXd>(discriminant::scaled_directions(zero, 1)));
}

TEST(DiscriminantSteps, PosteriorRuleWorksInTheLogDomain) {
    const std::vector<RowVectorXd> means{RowVectorXd::Zero(2),
                                         (RowVectorXd(2) << 10, 0).finished()};
    // One matrix for two means stands for a transform shared by both classes, as PCA and LDA have;
    // per-class methods pass one for each class.
    const std::vector<MatrixXd> identity{MatrixXd::Identity(2, 2)};
    // (5, 0) is a tie: the lower index. (1000, 0) underflows exp() for both classes, yet is
    // much nearer class 1; (-1000, 3) nearer class 0.
    const MatrixXd x = rows({{5, 0}, {1000, 0}, {-1000, 3}, {9, 1}});
    // Squared distances to the two means are 25 and 25, then 1000000 and 980100, then 1000009 and
    // 1020109, and finally 82 and 2.
    const auto r = discriminant::gaussian_posterior(x, {0.5, 0.5}, means, identity);
    EXPECT_EQ(label_ints(r), (std::vector<std::int64_t>{0, 1, 0, 1}));
    EXPECT_TRUE(r.posteriors.allFinite());
    EXPECT_DOUBLE_EQ(r.posteriors(0, 0), 0.5);
    // Half the difference of the distances is 9950 here and 10050 in the next row. The losing
    // class therefore vanishes relative to the winner, whose posterior is exactly 1 instead of 0 /
    // 0.
    EXPECT_DOUBLE_EQ(r.posteriors(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(r.posteriors(2, 0), 1.0);
    for (Eigen::Index i = 0; i < r.posteriors.rows(); ++i)
        EXPECT_NEAR(r.posteriors.row(i).sum(), 1.0, 1e-15);
    // Where nothing underflows: the plain rule.
    expect_posteriors(
        discriminant::gaussian_posterior(x.bottomRows(1), {0.3, 0.7}, means, identity),
        {{82.0, 2.0}}, {0.3, 0.7});
}

// ---------------------------------------------------------------------------------------
// Independent cross-checks

// With all components PCA is a Mahalanobis classifier under the pooled covariance.
TEST(PcaCrossCheck, HandComputedMahalanobisClassification) {
    // Offsets (2,1), (-2,-1), (-1,1), (1,-1) about each mean: pooled biased covariance
    // [[2.5, 0.5], [0.5, 1]], inverse [[1, -0.5], [-0.5, 2.5]] / 2.25.
    const MatrixXd offsets = rows({{2, 1}, {-2, -1}, {-1, 1}, {1, -1}});
    // The offsets sum to zero, so the class means are exactly (0, 0) and (4, 0). Both classes have
    // the same scatter, so the pooled covariance equals that of either class.
    const MLToolData data = data_of({offsets, offsets.rowwise() + RowVectorXd::Unit(2, 0) * 4});
    const auto t = alg_test::train("PCA", gauss("ml", "2"), data);
    ASSERT_TRUE(t.result) << t.out;
    EXPECT_TRUE(
        model_entry("PCA", PCA_MDL_KEY_COV).as_matrix().isApprox(rows({{2.5, 0.5}, {0.5, 1}})));

    // The quadratic form of the inverse written out: the two off-diagonal terms of -0.5ab add up
    // to -ab. It expects the offset from the class mean, not the point itself.
    const auto d2 = [](double a, double b) { return (a * a - a * b + 2.5 * b * b) / 2.25; };
    // (2.2, 1.5) is nearer mean 1 by Euclidean distance but nearer mean 0 by Mahalanobis.
    const MatrixXd x = rows({{2.2, 1.5}, {2.0, 0.0}, {3.0, -0.4}, {-1.0, 2.0}});
    // For (2.2, 1.5) the offsets give 7.165 / 2.25 = 3.18 for class 0 and 11.565 / 2.25 = 5.14 for
    // class 1. The point (2, 0) lies midway with 4 / 2.25 on both sides, so it tests the tie rule
    // and gets label 0.
    std::vector<std::vector<double>> want;
    for (Eigen::Index i = 0; i < x.rows(); ++i)
        want.push_back({d2(x(i, 0), x(i, 1)), d2(x(i, 0) - 4, x(i, 1))});
    // The algorithm is selected after training, so that it predicts with the model just learned.
    Alg alg;
    ASSERT_TRUE(alg.set("PCA"));
    const auto r = alg.predict(points(x));
    ASSERT_TRUE(r);
    expect_posteriors(*r, want, {0.5, 0.5});
    EXPECT_EQ(label_ints(*r), (std::vector<std::int64_t>{0, 0, 1, 0}));

    // The same point by plain Euclidean distance goes the other way.
    Alg euclid;
    ASSERT_TRUE(euclid.set_parameters(
        ParamSet{"EUCLIDEAN", {{"weights", std::vector<std::string>{"1", "1"}}}}));
    ASSERT_TRUE(euclid.train(data));
    // Squared Euclidean distances are 7.09 to mean 0 and 5.49 to mean 1, so class 1 wins. This
    // shows that the covariance, and not the means alone, decides the result above.
    EXPECT_EQ(label_ints(*euclid.predict(points(x.topRows(1)))), (std::vector<std::int64_t>{1}));
}

TEST(PcaCrossCheck, OneComponentFollowsTheLargestPooledVariance) {
    const MatrixXd offsets = rows({{2, 1}, {-2, -1}, {-1, 1}, {1, -1}});
    // Moving class 1 by 3 along the second feature changes the means but not the scatter within
    // the classes. The pooled covariance is the same as in the previous test, and the direction
    // must follow it and not the gap between the means.
    const MLToolData data = data_of({offsets, offsets.rowwise() + RowVectorXd::Unit(2, 1) * 3});
    ASSERT_TRUE(alg_test::train("PCA", gauss("ml", "1"), data).result);
    const MatrixXd& t = model_entry("PCA", PCA_MDL_KEY_TRANS).as_matrix();
    ASSERT_EQ(t.rows(), 2);
    ASSERT_EQ(t.cols(), 1);
    // Largest eigenvalue of [[2.5, .5], [.5, 1]]: (3.5 + sqrt(3.25)) / 2.
    const double lambda = (3.5 + std::sqrt(3.25)) / 2;
    // lambda is about 2.651, so the kept direction has length about 0.614. Projecting onto it
    // divides by the standard deviation, which gives a Mahalanobis distance along one axis.
    EXPECT_NEAR(t.col(0).norm(), 1 / std::sqrt(lambda), 1e-12);
    // An eigenvector's sign is arbitrary; testing the eigenvalue equation accepts either sign,
    // where comparing with a fixed vector would not.
    EXPECT_TRUE((rows({{2.5, 0.5}, {0.5, 1}}) * t).isApprox(lambda * t, 1e-12));
    // Only the position along that direction counts.
    const Vector2d dir = t.col(0).normalized();
    // A quarter turn of dir. Its product with t is zero, so the 7.5 added along it below must
    // disappear in the projection.
    const Vector2d normal(-dir(1), dir(0));
    Alg alg;
    ASSERT_TRUE(alg.set("PCA"));
    MatrixXd moved(2, 2);
    moved.row(0) = (Vector2d(0.3, 2.0)).transpose();
    moved.row(1) = (Vector2d(0.3, 2.0) + 7.5 * normal).transpose();
    const auto r = alg.predict(points(moved));
    ASSERT_TRUE(r);
    // With two classes the posteriors sum to one, so comparing class 0 covers class 1 too. The
    // tolerance absorbs the rounding left by the projection.
    EXPECT_NEAR(r->posteriors(0, 0), r->posteriors(1, 0), 1e-9);
}

// QDA with all components: each class's own Mahalanobis distance, no determinant term.
TEST(QdaCrossCheck, PerClassMahalanobisWithoutDeterminant) {
    std::mt19937 gen(11);
    const MatrixXd a = alg_test::gaussian(gen, 40, 0, 0, 1.0, 0.3);
    const MatrixXd b = alg_test::gaussian(gen, 25, 1.5, 1, 0.4, 1.2);
    const auto t = alg_test::train("QDA", gauss("map", "2"), data_of({a, b}));
    ASSERT_TRUE(t.result) << t.out;
    // Under "map" a prior is the class's share of the training points, 40 and 25 out of 65;
    // unequal sizes are needed to tell it from "ml", which gives equal priors.
    const std::vector<double> priors{40.0 / 65, 25.0 / 65};
    EXPECT_TRUE(
        model_entry("QDA", QDA_MDL_KEY_PRIOR).as_matrix().isApprox(rows({{priors[0], priors[1]}})));

    const MatrixXd x = grid(-3, 4, 9);
    // Covariances are inverted directly here, whereas the classifier goes through scaled
    // eigenvectors. With both components kept the two routes give the same distance, up to
    // rounding.
    const MatrixXd ia = biased_cov(a).inverse();
    const MatrixXd ib = biased_cov(b).inverse();
    const RowVectorXd ma = a.colwise().mean();
    const RowVectorXd mb = b.colwise().mean();
    std::vector<std::vector<double>> want;
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
        const RowVectorXd da = x.row(i) - ma;
        const RowVectorXd db = x.row(i) - mb;
        // Row times matrix times column is a 1 x 1 matrix; (0) takes its single value.
        want.push_back({(da * ia * da.transpose())(0), (db * ib * db.transpose())(0)});
    }
    Alg alg;
    ASSERT_TRUE(alg.set("QDA"));
    const auto r = alg.predict(points(x));
    ASSERT_TRUE(r);
    expect_posteriors(*r, want, priors, 1e-7);
}

TEST(QdaCrossCheck, WideAndNarrowClassesWithOneMean) {
    // Two rings about the origin: narrow (radius 1) is class 0, wide (radius 4) class 1.
    MatrixXd narrow(8, 2), wide(8, 2);
    // Eight evenly spaced points on a circle of radius r have mean zero and biased covariance r *
    // r / 2 times the identity: 0.5 for the narrow ring and 8 for the wide one.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        narrow.row(i) << std::cos(a), std::sin(a);
        wide.row(i) << 4 * std::cos(a), 4 * std::sin(a);
    }
    ASSERT_TRUE(alg_test::train("QDA", gauss("ml", "2"), data_of({narrow, wide})).result);
    MatrixXd x = grid(-3, 3, 13);
    // Overwrites the corner (-3, -3), so the tie at the mean has a known row for the checks below.
    x.row(0) << 0, 0;  // the common mean
    Alg alg;
    ASSERT_TRUE(alg.set("QDA"));
    const auto r = alg.predict(points(x));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<std::int64_t>(r->labels[0]), 0);
    // Both distances are zero at the mean, so equal priors give one half. With a determinant term
    // the narrow class would be favoured 16 to 1 here, a posterior of about 0.94.
    EXPECT_NEAR(r->posteriors(0, 0), 0.5, 1e-12);
    // Squared distances are 2|x|^2 to the narrow class and |x|^2 / 8 to the wide one, so away from
    // the origin the wide class is nearer. At |x| = 0.5 they are 0.5 and 0.03125.
    for (Eigen::Index i = 1; i < x.rows(); ++i) {
        // The grid has the origin as a point of its own, at row 84. It is a tie again and says
        // nothing about the wide class, so it is left out.
        if (x.row(i).isZero(0.0)) continue;
        EXPECT_EQ(std::get<std::int64_t>(r->labels[static_cast<std::size_t>(i)]), 1) << x.row(i);
    }
}

// Two classes: the one discriminant direction is Sw^-1 (m1 - m0), scaled so that its
// eigenvalue (the trace of the rank-one J) becomes 1.
struct FisherReference {
    RowVectorXd m0, m1;
    std::vector<Eigen::VectorXd> t;  // per class (one entry shared for LDA)
};

// Works for two classes and two features. The class means and the grand mean lie on one line, so
// the between-class scatter Sb has rank one and Sw^-1 Sb has a single non-zero eigenvalue, equal
// to its trace. That avoids an eigenvalue solver in the reference.
FisherReference fisher(const MatrixXd& a, const MatrixXd& b, const std::vector<double>& p,
                       bool per_class) {
    FisherReference ref{a.colwise().mean(), b.colwise().mean(), {}};
    const double n = static_cast<double>(a.rows() + b.rows());
    // The grand mean counts points and ignores the priors, even under "ml". With 90 and 30 points
    // it lies a quarter of the way from m0 to m1, so d0 = -0.25 delta and d1 = 0.75 delta.
    const RowVectorXd g = (a.colwise().sum() + b.colwise().sum()) / n;
    const RowVectorXd d0 = ref.m0 - g, d1 = ref.m1 - g;
    const Vector2d delta = (ref.m1 - ref.m0).transpose();
    if (!per_class) {
        const MatrixXd sw = p[0] * biased_cov(a) + p[1] * biased_cov(b);
        // The priors weight the scatter of the means. With the offsets 0.25 and 0.75, Sb is 0.3125
        // times delta's outer product for equal priors and 0.1875 times it for priors 0.75 and
        // 0.25.
        const MatrixXd sb = p[0] * d0.transpose() * d0 + p[1] * d1.transpose() * d1;
        const Vector2d u = (sw.inverse() * delta).normalized();
        ref.t.push_back(u / std::sqrt((sw.inverse() * sb).trace()));
    } else {
        // The per-class variant weights both classes by 2 and not by their priors, so with the
        // same offsets Sb is 1.25 times delta's outer product whatever the prior option.
        const MatrixXd sb = 2 * d0.transpose() * d0 + 2 * d1.transpose() * d1;
        for (int k = 0; k < 2; ++k) {
            // The prior scales the class's own covariance. A prior of 0.25 instead of 0.5 doubles
            // the eigenvalue, which keeps the direction but shortens it by sqrt(2), so the prior
            // affects distances as well as the final weighting.
            const MatrixXd sw = p[static_cast<std::size_t>(k)] * biased_cov(k == 0 ? a : b);
            const Vector2d u = (sw.inverse() * delta).normalized();
            ref.t.push_back(u / std::sqrt((sw.inverse() * sb).trace()));
        }
    }
    return ref;
}

// The parameter is the algorithm key followed by the prior option, giving four runs of one test
// body.
class FisherCrossCheck : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(FisherCrossCheck, TwoClassesClosedForm) {
    const std::string key = GetParam().first;
    const std::string prior = GetParam().second;
    const bool per_class = key == "QLDA";
    std::mt19937 gen(5);
    const MatrixXd a = alg_test::gaussian(gen, 90, -0.5, 0.5, 0.5, 0.2);
    const MatrixXd b = alg_test::gaussian(gen, 30, 0.5, -0.2, 0.3, 0.6);
    // Class sizes are 90 and 30, hence 0.75 and 0.25 under "map". Changing the sizes below means
    // changing these numbers and the 120 in the fit score.
    const std::vector<double> p =
        prior == "map" ? std::vector<double>{0.75, 0.25} : std::vector<double>{0.5, 0.5};
    const auto t = alg_test::train(key, gauss(prior), data_of({a, b}));
    ASSERT_TRUE(t.result) << t.out;

    const FisherReference ref = fisher(a, b, p, per_class);
    const Value& trans = model_entry(key, ALG_MDL_KEY_TRANS);
    for (std::size_t k = 0; k < ref.t.size(); ++k) {
        // QLDA stores a list with one transform per class, while LDA stores a bare matrix; reading
        // one as the other is an error, so the accessor must follow the key.
        const MatrixXd& got = per_class ? trans.as_list()[k].as_matrix() : trans.as_matrix();
        ASSERT_EQ(got.rows(), 2);
        ASSERT_EQ(got.cols(), 1);  // l = min(C - 1, F) = 1
        // Same direction up to sign, same length.
        EXPECT_NEAR(std::abs(got.col(0).dot(ref.t[k])), ref.t[k].squaredNorm(), 1e-9);
        // The two checks belong together: equal length says nothing about direction, and the dot
        // product alone could match for a longer, tilted vector. With both, the vectors must be
        // parallel or opposite.
        EXPECT_NEAR(got.col(0).norm(), ref.t[k].norm(), 1e-9);
    }
    EXPECT_TRUE(model_entry(key, ALG_MDL_KEY_PRIOR).as_matrix().isApprox(rows({{p[0], p[1]}})));

    const MatrixXd x = grid(-2, 2, 11);
    std::vector<std::vector<double>> want;
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
        // For LDA front and back are the same single entry, so both distances use the shared
        // direction; for QLDA they are the entries of class 0 and class 1.
        const auto& t0 = ref.t.front();
        const auto& t1 = ref.t.back();
        const double z0 = (x.row(i) - ref.m0).dot(t0.transpose());
        const double z1 = (x.row(i) - ref.m1).dot(t1.transpose());
        // Squaring removes the arbitrary sign of the direction, so the reference and the learned
        // transform may point opposite ways.
        want.push_back({z0 * z0, z1 * z1});
    }
    Alg alg;
    ASSERT_TRUE(alg.set(key));
    const auto r = alg.predict(points(x));
    ASSERT_TRUE(r);
    expect_posteriors(*r, want, p, 1e-8);

    // Fit score: prior-weighted mean distance to the class mean, in feature space.
    double fit = 0;
    // Distances are taken between the original points and their class mean, unaffected by the
    // transform. The weighted sum is then divided by the number of points in both classes
    // together.
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        fit += p[0] * (a.row(i) - ref.m0).norm();
    for (Eigen::Index i = 0; i < b.rows(); ++i)
        fit += p[1] * (b.row(i) - ref.m1).norm();
    EXPECT_NEAR(t.result->score, fit / 120.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(LdaAndQlda, FisherCrossCheck,
                         ::testing::Values(std::pair{"LDA", "ml"}, std::pair{"LDA", "map"},
                                           std::pair{"QLDA", "ml"}, std::pair{"QLDA", "map"}));

TEST(LdaShapes, DirectionsAreMinOfClassesLessOneAndFeatures) {
    std::mt19937 gen(9);
    const MatrixXd c0 = alg_test::gaussian(gen, 30, 0, 0, 0.3, 0.3);
    const MatrixXd c1 = alg_test::gaussian(gen, 30, 3, 0, 0.3, 0.3);
    const MatrixXd c2 = alg_test::gaussian(gen, 30, 0, 3, 0.3, 0.3);
    const MatrixXd c3 = alg_test::gaussian(gen, 30, 3, 3, 0.3, 0.3);
    for (const char* key : {"LDA", "QLDA"}) {
        SCOPED_TRACE(key);
        for (const auto& classes :
             {std::vector<MatrixXd>{c0, c1, c2}, std::vector<MatrixXd>{c0, c1, c2, c3}}) {
            const auto t = alg_test::train(key, gauss(), data_of(classes));
            ASSERT_TRUE(t.result) << t.out;
            const Value& trans = model_entry(key, ALG_MDL_KEY_TRANS);
            // For QLDA the last class's transform is inspected. Three and four classes give min(2,
            // 2) and min(3, 2), so two columns are expected in both layouts.
            const MatrixXd& m =
                trans.is_list() ? trans.as_list().back().as_matrix() : trans.as_matrix();
            EXPECT_EQ(m.rows(), 2);
            EXPECT_EQ(m.cols(), 2);
            Alg alg;
            ASSERT_TRUE(alg.set(key));
            MLToolData train = data_of(classes);
            // Predicts the training points themselves; the aim is to show that the learned
            // directions separate the clusters, not to estimate accuracy on new data.
            const auto r = alg.predict(train);
            ASSERT_TRUE(r);
            int right = 0;
            for (std::size_t i = 0; i < r->labels.size(); ++i)
                right += labels_equal(r->labels[i], train.labels[i]);
            // Integer arithmetic rounds the limit down: 90 points give 85, so at least 86 must be
            // right, and 120 points give 114, so at least 115.
            EXPECT_GT(right, static_cast<int>(r->labels.size()) * 95 / 100);
        }
    }
}

// Two classes in two dimensions leave J singular by construction; whether LU meets an
// exactly zero pivot there is rounding, so it must not decide whether the demo trains.
TEST(LdaShapes, TwoClassesInTwoDimensionsAlwaysTrain) {
    // Many seeds are tried because one data set could pass by a lucky rounding. Both algorithms
    // see the same points, and the assertion stops at the first failure with its key and seed in
    // the message.
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::mt19937 gen(seed);
        const MLToolData data = data_of({alg_test::gaussian(gen, 40, -0.5, 0.5, 0.16, 0.16),
                                         alg_test::gaussian(gen, 40, 0.5, -0.5, 0.16, 0.16)});
        for (const char* key : {"LDA", "QLDA"}) {
            const auto t = alg_test::train(key, gauss(), data);
            ASSERT_TRUE(t.result) << key << " seed " << seed << ": " << t.out;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Failure tables

struct FailureCase {
    // Becomes part of the test name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there: letters and digits are enough.
    const char* name;
    const char* key;
    ParamBlock params;
    // A matrix's position in the list is its class label.
    std::vector<MatrixXd> classes;
    // The text expected after "train: " and up to the end of the line, so a message that merely
    // starts the same way does not count.
    const char* message;
};

// Three classes whose means lie on y = k x (collinear, not axis-aligned); the directions of
// J then hinge on rounding. These layouts meet the eigenvalue rows on this arithmetic.
std::vector<MatrixXd> collinear_means(double k, int points_per_class) {
    // Accepts 2 or 4 points per class; any other count would not match the number of values
    // streamed into the matrix. The points lie symmetrically about (3c, 3kc), which is therefore
    // the class mean.
    std::vector<MatrixXd> cls;
    for (int c = 0; c < 3; ++c) {
        // The height h grows with the class: 0.5, 1 and 1.5. With two points a class is a bare
        // segment of slope h, and it is the differing slopes that keep the pooled within-class
        // scatter invertible.
        const double x = 3.0 * c, y = k * x, h = 0.5 * (c + 1);
        MatrixXd m(points_per_class, 2);
        if (points_per_class == 2)
            m << x + 1, y + h, x - 1, y - h;
        else
            m << x + 1, y + h, x - 1, y - h, x + 1, y - h, x - 1, y + h;
        cls.push_back(m);
    }
    return cls;
}

// The points (1, k), (2, 2k) ... (6, 6k) lie on one line, so each covariance has rank one and its
// smaller eigenvalue is zero in theory. In the cases that use it, k = 0.5, exact in binary, yields
// a zero, while 0.1 and 0.2 yield tiny negative values.
std::vector<MatrixXd> on_line(double k) {
    MatrixXd a(3, 2), b(3, 2);
    for (int i = 0; i < 3; ++i) {
        a.row(i) << i + 1, k * (i + 1);
        b.row(i) << i + 4, k * (i + 4);
    }
    return {a, b};
}

std::vector<FailureCase> failure_cases() {
    // sq and far are two well-separated unit squares that train without trouble, so the cases
    // using this pair fail because of their parameters.
    const MatrixXd sq = rows({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    const MatrixXd far = sq.rowwise() + RowVectorXd::Constant(2, 5);
    // The second feature is constant, which makes its row and column of the covariance exactly
    // zero, with no rounding to blur it.
    const MatrixXd flat0 = rows({{0, 0}, {1, 0}, {2, 0}});
    const MatrixXd flat1 = rows({{5, 0}, {6, 0}, {8, 0}});
    // Identical points have zero covariance, so even a single kept component meets a zero
    // eigenvalue.
    const MatrixXd same = rows({{2, 2}, {2, 2}, {2, 2}});
    // Means (0,0), (3,0), (6,0) exactly: Sb has a zero row and column, J a zero column.
    const std::vector<MatrixXd> axis = {rows({{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}),
                                        rows({{4, 2}, {2, -2}, {4, -2}, {2, 2}}),
                                        rows({{7, 3}, {5, -3}, {7, -3}, {5, 3}})};
    // centred and centred2 both average to exactly (0, 0) but spread differently: the classes
    // differ, yet no scatter between their means is left to work with.
    const MatrixXd centred = rows({{1, 0}, {-1, 0}, {0, 2}, {0, -2}});
    const MatrixXd centred2 = rows({{3, 1}, {-3, -1}, {1, -3}, {-1, 3}});
    // Rows with two bad values fix the order of the checks: PCA looks at the prior first, QDA at
    // the component count. "singular matrix" comes from a failed inversion, the longer "singular
    // matrix model is none" from a kept eigenvalue of zero.
    return {
        {"PcaPrior", "PCA", gauss("MAP"), {sq, far}, "unknown value for priors"},
        {"PcaPriorMissing",
         "PCA",
         ParamBlock{
             {"ctype", "full"}, {"center", "untied"}, {"scale", "biased"}, {"n_components", "1"}},
         {sq, far},
         "unknown value for priors"},
        {"PcaPriorBeforeComponents", "PCA", gauss("x", "0"), {sq, far}, "unknown value for priors"},
        {"PcaZeroComponents", "PCA", gauss("ml", "0"), {sq, far}, "features out of range"},
        {"PcaTooManyComponents", "PCA", gauss("ml", "3"), {sq, far}, "features out of range"},
        {"PcaNegativeComponents", "PCA", gauss("ml", "-1"), {sq, far}, "features out of range"},
        {"PcaNegativeEigenvalue", "PCA", gauss("ml", "2"), on_line(0.1), "negative eigenvalues"},
        {"PcaZeroEigenvalue", "PCA", gauss("ml", "2"), on_line(0.5),
         "singular matrix model is none"},
        {"PcaFlatData", "PCA", gauss("ml", "2"), {flat0, flat1}, "singular matrix model is none"},
        {"QdaPrior", "QDA", gauss("maps"), {sq, far}, "unknown value for priors"},
        {"QdaComponentsBeforePrior", "QDA", gauss("x", "3"), {sq, far}, "features out of range"},
        {"QdaZeroComponents", "QDA", gauss("ml", "0"), {sq, far}, "features out of range"},
        {"QdaIdenticalPoints",
         "QDA",
         gauss("ml", "1"),
         {sq, same},
         "singular matrix model is none"},
        {"QdaNegativeEigenvalue",
         "QDA",
         gauss("ml", "2"),
         {on_line(0.2)[0], sq},
         "negative eigenvalues"},
        {"LdaPrior", "LDA", gauss(""), {sq, far}, "unknown value for priors"},
        {"LdaOneClass", "LDA", gauss(), {sq}, "singular matrix"},
        {"LdaCoincidingMeans", "LDA", gauss(), {centred, centred2}, "singular matrix"},
        {"LdaFlatWithinScatter", "LDA", gauss(), {flat0, flat1}, "singular matrix"},
        {"LdaSingularJ", "LDA", gauss(), axis, "singular matrix"},
        {"LdaNegativeEigenvalue", "LDA", gauss(), collinear_means(1.3, 4), "negative eigenvalues"},
        {"LdaZeroEigenvalue", "LDA", gauss(), collinear_means(1.5, 2),
         "singular matrix model is none"},
        {"QldaPrior", "QLDA", gauss("ML"), {sq, far}, "unknown value for priors"},
        {"QldaOneClass", "QLDA", gauss(), {sq}, "singular matrix"},
        {"QldaCoincidingMeans", "QLDA", gauss(), {centred, centred2}, "singular matrix"},
        {"QldaIdenticalPoints", "QLDA", gauss(), {sq, same}, "singular matrix"},
        {"QldaSingularJ", "QLDA", gauss(), axis, "singular matrix"},
        {"QldaNegativeEigenvalue", "QLDA", gauss(), collinear_means(0.7, 4),
         "negative eigenvalues"},
        {"QldaZeroEigenvalue", "QLDA", gauss(), collinear_means(1.2, 4),
         "singular matrix model is none"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// FailureCase; otherwise a failing case is shown as a dump of the object's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// The plain TEST(FailureTable, ...) cases further down share just the name. They take no parameter
// and are listed apart from AllRows/FailureTable.
class FailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTable, MessageEmptiedModelAndAbsentResult) {
    const FailureCase& c = GetParam();
    // A model from an earlier good training must not survive the failure.
    ASSERT_TRUE(alg_test::train(c.key, gauss("ml", "1"), two_gaussians()).result);
    // Without this check, finding an empty model after the failure would prove nothing.
    ASSERT_FALSE(ALGS.find(c.key)->model_d.model.is_empty());

    const auto t = alg_test::train(c.key, c.params, data_of(c.classes));
    EXPECT_FALSE(t.result);
    // The closing newline matters: it stops "singular matrix" from matching the longer message
    // that begins with the same words.
    EXPECT_NE(t.out.find(std::string("train: ") + c.message + "\n"), std::string::npos) << t.out;
    // rfind with start position 0 can match at the beginning alone, so this is a "starts with"
    // test.
    EXPECT_EQ(t.out.rfind("Error: tolv_", 0), 0u) << t.out;
    // Exactly one error line: the message of the first failing step.
    EXPECT_EQ(std::count(t.out.begin(), t.out.end(), '\n'), 1) << t.out;
    EXPECT_TRUE(ALGS.find(c.key)->model_d.model.is_empty());
    // The name stays although the model is emptied, which is why the prediction below complains of
    // an empty model and not of a wrong name.
    EXPECT_EQ(ALGS.find(c.key)->model_d.name, c.key);

    Alg alg;
    ASSERT_TRUE(alg.set(c.key));
    StdoutCapture cap;
    EXPECT_FALSE(alg.predict(two_gaussians()));
    EXPECT_NE(cap.text().find("predict: model parameter is empty\n"), std::string::npos)
        << cap.text();
}

INSTANTIATE_TEST_SUITE_P(AllRows, FailureTable, ::testing::ValuesIn(failure_cases()),
                         // Not "info": the macro has a parameter of that name (-Wshadow).
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FailureTable, PredictWithAnotherAlgorithmsModel) {
    for (const char* key : {"PCA", "QDA", "LDA", "QLDA"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(alg_test::train(key, gauss("ml", "2"), two_gaussians()).result);
        // The model itself is valid and comes from the very algorithm that is asked to predict;
        // the name alone is wrong, so the name check is the one that must reject it.
        const ModelRecord other{key == std::string("LDA") ? "QLDA" : "LDA",
                                ALGS.find(key)->model_d.model};
        Alg alg;
        ASSERT_TRUE(alg.set(key));
        StdoutCapture cap;
        EXPECT_FALSE(alg.predict(two_gaussians(), &other));
        EXPECT_NE(cap.text().find("predict: incorrect model name\n"), std::string::npos)
            << cap.text();
    }
}

TEST(FailureTable, ConversionAndCovarianceErrorsGoToTheCaller) {
    const MLToolData data = two_gaussians();
    struct Case {
        const char* key;
        ParamBlock params;
        const char* needle;
    };
    // A word, a fraction, an empty string and an absent entry are all refused as component counts,
    // so "1.5" is not cut down to 1. The rest spoil one covariance option each, or leave the
    // options out.
    const std::vector<Case> cases = {
        {"PCA", gauss("ml", "two"), "n_components"},
        {"PCA", gauss("ml", "1.5"), "n_components"},
        {"QDA", gauss("ml", ""), "n_components"},
        {"QDA",
         ParamBlock{{"prior", "ml"}, {"ctype", "full"}, {"center", "untied"}, {"scale", "biased"}},
         "n_components"},
        {"PCA", gauss("ml", "2", "Full"), "invalid covariance options"},
        {"QDA", gauss("ml", "2", "full", "middle"), "invalid covariance options"},
        {"LDA", gauss("ml", "2", "full", "untied", "unbiassed"), "invalid covariance options"},
        {"QLDA", ParamBlock{{"prior", "ml"}}, "invalid covariance options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(alg_test::train(c.key, gauss("ml", "1"), data).result);
        Alg alg;
        // Setting bad values succeeds; they are examined when training starts, which is where the
        // exception is expected.
        ASSERT_TRUE(alg.set_parameters(ParamSet{c.key, c.params}));
        // A try block in place of EXPECT_THROW, because the message must be inspected too. An
        // exception of another type is not caught here and fails the test.
        try {
            (void)alg.train(data);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
        }
        // No half-updated model is left behind.
        EXPECT_TRUE(ALGS.find(c.key)->model_d.model.is_empty());
    }
    // With a bad prior too, PCA reports the prior and QDA the conversion error.
    EXPECT_FALSE(alg_test::train("PCA", gauss("x", "two"), data).result);
    // The conversion comes before QDA's prior check, so the exception leaves training before the
    // bad prior can be reported.
    EXPECT_THROW((void)alg_test::train("QDA", gauss("x", "two"), data), std::invalid_argument);
}

TEST(FailureTable, TooFewPointsForTheCovarianceDivisorIsAClearError) {
    // One point per class: no unbiased estimate exists.
    const MLToolData data = data_of({rows({{0, 0}}), rows({{3, 1}})});
    for (const char* key : {"PCA", "QDA", "LDA", "QLDA"}) {
        SCOPED_TRACE(key);
        Alg alg;
        ASSERT_TRUE(
            alg.set_parameters(ParamSet{key, gauss("ml", "1", "full", "none", "empirical")}));
        // Too little data is a runtime_error, whereas bad options raise invalid_argument. The
        // latter is a logic_error and would slip past this handler, so the test also fixes which
        // kind is thrown.
        try {
            (void)alg.train(data);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("too few points"), std::string::npos) << e.what();
        }
    }
}

TEST(FailureTable, UnusableTrainingData) {
    MatrixXd nan_rows = rows({{0, 0}, {1, 1}, {0, 1}});
    // A single bad coordinate among otherwise usable points must be enough to refuse the whole
    // set.
    nan_rows(1, 1) = std::nan("");
    for (const char* key : {"PCA", "QDA", "LDA", "QLDA"}) {
        SCOPED_TRACE(key);
        const auto t =
            alg_test::train(key, gauss(), data_of({nan_rows, rows({{5, 5}, {6, 5}, {5, 6}})}));
        // Bad data is reported as a printed error and an absent result, not as an exception,
        // unlike the conversion errors above.
        EXPECT_FALSE(t.result);
        EXPECT_NE(t.out.find("data holds values that are not finite"), std::string::npos) << t.out;
        const auto empty = alg_test::train(key, gauss(), data_of({}));
        EXPECT_FALSE(empty.result);
        EXPECT_NE(empty.out.find("no training data"), std::string::npos) << empty.out;
    }
}

// ---------------------------------------------------------------------------------------
// Prediction

TEST(Prediction, FarPointsGoToTheNearestClassNotToClassZero) {
    // Both classes share one cloud shape, so for every algorithm the nearer side of the
    // bisector decides, however far out: there exp(-d^2/2) underflows for both classes.
    std::mt19937 gen(17);
    // Both classes are shifted copies of this one cloud, so their covariances agree up to rounding
    // and the per-class methods draw the same boundary as the pooled ones.
    const MatrixXd cloud = alg_test::gaussian(gen, 60, 0, 0, 0.2, 0.2);
    const MLToolData data = data_of({cloud.rowwise() + (RowVectorXd(2) << -0.5, 0.5).finished(),
                                     cloud.rowwise() + (RowVectorXd(2) << 0.5, -0.5).finished()});
    for (const char* key : {"PCA", "QDA", "LDA", "QLDA"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(alg_test::train(key, gauss("ml", "2"), data).result);
        Alg alg;
        ASSERT_TRUE(alg.set(key));
        const auto r =
            alg.predict(points(rows({{400, -400}, {-400, 400}, {-3000, 10}, {0.5, -0.5}})));
        ASSERT_TRUE(r);
        // The first point is the telling one: if both densities were rounded to 0, the tie rule
        // would hand it to class 0, but it lies on the side of class 1. The last point sits near a
        // class centre as an ordinary case.
        EXPECT_EQ(label_ints(*r), (std::vector<std::int64_t>{1, 0, 0, 1}));
        EXPECT_TRUE(r->posteriors.allFinite());
        EXPECT_TRUE((r->posteriors.rowwise().sum().array() - 1.0).abs().maxCoeff() < 1e-12);
    }
}

TEST(Prediction, MalformedModelsThrowInsteadOfCrashing) {
    ASSERT_TRUE(alg_test::train("QLDA", gauss(), two_gaussians()).result);
    const Value good = ALGS.find("QLDA")->model_d.model;
    ASSERT_TRUE(alg_test::train("PCA", gauss("ml", "2"), two_gaussians()).result);
    const Value good_pca = ALGS.find("PCA")->model_d.model;

    // Replaces one entry of a trained model and leaves the others as learned, so the throw can be
    // put down to that entry.
    auto with = [](Value v, const char* key, Value part) {
        v.set(key, std::move(part));
        return v;
    };
    struct Case {
        const char* key;
        Value model;
    };
    // The cases cover wrong types, wrong counts and wrong widths. The prior (-0.5, 1.5) sums to 1,
    // so a check of the sum alone would miss it. QLDA needs a list of transforms and PCA a single
    // matrix, and each is given the other's form.
    const std::vector<Case> cases = {
        {"QLDA", Value("text")},
        {"QLDA", Value(MatrixXd::Ones(2, 2))},
        {"QLDA", with(good, "prior", Value("ml"))},
        {"QLDA", with(good, "prior", Value::row(RowVectorXd::Constant(3, 0.3)))},
        {"QLDA", with(good, "prior", Value::row((RowVectorXd(2) << -0.5, 1.5).finished()))},
        {"QLDA", with(good, "means", Value::list())},
        {"QLDA", with(good, "means",
                      Value(Value::List{Value::row(RowVectorXd::Zero(2)),
                                        Value::row(RowVectorXd::Zero(3))}))},
        {"QLDA", with(good, "transform", Value(MatrixXd::Ones(2, 1)))},
        {"QLDA", with(good, "transform", Value(Value::List{Value(MatrixXd::Ones(2, 1))}))},
        {"QLDA",
         with(good, "transform",
              Value(Value::List{Value(MatrixXd::Ones(3, 1)), Value(MatrixXd::Ones(3, 1))}))},
        {"PCA", with(good_pca, "transform", Value(Value::List{}))},
        {"PCA", with(good_pca, "transform", Value(MatrixXd::Ones(5, 2)))},
        {"PCA", with(good_pca, "means", Value(MatrixXd::Ones(2, 3)))},
        {"PCA", Value::map({{"prior", Value::row(RowVectorXd::Constant(2, 0.5))}})},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Alg alg;
        ASSERT_TRUE(alg.set(cases[i].key));
        // The name matches the algorithm, so the name check passes and the malformed contents are
        // what prediction has to deal with.
        const ModelRecord record{cases[i].key, cases[i].model};
        EXPECT_THROW((void)alg.predict(two_gaussians(), &record), std::exception);
    }
    // Data of another width than the model's.
    Alg alg;
    ASSERT_TRUE(alg.set("PCA"));
    // Three features meet the two-feature PCA model trained at the top of the test, so here the
    // model is intact and the data is at fault.
    MLToolData wide = points(MatrixXd::Ones(4, 3));
    EXPECT_THROW((void)alg.predict(wide), std::invalid_argument);
}

TEST(Prediction, ModelFileAndCopyPredictIdentically) {
    const test::TempDir dir("zarn_alg_discriminant");
    const MLToolData data = two_gaussians(21, 50, 30);
    const MLToolData x = points(grid(-2, 2, 25));
    for (const char* key : {"PCA", "QDA", "LDA", "QLDA"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(alg_test::train(key, gauss("map", "2"), data).result);
        Alg alg;
        ASSERT_TRUE(alg.set(key));
        const auto before = alg.predict(x);
        ASSERT_TRUE(before);
        // Taken before the registry's model is spoiled, so it shows later whether a copy keeps the
        // learned model independently.
        const Alg copy(alg);
        const std::string file = dir.path(std::string(key) + ".pkl");
        ASSERT_TRUE(alg.save_model(file));
        // Spoil the instance, then load the file back.
        ASSERT_FALSE(alg_test::train(key, gauss("none"), data).result);
        Alg loaded;
        ASSERT_TRUE(loaded.load_model(file));
        const auto after = loaded.predict(x);
        ASSERT_TRUE(after);
        // Exact equality is intended: the file must bring every stored number back unchanged, not
        // just approximately.
        EXPECT_EQ(after->posteriors, before->posteriors);
        EXPECT_EQ(label_ints(*after), label_ints(*before));
        // Copying the copy checks a second generation as well; its predictions must also match to
        // the last bit.
        Alg copied(copy);
        const auto from_copy = copied.predict(x);
        ASSERT_TRUE(from_copy);
        EXPECT_EQ(from_copy->posteriors, before->posteriors);
    }
}

TEST(Prediction, EmptyDataGivesEmptyResult) {
    ASSERT_TRUE(alg_test::train("LDA", gauss(), two_gaussians()).result);
    Alg alg;
    ASSERT_TRUE(alg.set("LDA"));
    // Zero rows but still two columns, so the width agrees with the model. Prediction accepts this
    // and returns a present but empty result, whereas training refuses empty data.
    const auto r = alg.predict(points(MatrixXd(0, 2)));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->labels.empty());
    EXPECT_EQ(r->posteriors.rows(), 0);
}

// ---------------------------------------------------------------------------------------
// Registry and diagnostics

TEST(Registry, OwnClassifiersInTheirPlaces) {
    const auto keys = ALGS.keys();
    // Guards the begin() + 4 below, which needs the four leading keys and at least one more.
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"PCA", "LDA", "QDA", "QLDA"}));
    // The library-backed classifiers in between may be present or not, so EUCLIDEAN is looked up
    // and not expected at a fixed index.
    const auto euclid = std::find(keys.begin(), keys.end(), "EUCLIDEAN");
    ASSERT_NE(euclid, keys.end());
    // Nothing but the library-backed classifiers stands between QLDA and EUCLIDEAN.
    for (auto it = keys.begin() + 4; it != euclid; ++it)
        EXPECT_TRUE(*it == "NB" || *it == "KNN" || *it == "RNF" || *it == "SVM" ||
                    *it == "KMEANS" || *it == "MLP")
            << *it;
    for (const char* key : {"PCA", "LDA", "QDA", "QLDA", "EUCLIDEAN"}) {
        const AlgBase* alg = ALGS.find(key);
        ASSERT_NE(alg, nullptr);
        EXPECT_EQ(alg->class_name(), key);
        // A clone must keep its concrete class; one sliced to the base would not report this name.
        EXPECT_EQ(alg->clone()->class_name(), key);
    }
}

TEST(Diagnostics, TraceLinesAtFull) {
    ASSERT_TRUE(alg_test::train("QDA", gauss(), two_gaussians()).result);
    Dbgl dbgl;
    // The level is shared state, so it has to be lowered again before the test ends: trace lines
    // in other tests would break those that count output lines.
    dbgl.set(FULL);
    StdoutCapture cap;
    // The cast is valid because the entry registered under this key is a QDA. Training and
    // prediction then run directly on the local copy, which needs its parameters set by hand.
    QDA qda(*static_cast<QDA*>(ALGS.find("QDA")));
    qda.params_d.params = gauss();
    const bool trained = qda.train(two_gaussians(), false, "").has_value();
    const bool predicted = qda.predict(two_gaussians(), nullptr).has_value();
    // The outcomes are kept in booleans first, so the level is back to NONE before any check is
    // evaluated.
    dbgl.set(NONE);
    EXPECT_TRUE(trained && predicted);
    EXPECT_NE(cap.text().find("tolv_alg_qda.cpp (line: "), std::string::npos);
    EXPECT_NE(cap.text().find(" train: training a model\n"), std::string::npos) << cap.text();
    EXPECT_NE(cap.text().find(" predict: entering predict\n"), std::string::npos) << cap.text();
}

}  // namespace
}  // namespace zarn
