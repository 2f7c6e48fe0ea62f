/*
 * Checks the covariance estimates of cov_tools against scatter matrices summed by plain loops. One
 * small fixture, two clusters of 3 and 5 points, is passed to compute under the different types,
 * centrings and scalings, and the loop sums are divided by divisors written out by hand. With N =
 * 8 points and K = 2 classes these are 8, N - 1 = 7 and N - K = 6. Further tests cover options and
 * data for which no estimate exists, where an empty optional is expected. The last test changes
 * the debug level, which compute reads without being passed it, and sets it back to NONE.
 */
#include "toolkit/tolv_cov_tools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/tolv_debug_tools.h"

namespace zarn {
namespace {

using cov_tools::Classes;
using Eigen::MatrixXd;

// Independent reference: scatter of the rows about their own mean, by plain loops.
MatrixXd loop_scatter(const MatrixXd& a) {
    // Needs at least one row, as the mean divides by n. The result is the bare sum of products;
    // the caller applies the divisor.
    const auto n = a.rows();
    const auto d = a.cols();
    std::vector<double> mean(static_cast<std::size_t>(d), 0.0);
    for (Eigen::Index j = 0; j < d; ++j) {
        for (Eigen::Index i = 0; i < n; ++i)
            mean[j] += a(i, j);
        mean[j] /= static_cast<double>(n);
    }
    MatrixXd s = MatrixXd::Zero(d, d);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index r = 0; r < d; ++r)
            for (Eigen::Index c = 0; c < d; ++c)
                s(r, c) += (a(i, r) - mean[r]) * (a(i, c) - mean[c]);
    return s;
}

// Joins the classes in order into one matrix, for estimates that ignore class limits. It needs at
// least one class, because the width comes from the first, and the same width in the others.
MatrixXd stacked(const Classes& classes) {
    Eigen::Index rows = 0;
    for (const auto& x : classes)
        rows += x.rows();
    MatrixXd out(rows, classes.front().cols());
    // The first free row of the result.
    Eigen::Index at = 0;
    for (const auto& x : classes) {
        out.middleRows(at, x.rows()) = x;
        at += x.rows();
    }
    return out;
}

// 3 points about (-4, 1) and 5 about (4, -2). The unequal sizes give the classes different
// weights, and the wide gap makes tied and untied centring differ clearly. The generator is seeded
// anew on each call, so repeated calls return the same points.
Classes two_clusters() {
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    MatrixXd a(3, 2), b(5, 2);
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        a.row(i) << -4 + noise(gen), 1 + noise(gen);
    for (Eigen::Index i = 0; i < b.rows(); ++i)
        b.row(i) << 4 + noise(gen), -2 + 2 * noise(gen);
    return {a, b};
}

void expect_near(const MatrixXd& got, const MatrixXd& want, double tol = 1e-12) {
    // The shapes come first, since Eigen cannot subtract matrices of different sizes. A failed
    // assertion leaves this helper only, and the calling test goes on.
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    EXPECT_LE((got - want).cwiseAbs().maxCoeff(), tol) << "got\n" << got << "\nwant\n" << want;
}

TEST(CovTools, TiedEqualsNoneEqualsCovarianceOfAllPoints) {
    const Classes data = two_clusters();
    const auto tied = cov_tools::compute(data, CTYPE_FULL, CENTER_TIED, SCALE_BIASED);
    const auto none = cov_tools::compute(data, CTYPE_FULL, CENTER_NONE, SCALE_BIASED);
    ASSERT_TRUE(tied && none);
    const MatrixXd all = stacked(data);
    expect_near(*tied, loop_scatter(all) / 8.0);
    // "None" still measures from the mean of all points; it does not mean raw second moments about
    // the origin.
    expect_near(*none, *tied);
}

TEST(CovTools, UntiedIsThePooledWithinClassEstimate) {
    const Classes data = two_clusters();
    const auto untied = cov_tools::compute(data, CTYPE_FULL, CENTER_UNTIED, SCALE_BIASED);
    const auto tied = cov_tools::compute(data, CTYPE_FULL, CENTER_TIED, SCALE_BIASED);
    ASSERT_TRUE(untied && tied);
    // Each class is taken about its own mean, but the sum is divided by all 8 points, not by N -
    // K.
    expect_near(*untied, (loop_scatter(data[0]) + loop_scatter(data[1])) / 8.0);
    // The spread between the far-apart means is gone.
    EXPECT_LT(untied->trace() * 10.0, tied->trace());
}

TEST(CovTools, DefaultsAreFullUntiedBiased) {
    const Classes data = two_clusters();
    const auto dflt = cov_tools::compute(data);
    ASSERT_TRUE(dflt);
    // The literal words also pin the option names behind the constants, and the zero tolerance
    // demands identical numbers.
    expect_near(*dflt, *cov_tools::compute(data, "full", "untied", "biased"), 0.0);
}

TEST(CovTools, DiagonalKeepsTheDiagonalOfFullForEveryOption) {
    const Classes data = two_clusters();
    for (const char* center : {CENTER_NONE, CENTER_TIED, CENTER_UNTIED}) {
        for (const char* scale : {SCALE_NONE, SCALE_BIASED, SCALE_UNBIASED, SCALE_EMP}) {
            SCOPED_TRACE(std::string(center) + " " + scale);
            const auto full = cov_tools::compute(data, CTYPE_FULL, center, scale);
            const auto diag = cov_tools::compute(data, CTYPE_DIAG, center, scale);
            ASSERT_TRUE(full && diag);
            EXPECT_EQ((*diag)(0, 1), 0.0);
            EXPECT_EQ((*diag)(1, 0), 0.0);
            EXPECT_DOUBLE_EQ((*diag)(0, 0), (*full)(0, 0));
            EXPECT_DOUBLE_EQ((*diag)(1, 1), (*full)(1, 1));
            // A full matrix that was already diagonal would make the zero checks above prove
            // nothing.
            EXPECT_NE((*full)(0, 1), 0.0);
        }
    }
}

TEST(CovTools, ScalingDivisors) {
    const Classes data = two_clusters();
    for (const char* center : {CENTER_NONE, CENTER_TIED, CENTER_UNTIED}) {
        SCOPED_TRACE(center);
        const auto none = cov_tools::compute(data, CTYPE_FULL, center, SCALE_NONE);
        const auto biased = cov_tools::compute(data, CTYPE_FULL, center, SCALE_BIASED);
        const auto unbiased = cov_tools::compute(data, CTYPE_FULL, center, SCALE_UNBIASED);
        ASSERT_TRUE(none && biased && unbiased);
        // Without scaling the result is the scatter itself, 8 times the biased estimate. The
        // unbiased divisor is N - 1 = 7 for all three centrings, so untied centring does not
        // switch it to N - K.
        expect_near(*none, 8.0 * *biased);
        expect_near(*unbiased, *none / 7.0);
    }
}

TEST(CovTools, EmpiricalIsIndependentOfCentringAndPoolsUnbiasedClassCovariances) {
    const Classes data = two_clusters();
    // The same as weighting the unbiased class covariances: (2/6) * (scatter / 2) + (4/6) *
    // (scatter / 4) is the sum of both scatters over 6.
    const MatrixXd want = (loop_scatter(data[0]) + loop_scatter(data[1])) / (8.0 - 2.0);
    for (const char* center : {CENTER_NONE, CENTER_TIED, CENTER_UNTIED}) {
        SCOPED_TRACE(center);
        const auto emp = cov_tools::compute(data, CTYPE_FULL, center, SCALE_EMP);
        ASSERT_TRUE(emp);
        expect_near(*emp, want);
    }
    // One class: the unbiased covariance of that class.
    const auto one = cov_tools::compute({data[1]}, CTYPE_FULL, CENTER_TIED, SCALE_EMP);
    ASSERT_TRUE(one);
    // 5 rows in one class: N - K = 5 - 1 = 4.
    expect_near(*one, loop_scatter(data[1]) / 4.0);
}

TEST(CovTools, EmpiricalWeights) {
    const auto w = cov_tools::calculate_empirical_weights(two_clusters());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 2u);
    // (rows - 1) / (N - K) per class: (3 - 1) / 6 and (5 - 1) / 6, which add up to 1.
    EXPECT_DOUBLE_EQ((*w)[0], 2.0 / 6.0);
    EXPECT_DOUBLE_EQ((*w)[1], 4.0 / 6.0);
}

TEST(CovTools, SingleClassIsTheSameForEveryCentring) {
    // With one class, its own mean is also the mean of all points, so the centrings have nothing
    // to differ in.
    const Classes one{two_clusters()[1]};
    const auto a = cov_tools::compute(one, CTYPE_FULL, CENTER_NONE, SCALE_UNBIASED);
    const auto b = cov_tools::compute(one, CTYPE_FULL, CENTER_TIED, SCALE_UNBIASED);
    const auto c = cov_tools::compute(one, CTYPE_FULL, CENTER_UNTIED, SCALE_UNBIASED);
    ASSERT_TRUE(a && b && c);
    expect_near(*a, loop_scatter(one[0]) / 4.0);
    expect_near(*b, *a);
    expect_near(*c, *a);
}

TEST(CovTools, OptionsOutsideTheirSetsGiveAbsent) {
    const Classes data = two_clusters();
    // Names are matched with their case: "Full", "Tied" and "Empirical" are all turned down.
    EXPECT_FALSE(cov_tools::compute(data, "Full", CENTER_UNTIED, SCALE_BIASED));
    EXPECT_FALSE(cov_tools::compute(data, CTYPE_FULL, "Tied", SCALE_BIASED));
    EXPECT_FALSE(cov_tools::compute(data, CTYPE_FULL, CENTER_TIED, "Empirical"));
    EXPECT_FALSE(cov_tools::compute(data, "", CENTER_TIED, SCALE_BIASED));
    // The accepted word is "diagonal", as the trace test shows; the short form is refused.
    EXPECT_FALSE(cov_tools::compute_emp(data, "diag", CENTER_TIED, SCALE_EMP));
    EXPECT_FALSE(cov_tools::calculate(stacked(data), CTYPE_FULL, "unbiassed"));
    EXPECT_FALSE(cov_tools::valid_options(CTYPE_FULL, CENTER_TIED, ""));
    EXPECT_TRUE(cov_tools::valid_options(CTYPE_DIAG, CENTER_NONE, SCALE_EMP));
}

TEST(CovTools, ZeroDivisorsGiveAbsentNotInfinity) {
    const MatrixXd one_row = (MatrixXd(1, 2) << 1.0, 2.0).finished();
    const MatrixXd no_rows(0, 2);
    // One row gives N - 1 = 0, and the next line gives N = 0.
    EXPECT_FALSE(cov_tools::compute({one_row}, CTYPE_FULL, CENTER_UNTIED, SCALE_UNBIASED));
    EXPECT_FALSE(cov_tools::compute({no_rows}, CTYPE_FULL, CENTER_UNTIED, SCALE_BIASED));
    // Every class a single row: N - K = 0.
    EXPECT_FALSE(cov_tools::compute({one_row, one_row}, CTYPE_FULL, CENTER_NONE, SCALE_EMP));
    // Here too N - K = 2 - 2 = 0, so the weights have no divisor.
    EXPECT_FALSE(cov_tools::calculate_empirical_weights({one_row, one_row}));
    // An empty class would get a negative weight.
    EXPECT_FALSE(cov_tools::calculate_empirical_weights({two_clusters()[0], no_rows}));
    // One row with "biased" or "none" is a valid (zero) estimate.
    const auto biased = cov_tools::compute({one_row}, CTYPE_FULL, CENTER_UNTIED, SCALE_BIASED);
    ASSERT_TRUE(biased);
    // A single row minus its own mean is exactly zero, hence no tolerance.
    EXPECT_TRUE(biased->isZero(0.0));
}

TEST(CovTools, SingleRowClassAddsNothingToTheEmpiricalEstimate) {
    const Classes data = two_clusters();
    // Far from both clusters, so any leak into the estimate would show.
    const MatrixXd lone = (MatrixXd(1, 2) << 100.0, -50.0).finished();
    const auto w = cov_tools::calculate_empirical_weights({data[0], lone, data[1]});
    ASSERT_TRUE(w);
    // (1 - 1) / (9 - 3) = 0.
    EXPECT_EQ((*w)[1], 0.0);
    const auto emp =
        cov_tools::compute({data[0], lone, data[1]}, CTYPE_FULL, CENTER_NONE, SCALE_EMP);
    ASSERT_TRUE(emp);
    // One more row and one more class cancel out: 9 - 3 is the same 6 as 8 - 2, so the estimate
    // equals the one without the lone row.
    expect_near(*emp, (loop_scatter(data[0]) + loop_scatter(data[1])) / (9.0 - 3.0));
    // The lone class's own unbiased covariance would be 0 / 0, and a weight of 0 does not remove a
    // NaN.
    EXPECT_TRUE(emp->allFinite());
}

TEST(CovTools, MalformedInputGivesAbsent) {
    // No class at all; the next line has classes of 2 and 3 columns, which cannot be pooled.
    EXPECT_FALSE(cov_tools::compute({}, CTYPE_FULL, CENTER_UNTIED, SCALE_BIASED));
    EXPECT_FALSE(cov_tools::compute({MatrixXd::Ones(3, 2), MatrixXd::Ones(3, 3)}));
}

TEST(CovTools, DebiasRemovesColumnMeansAndLeavesTheInputAlone) {
    const MatrixXd a = (MatrixXd(3, 2) << 1, 10, 2, 20, 6, 60).finished();
    const MatrixXd copy = a;
    const MatrixXd z = cov_tools::debias(a);
    // The column means are 3 and 30, so 1, 2, 6 become -2, -1, 3 and the second column ten times
    // that.
    expect_near(z, (MatrixXd(3, 2) << -2, -20, -1, -10, 3, 30).finished());
    EXPECT_EQ(a, copy);
}

TEST(CovTools, TraceLinesOnlyAboveBrief) {
    const Classes data = two_clusters();
    // The first run is at the level in force when the test starts and must print nothing.
    testing::internal::CaptureStdout();
    (void)cov_tools::compute(data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    Dbgl dbgl;
    dbgl.set(SHORT);
    testing::internal::CaptureStdout();
    (void)cov_tools::compute(data, CTYPE_DIAG, CENTER_TIED, SCALE_UNBIASED);
    const std::string out = testing::internal::GetCapturedStdout();
    // Set back before the checks, so the tests that follow in this process stay quiet.
    dbgl.set(NONE);
    EXPECT_NE(out.find("tolv_cov_tools.cpp (line: "), std::string::npos) << out;
    EXPECT_NE(out.find("compute: ctype = diagonal, center = tied, scale = unbiased\n"),
              std::string::npos)
        << out;
    // The three messages show the tied path: compute hands over to calculate, which no longer gets
    // a centring, and the data is debiased on the way.
    EXPECT_NE(out.find("calculate: ctype = diagonal, scale = unbiased\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("debias: debiasing data\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zarn
