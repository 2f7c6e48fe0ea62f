// Sampling of the demonstration patterns: statistics, fallbacks, counts and geometry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "patterns/zarn_constants_datagen.h"
#include "patterns/zarn_pattern_math.h"

namespace zarn {
namespace {

// NaN marks an entry as absent, which brings in a default. Infinity counts as an entered value: it
// is refused and leads to an empty class, so the two must not be swapped in the cases below.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Eigen::Vector2d vec(const DefaultMean& m) {
    return {m[0], m[1]};
}
// Eigen's comma initializer fills row by row, so c[i][j] lands at (i, j). finished() turns the
// initializer into a real matrix that can be returned by value.
Eigen::Matrix2d mat(const DefaultCov& c) {
    return (Eigen::Matrix2d() << c[0][0], c[0][1], c[1][0], c[1][1]).finished();
}
Eigen::Matrix2d mat(double a, double b, double c, double d) {
    return (Eigen::Matrix2d() << a, b, c, d).finished();
}

// Needs at least one point: with none the division is 0/0 and the mean is NaN, which fails every
// comparison made with it. It indexes y by the length of x, so the two must be equally long.
Eigen::Vector2d sample_mean(const ClassPoints& p) {
    Eigen::Vector2d m = Eigen::Vector2d::Zero();
    for (std::size_t i = 0; i < p.x.size(); ++i)
        m += Eigen::Vector2d(p.x[i], p.y[i]);
    return m / static_cast<double>(p.x.size());
}

// Divides by n - 1 because the mean comes from the same points, so at least two points are
// required.
Eigen::Matrix2d sample_cov(const ClassPoints& p) {
    const Eigen::Vector2d m = sample_mean(p);
    Eigen::Matrix2d c = Eigen::Matrix2d::Zero();
    for (std::size_t i = 0; i < p.x.size(); ++i) {
        const Eigen::Vector2d d = Eigen::Vector2d(p.x[i], p.y[i]) - m;
        // The outer product of a deviation with itself gives a symmetric 2x2 matrix: squares on
        // the diagonal, the x-y product off it.
        c += d * d.transpose();
    }
    return c / static_cast<double>(p.x.size() - 1);
}

// Checks that the points look like n draws of N(mean, cov): sample mean within six standard
// errors and every covariance element within six standard errors of its estimate.
void expect_normal_sample(const ClassPoints& p, std::size_t n, const Eigen::Vector2d& mean,
                          const Eigen::Matrix2d& cov, const std::string& what) {
    SCOPED_TRACE(what);
    // The sizes are asserted first because sample_mean and sample_cov read y at every index of x.
    // A failed ASSERT leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_EQ(p.x.size(), n);
    ASSERT_EQ(p.y.size(), n);
    const double dn = static_cast<double>(n);
    const Eigen::Vector2d m = sample_mean(p);
    const Eigen::Matrix2d c = sample_cov(p);
    for (int i = 0; i < 2; ++i) {
        // The standard error of a mean is sqrt(variance / n). For variance 0.5 and n = 3000 that
        // is about 0.0129, so the tolerance is about 0.077. The added 1e-12 leaves room for
        // rounding when the variance is zero.
        EXPECT_NEAR(m(i), mean(i), 6.0 * std::sqrt(cov(i, i) / dn) + 1e-12) << "mean " << i;
        for (int j = 0; j < 2; ++j) {
            // For normal data the variance of a sample covariance is about (cii * cjj + cij^2) /
            // n. With 0.04, 0.09 and 0.03 at n = 20000 this gives sqrt(0.0045 / 20000), about
            // 0.00047, hence a tolerance of about 0.0028. On the diagonal it becomes 2 * cii^2 /
            // n.
            const double se = std::sqrt((cov(i, i) * cov(j, j) + cov(i, j) * cov(i, j)) / dn);
            EXPECT_NEAR(c(i, j), cov(i, j), 6.0 * se + 1e-12) << "cov " << i << j;
        }
    }
}

// The generators draw from one shared engine, so its state depends on whatever ran before. Seeding
// it in SetUp makes each test see the same numbers whether it runs alone, in another order or with
// the full suite; the statistical tolerances are therefore not a source of random failures.
class PatternTest : public ::testing::Test {
  protected:
    void SetUp() override { reseed_pattern_engine(20240611); }
};

// One Gaussian-family pattern with its expected defaults. The pointers address the first element
// of the default tables, so tables of two and of four classes fit the same type; classes must not
// exceed the length of either table. Nothing is owned here.
struct FamilyCase {
    PatternId pattern;
    const char* name;
    std::size_t classes;
    const DefaultMean* mean;
    const DefaultCov* cov;
};

// The list is built once, on the first call, and later calls share it. The reference stays valid
// because the vector is a function-local static.
const std::vector<FamilyCase>& family_cases() {
    static const std::vector<FamilyCase> cases{
        {PatternId::TwoGaussian, "two gaussian", 2, DEFAULT_TWOGAUSSIAN_MEAN.data(),
         DEFAULT_TWOGAUSSIAN_COV.data()},
        {PatternId::FourGaussian, "four gaussian", 4, DEFAULT_FOURGAUSSIAN_MEAN.data(),
         DEFAULT_FOURGAUSSIAN_COV.data()},
        {PatternId::OverlapGaussian, "overlapping gaussian", 2, DEFAULT_OVERLAPGAUSSIAN_MEAN.data(),
         DEFAULT_OVERLAPGAUSSIAN_COV.data()},
        {PatternId::TwoEllipses, "two ellipses", 2, DEFAULT_TWOELLIPSE_MEAN.data(),
         DEFAULT_TWOELLIPSE_COV.data()},
        {PatternId::FourEllipses, "four ellipses", 4, DEFAULT_FOURELLIPSE_MEAN.data(),
         DEFAULT_FOURELLIPSE_COV.data()},
        {PatternId::RotatedEllipse, "rotated ellipses", 2, DEFAULT_ROTATEDELLIPSE_MEAN.data(),
         DEFAULT_ROTATEDELLIPSE_COV.data()},
    };
    return cases;
}

TEST_F(PatternTest, GaussianFamilyAbsentValuesGiveDefaultCountsMeansAndCovariances) {
    for (const FamilyCase& fc : family_cases()) {
        // What a dialog with every entry emptied delivers.
        const std::vector<Eigen::Vector2d> mean(fc.classes, Eigen::Vector2d::Constant(NaN));
        // Mean and covariance are filled with NaN for each class, so the vectors have full length
        // and the absence is carried by the values. Vectors that are too short are a separate
        // case, tested further down.
        const std::vector<Eigen::Matrix2d> cov(fc.classes, Eigen::Matrix2d::Constant(NaN));
        const PatternPoints pts = generate_gaussian_pattern(fc.pattern, NaN, mean, cov);
        // This must stop the test on a mismatch, since the loop below indexes pts by the expected
        // class number. The next check ties the separate class count lookup to what the generator
        // really returns.
        ASSERT_EQ(pts.size(), fc.classes) << fc.name;
        EXPECT_EQ(pattern_class_count(fc.pattern), fc.classes) << fc.name;
        for (std::size_t k = 0; k < fc.classes; ++k) {
            expect_normal_sample(pts[k], DEFAULT_NPTS_PER_CLASS, vec(fc.mean[k]), mat(fc.cov[k]),
                                 std::string(fc.name) + " class " + std::to_string(k));
        }
    }
}

TEST_F(PatternTest, EveryRowOfTheTableGeneratesItsClasses) {
    for (const PatternInfo& info : PATTERNS) {
        PatternInput input;
        // Both the single count and the parameter list are set so that one input serves all kinds
        // of row: the toroid and the yin-yang take their two counts from the first two parameters.
        // The toroid's radii are left out and so fall back.
        input.npts = 50;
        input.params = {50, 60};
        const PatternPoints pts = generate_pattern(info.id, input, AxisLimits{});
        ASSERT_EQ(pts.size(), info.classes) << info.key;
        for (const ClassPoints& p : pts)
            EXPECT_FALSE(p.x.empty()) << info.key;
    }
    // The kind, not the name, picks the generator: a Gaussian-family call for the toroid
    // gives nothing rather than the wrong figure.
    EXPECT_TRUE(generate_gaussian_pattern(PatternId::Toroidal, 10, {}, {}).empty());
}

TEST_F(PatternTest, NamedGeneratorsUseTheirOwnDefaults) {
    // Empty vectors mean that no class has an entry, so each class takes its own row of the
    // default tables.
    const std::vector<Eigen::Vector2d> none;
    const std::vector<Eigen::Matrix2d> no_cov;
    // The rotated pattern is the one whose classes differ in shape: tall vs. wide.
    const PatternPoints rot =
        generate_gaussian_pattern(PatternId::RotatedEllipse, 4000, none, no_cov);
    expect_normal_sample(rot[0], 4000, vec(DEFAULT_ROTATEDELLIPSE_MEAN[0]),
                         mat(DEFAULT_ROTATEDELLIPSE_COV[0]), "rotated 0");
    expect_normal_sample(rot[1], 4000, vec(DEFAULT_ROTATEDELLIPSE_MEAN[1]),
                         mat(DEFAULT_ROTATEDELLIPSE_COV[1]), "rotated 1");
    EXPECT_EQ(generate_gaussian_pattern(PatternId::TwoGaussian, 10, none, no_cov).size(), 2u);
    EXPECT_EQ(generate_gaussian_pattern(PatternId::FourGaussian, 10, none, no_cov).size(), 4u);
    const PatternPoints ovlp =
        generate_gaussian_pattern(PatternId::OverlapGaussian, 4000, none, no_cov);
    expect_normal_sample(ovlp[1], 4000, vec(DEFAULT_OVERLAPGAUSSIAN_MEAN[1]),
                         mat(DEFAULT_OVERLAPGAUSSIAN_COV[1]), "overlap 1");
    EXPECT_EQ(generate_gaussian_pattern(PatternId::TwoEllipses, 10, none, no_cov).size(), 2u);
    const PatternPoints four_ell =
        generate_gaussian_pattern(PatternId::FourEllipses, 4000, none, no_cov);
    ASSERT_EQ(four_ell.size(), 4u);
    expect_normal_sample(four_ell[3], 4000, vec(DEFAULT_FOURELLIPSE_MEAN[3]),
                         mat(DEFAULT_FOURELLIPSE_COV[3]), "four ellipses 3");
}

TEST_F(PatternTest, EnteredMeansAndCorrelatedCovariancesAreSampled) {
    const std::vector<Eigen::Vector2d> mean{{1.0, 2.0}, {-3.0, 0.25}};
    // Both matrices are positive definite (determinants 0.0027 and 0.56) and have correlations of
    // opposite sign, 0.5 and about -0.85. A sampler that dropped or flipped the off-diagonal term
    // would miss by far more than the tolerance at 20000 points.
    const std::vector<Eigen::Matrix2d> cov{mat(0.04, 0.03, 0.03, 0.09), mat(2.0, -1.2, -1.2, 1.0)};
    const PatternPoints pts = generate_gaussian_pattern(PatternId::TwoGaussian, 20000, mean, cov);
    ASSERT_EQ(pts.size(), 2u);
    expect_normal_sample(pts[0], 20000, mean[0], cov[0], "class 0");
    expect_normal_sample(pts[1], 20000, mean[1], cov[1], "class 1");
}

TEST_F(PatternTest, NaNFallsBackForThatClassOnlyAndReplacesMeanAndCovarianceTogether) {
    const Eigen::Vector2d user_mean(2.0, -2.0);
    const Eigen::Matrix2d user_cov = mat(0.5, 0.0, 0.0, 0.2);
    // Every one of the six elements of class 2 in turn.
    for (int slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE("NaN in element " + std::to_string(slot));
        // The inputs are rebuilt on each pass, so exactly one element is NaN at a time.
        std::vector<Eigen::Vector2d> mean(4, user_mean);
        std::vector<Eigen::Matrix2d> cov(4, user_cov);
        // Slots 0 and 1 are the mean's elements; slots 2 to 5 run through the covariance row by
        // row. Slot 4, for example, gives row (4 - 2) / 2 = 1 and column (4 - 2) % 2 = 0.
        if (slot < 2) {
            mean[2](slot) = NaN;
        } else {
            cov[2]((slot - 2) / 2, (slot - 2) % 2) = NaN;
        }
        const PatternPoints pts =
            generate_gaussian_pattern(PatternId::FourGaussian, 3000, mean, cov);
        ASSERT_EQ(pts.size(), 4u);
        for (std::size_t k : {0u, 1u, 3u}) {
            expect_normal_sample(pts[k], 3000, user_mean, user_cov, "kept " + std::to_string(k));
        }
        // A single NaN discards all six entered values of the class. Mixing an entered mean with a
        // default covariance, or the reverse, would fail here.
        expect_normal_sample(pts[2], 3000, vec(DEFAULT_FOURGAUSSIAN_MEAN[2]),
                             mat(DEFAULT_FOURGAUSSIAN_COV[2]), "fallen back");
    }
}

TEST_F(PatternTest, MissingClassEntriesCountAsAbsent) {
    const std::vector<Eigen::Vector2d> mean{{3.0, 3.0}};
    // There are two covariances but only one mean, so class 1 is incomplete although its
    // covariance is valid. That covariance must then be dropped in favour of the default pair.
    const std::vector<Eigen::Matrix2d> cov{mat(0.01, 0.0, 0.0, 0.01), mat(0.01, 0.0, 0.0, 0.01)};
    const PatternPoints pts = generate_gaussian_pattern(PatternId::TwoEllipses, 3000, mean, cov);
    expect_normal_sample(pts[0], 3000, mean[0], cov[0], "given");
    expect_normal_sample(pts[1], 3000, vec(DEFAULT_TWOELLIPSE_MEAN[1]),
                         mat(DEFAULT_TWOELLIPSE_COV[1]), "missing mean");
}

TEST(PatternCount, TruncatesTowardZeroAndRefusesHugeCounts) {
    struct Case {
        double value;
        std::size_t expected;
    };
    // The fallback 77 differs from each other expected result, so a refused count cannot be
    // mistaken for a defaulted one. 2.9 is cut to 2 and -0.5 to 0. The limit itself is still
    // accepted, while one more gives 0 instead of being clamped to the limit.
    const std::vector<Case> cases{
        {NaN, 77},  // absent: the fallback
        {0.0, 0},         {2.9, 2},    {-0.5, 0},
        {-5.0, 0},        {-INF, 0},   {1.0e6, MAX_PATTERN_POINTS_PER_CLASS},
        {1.0e6 + 1.0, 0}, {1.0e12, 0}, {INF, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pattern_count(c.value, 77), c.expected) << c.value;
    }
}

TEST_F(PatternTest, ZeroNegativeAndHugeCountsGiveEmptyClassesOfEveryPattern) {
    const std::vector<Eigen::Vector2d> none;
    const std::vector<Eigen::Matrix2d> no_cov;
    // These are entered values, not absent ones, so no default count may step in. Each outcome is
    // the same: the pattern keeps its number of classes, and each class is empty.
    for (double n : {0.0, -3.0, 1.0e12, INF}) {
        SCOPED_TRACE(n);
        for (const FamilyCase& fc : family_cases()) {
            const PatternPoints pts = generate_gaussian_pattern(fc.pattern, n, none, no_cov);
            ASSERT_EQ(pts.size(), fc.classes);
            for (const ClassPoints& p : pts) {
                EXPECT_TRUE(p.x.empty());
                EXPECT_TRUE(p.y.empty());
            }
        }
        // The first two toroid parameters are the counts of cluster and ring; the radii stay
        // absent so that only the counts are under test.
        const std::array<double, 4> tor{n, n, NaN, NaN};
        const PatternPoints t =
            generate_toroidal(tor, Eigen::Vector2d::Zero(), mat(0.01, 0, 0, 0.01), {});
        ASSERT_EQ(t.size(), 2u);
        EXPECT_TRUE(t[0].x.empty());
        EXPECT_TRUE(t[1].x.empty());
        const std::array<double, 2> yy{n, n};
        const PatternPoints y = generate_yin_yang(yy, {});
        ASSERT_EQ(y.size(), 2u);
        EXPECT_TRUE(y[0].x.empty());
        EXPECT_TRUE(y[1].x.empty());
    }
}

TEST_F(PatternTest, UnsamplableCovarianceGivesNoPointsForThatClassOnly) {
    struct Case {
        const char* what;
        Eigen::Vector2d mean;
        Eigen::Matrix2d cov;
    };
    // Each case defeats a simpler check. The negative definite matrix has determinant +2, so the
    // determinant's sign alone would accept it; the indefinite one has 1 - 4 = -3 despite its
    // positive diagonal. The overflowing one has finite elements, but 1e308 * 1e308 is infinite
    // and the determinant becomes infinity minus infinity, which is NaN.
    const std::vector<Case> cases{
        {"asymmetric", {0, 0}, mat(1.0, 0.5, 0.0, 1.0)},
        {"negative definite", {0, 0}, mat(-1.0, 0.0, 0.0, -2.0)},
        {"indefinite", {0, 0}, mat(1.0, 2.0, 2.0, 1.0)},
        {"infinite element", {0, 0}, mat(INF, 0.0, 0.0, 1.0)},
        {"infinite mean", {INF, 0}, mat(1.0, 0.0, 0.0, 1.0)},
        {"overflowing", {0, 0}, mat(1e308, -1e308, -1e308, 1e308)},
    };
    const Eigen::Matrix2d good = mat(0.02, 0.0, 0.0, 0.02);
    for (const Case& c : cases) {
        // The good class comes first and the bad one second. The good class must be sampled in
        // full, and the bad one must stay empty rather than take the default, because none of its
        // values is NaN.
        const PatternPoints pts = generate_gaussian_pattern(PatternId::TwoGaussian, 2000,
                                                            {{0.5, 0.5}, c.mean}, {good, c.cov});
        ASSERT_EQ(pts.size(), 2u) << c.what;
        expect_normal_sample(pts[0], 2000, {0.5, 0.5}, good, c.what);
        EXPECT_TRUE(pts[1].x.empty()) << c.what;
        EXPECT_TRUE(pts[1].y.empty()) << c.what;
    }
}

TEST_F(PatternTest, SemiDefiniteCovariancesAreSampled) {
    // Rank one: all points on the line through the mean with slope 1.
    const ClassPoints line = sample_bivariate_normal(1000, {1.0, -1.0}, mat(1.0, 1.0, 1.0, 1.0));
    ASSERT_EQ(line.x.size(), 1000u);
    // The line check below would also pass if all points sat on the mean. Summing |x - 1| rules
    // that out: for 1000 draws of unit variance about 800 is expected, far above the bound of 100.
    double spread = 0.0;
    for (std::size_t i = 0; i < line.x.size(); ++i) {
        EXPECT_NEAR(line.y[i] + 1.0, line.x[i] - 1.0, 1e-9);
        spread += std::abs(line.x[i] - 1.0);
    }
    EXPECT_GT(spread, 100.0);
    // Zero covariance: every point at the mean.
    const ClassPoints dot = sample_bivariate_normal(50, {0.25, 0.75}, Eigen::Matrix2d::Zero());
    ASSERT_EQ(dot.x.size(), 50u);
    for (std::size_t i = 0; i < dot.x.size(); ++i) {
        // Exact equality is intended: with zero covariance nothing may be added to the mean, not
        // even a rounding error.
        EXPECT_EQ(dot.x[i], 0.25);
        EXPECT_EQ(dot.y[i], 0.75);
    }
    // A determinant a rounding error below zero still counts as semi-definite.
    const ClassPoints nearly =
        sample_bivariate_normal(10, {0.0, 0.0}, mat(1.0, 1.0, 1.0, 1.0 - 1e-15));
    // The determinant here is (1 - 1e-15) - 1, about -1e-15. A strict test for >= 0 would return
    // an empty class.
    EXPECT_EQ(nearly.x.size(), 10u);
}

double distance(double x, double y, double cx, double cy) {
    return std::hypot(x - cx, y - cy);
}

// Mean and standard deviation of the ring points' distances from a centre.
std::pair<double, double> radius_stats(const ClassPoints& p, double cx, double cy) {
    double sum = 0.0;
    double sq = 0.0;
    for (std::size_t i = 0; i < p.x.size(); ++i) {
        const double r = distance(p.x[i], p.y[i], cx, cy);
        sum += r;
        sq += r * r;
    }
    const double n = static_cast<double>(p.x.size());
    const double m = sum / n;
    // Uses the mean of squares minus the square of the mean, divided by n, not n - 1. The class
    // must not be empty, and the spread has to be well above rounding error, so the equal-radii
    // case measures each distance by itself instead.
    return {m, std::sqrt(sq / n - m * m)};
}

TEST_F(PatternTest, ToroidDefaultsOnDefaultAxes) {
    const std::array<double, 4> params{NaN, NaN, NaN, NaN};
    const PatternPoints pts = generate_toroidal(params, Eigen::Vector2d::Constant(NaN),
                                                Eigen::Matrix2d::Constant(NaN), AxisLimits{});
    ASSERT_EQ(pts.size(), 2u);
    // Class 0 is the ring and class 1 the inner cluster, the reverse of the order of their counts
    // in the parameters.
    ASSERT_EQ(pts[0].x.size(), static_cast<std::size_t>(DEFAULT_TOROID_NPTS_RING));
    const auto [r, sd] = radius_stats(pts[0], 0.0, 0.0);
    EXPECT_NEAR(r, 0.75, 0.015);
    EXPECT_NEAR(sd, 0.1, 0.01);
    // Radius statistics alone would accept points bunched on one arc. The average position falls
    // near the centre only if the angles cover the whole circle evenly.
    const Eigen::Vector2d ring_centre = sample_mean(pts[0]);
    EXPECT_NEAR(ring_centre(0), 0.0, 0.04);
    EXPECT_NEAR(ring_centre(1), 0.0, 0.04);
    expect_normal_sample(pts[1], DEFAULT_NPTS_PER_CLASS, vec(DEFAULT_TOROID_INNER_MEAN),
                         mat(DEFAULT_TOROID_INNER_COV), "inner cluster");
}

TEST_F(PatternTest, ToroidRingFollowsAxesMidpointAndClusterOnlyTheMean) {
    // The order is cluster count, ring count, inner radius, outer radius. The two counts differ so
    // that a swap shows up in the sizes.
    const std::array<double, 4> params{5000, 4000, 0.3, 0.5};
    const Eigen::Vector2d mean(0.3, -0.2);
    const Eigen::Matrix2d cov = mat(0.004, 0.001, 0.001, 0.002);
    const PatternPoints pts = generate_toroidal(params, mean, cov, AxisLimits{0.0, 2.0, 0.0, 2.0});
    ASSERT_EQ(pts[0].x.size(), 4000u);
    // The ring's centre is the axes' midpoint plus the entered mean: (1, 1) + (0.3, -0.2) = (1.3,
    // 0.8). Radii have mean (0.3 + 0.5) / 2 = 0.4 and standard deviation (0.5 - 0.3) / 2 = 0.1.
    const auto [r, sd] = radius_stats(pts[0], 1.3, 0.8);
    EXPECT_NEAR(r, 0.4, 0.01);
    EXPECT_NEAR(sd, 0.1, 0.008);
    const Eigen::Vector2d c = sample_mean(pts[0]);
    EXPECT_NEAR(c(0), 1.3, 0.03);
    EXPECT_NEAR(c(1), 0.8, 0.03);
    expect_normal_sample(pts[1], 5000, mean, cov, "cluster not shifted");
}

TEST_F(PatternTest, ToroidRadiiFallBackTogetherAndEqualRadiiGiveACircle) {
    // Only the outer radius absent: the entered inner radius is ignored too.
    const std::array<double, 4> half{NaN, 3000, 0.1, NaN};
    const PatternPoints a =
        generate_toroidal(half, Eigen::Vector2d::Zero(), mat(0.01, 0, 0, 0.01), AxisLimits{});
    const auto [r, sd] = radius_stats(a[0], 0.0, 0.0);
    // These are the same figures as with both radii absent. Had the entered 0.1 been paired with a
    // default outer radius, both the mean and the spread would have moved.
    EXPECT_NEAR(r, 0.75, 0.012);
    EXPECT_NEAR(sd, 0.1, 0.008);

    // A cluster count of 0 is a real entry and gives an empty cluster, unlike NaN, which would
    // give the default number. Equal radii make the spread zero.
    const std::array<double, 4> circle{0, 500, 0.5, 0.5};
    const PatternPoints b = generate_toroidal(circle, {0.1, 0.2}, mat(0.01, 0, 0, 0.01),
                                              AxisLimits{-3.0, 1.0, -1.0, 1.0});
    ASSERT_EQ(b[0].x.size(), 500u);
    EXPECT_TRUE(b[1].x.empty());
    for (std::size_t i = 0; i < b[0].x.size(); ++i) {
        // The axes' midpoint is (-1, 0); adding the mean (0.1, 0.2) puts the centre at (-0.9,
        // 0.2). With no spread every point must lie on the circle itself, so only rounding is
        // tolerated.
        EXPECT_NEAR(distance(b[0].x[i], b[0].y[i], -0.9, 0.2), 0.5, 1e-12);
    }

    // Inner above outer: a negative spread scatters like its absolute value.
    const std::array<double, 4> swapped{0, 4000, 0.9, 0.7};
    const PatternPoints c =
        generate_toroidal(swapped, Eigen::Vector2d::Zero(), mat(0.01, 0, 0, 0.01), AxisLimits{});
    // Radii 0.9 and 0.7 have the midpoint 0.8 and half-difference (0.7 - 0.9) / 2 = -0.1, which
    // shows up as a standard deviation of 0.1.
    const auto [rc, sdc] = radius_stats(c[0], 0.0, 0.0);
    EXPECT_NEAR(rc, 0.8, 0.01);
    EXPECT_NEAR(sdc, 0.1, 0.008);

    // Fewer than four parameters count as absent ones.
    const PatternPoints d =
        generate_toroidal({}, Eigen::Vector2d::Zero(), mat(0.01, 0, 0, 0.01), AxisLimits{});
    EXPECT_EQ(d[0].x.size(), static_cast<std::size_t>(DEFAULT_TOROID_NPTS_RING));
    EXPECT_EQ(d[1].x.size(), static_cast<std::size_t>(DEFAULT_NPTS_PER_CLASS));
}

TEST_F(PatternTest, ToroidIncompleteMeanOrCovarianceUsesTheClusterDefaults) {
    const std::array<double, 4> params{4000, 2000, NaN, NaN};
    // Covariance incomplete: the cluster falls back, the ring keeps the entered mean.
    const PatternPoints a =
        generate_toroidal(params, {0.4, 0.4}, mat(0.01, NaN, 0.0, 0.01), AxisLimits{});
    expect_normal_sample(a[1], 4000, vec(DEFAULT_TOROID_INNER_MEAN), mat(DEFAULT_TOROID_INNER_COV),
                         "cov incomplete");
    // The ring has no use for the covariance, so its centre still follows the entered (0.4, 0.4)
    // while the cluster has moved to its default mean.
    const Eigen::Vector2d ca = sample_mean(a[0]);
    EXPECT_NEAR(ca(0), 0.4, 0.04);
    EXPECT_NEAR(ca(1), 0.4, 0.04);
    // Mean incomplete: both fall back; the ring stays finite.
    const PatternPoints b =
        generate_toroidal(params, {NaN, 0.4}, mat(0.05, 0.0, 0.0, 0.05), AxisLimits{});
    expect_normal_sample(b[1], 4000, vec(DEFAULT_TOROID_INNER_MEAN), mat(DEFAULT_TOROID_INNER_COV),
                         "mean incomplete");
    ASSERT_EQ(b[0].x.size(), 2000u);
    // One NaN in the mean drops its valid 0.4 as well, so the ring is centred on the origin in
    // both directions. A NaN that leaked into the points would make the average NaN and fail these
    // checks.
    const Eigen::Vector2d cb = sample_mean(b[0]);
    EXPECT_NEAR(cb(0), 0.0, 0.04);
    EXPECT_NEAR(cb(1), 0.0, 0.04);
}

// Region rules of the yin-yang about the origin, for points with their shift removed.
struct YinYangGeometry {
    // r1 is the radius of the big circle, r2 that of the two small circles centred at (0, r2) and
    // (0, -r2) on the vertical axis.
    double r1;
    double r2;
    bool inside(double x, double y) const { return std::hypot(x, y) <= r1; }
    // Yin is the left half without the upper small circle, plus the lower small circle's right
    // half. With r2 = 0.375, (-0.1, 0.375) lies 0.1 from the upper centre and is yang, while (0.1,
    // -0.375) lies 0.1 from the lower centre and is yin. The origin is exactly r2 from the upper
    // centre, and the strict > makes it yang.
    bool yin(double x, double y) const {
        return x <= 0.0 ? std::hypot(x, y - r2) > r2 : std::hypot(x, y + r2) <= r2;
    }
};

void expect_yin_yang_regions(const PatternPoints& pts, const AxisLimits& axes) {
    // The absolute value makes reversed limits give the same radii as ordered ones. A width of 2
    // yields r1 = 0.75 and r2 = 0.375.
    const double w = std::abs(axes.x_max - axes.x_min);
    const YinYangGeometry g{1.5 * w / 4.0, 0.75 * w / 4.0};
    const double xc = (axes.x_min + axes.x_max) / 2.0;
    const double yc = (axes.y_min + axes.y_max) / 2.0;
    // Shifting a point and shifting it back rounds in proportion to the size of the centre, so the
    // slack on the outer radius grows with it.
    const double eps = 1e-12 * (1.0 + std::abs(xc) + std::abs(yc));
    // An empty class passes both loops unchecked, so callers have to test the counts themselves.
    for (std::size_t i = 0; i < pts[0].x.size(); ++i) {
        const double x = pts[0].x[i] - xc;
        const double y = pts[0].y[i] - yc;
        EXPECT_LE(std::hypot(x, y), g.r1 + eps);
        EXPECT_FALSE(g.yin(x, y)) << "yang point " << x << ", " << y;
    }
    for (std::size_t i = 0; i < pts[1].x.size(); ++i) {
        // The two classes need different shifts undone: for a centre of (3, 3), yang points lose 3
        // and yin points 3.3. With axes centred on the origin the difference vanishes, so only
        // off-centre axes exercise it.
        const double x = pts[1].x[i] - 1.1 * xc;
        const double y = pts[1].y[i] - 1.1 * yc;
        EXPECT_LE(std::hypot(x, y), g.r1 + eps);
        EXPECT_TRUE(g.yin(x, y)) << "yin point " << x << ", " << y;
    }
}

TEST_F(PatternTest, YinYangCountsCrossAndPointsKeepToTheirRegions) {
    const std::array<double, 2> params{300, 100};
    const PatternPoints pts = generate_yin_yang(params, AxisLimits{});
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1].x.size(), 300u);  // yin: the first count, Class1
    EXPECT_EQ(pts[0].x.size(), 100u);  // yang: the second count, Class0
    expect_yin_yang_regions(pts, AxisLimits{});

    const std::array<double, 2> absent{NaN, NaN};
    const PatternPoints def = generate_yin_yang(absent, AxisLimits{});
    EXPECT_EQ(def[1].x.size(), static_cast<std::size_t>(DEFAULT_YING_NPTS));
    EXPECT_EQ(def[0].x.size(), static_cast<std::size_t>(DEFAULT_YANG_NPTS));
    expect_yin_yang_regions(def, AxisLimits{});
    // Both classes fill the big circle: yin mostly left, yang mostly right.
    EXPECT_LT(sample_mean(def[1])(0), -0.1);
    EXPECT_GT(sample_mean(def[0])(0), 0.1);
}

TEST_F(PatternTest, YinYangOnShiftedAndReversedAxes) {
    // Centre (1, 1): classified about the origin, then shifted by the centre (yang) and by
    // 1.1 times the centre (yin).
    const AxisLimits shifted{0.0, 2.0, 0.0, 2.0};
    const std::array<double, 2> params{400, 500};
    const PatternPoints a = generate_yin_yang(params, shifted);
    EXPECT_EQ(a[1].x.size(), 400u);
    EXPECT_EQ(a[0].x.size(), 500u);
    expect_yin_yang_regions(a, shifted);

    // A reversed x axis draws the same figure.
    const AxisLimits reversed{1.0, -1.0, -1.0, 1.0};
    const PatternPoints b = generate_yin_yang(params, reversed);
    EXPECT_EQ(b[1].x.size(), 400u);
    EXPECT_EQ(b[0].x.size(), 500u);
    expect_yin_yang_regions(b, reversed);
}

TEST_F(PatternTest, YinYangStopsWithWhatItHasOnAxesFarFromTheOrigin) {
    // Candidates centred on (100, 100) with spread 1.5 never reach the circle of radius 0.75
    // about the origin; the sampler must give up instead of running on.
    const AxisLimits far{99.0, 101.0, 99.0, 101.0};
    // A count of one million is still within the accepted limit, so the shortfall below comes from
    // the sampler giving up and not from a refused count.
    const std::array<double, 2> params{1.0e6, 1.0e6};
    const PatternPoints pts = generate_yin_yang(params, far);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_LT(pts[0].x.size(), 1'000'000u);
    EXPECT_LT(pts[1].x.size(), 1'000'000u);
    // A class that was cut short must still have paired coordinates.
    EXPECT_EQ(pts[0].x.size(), pts[0].y.size());
    EXPECT_EQ(pts[1].x.size(), pts[1].y.size());

    // Some candidates reach the circle, too few for the counts: the total bound ends it.
    const AxisLimits offside{2.0, 4.0, 2.0, 4.0};
    // The centre is (3, 3) with the same axis width as before, so each coordinate is two spreads
    // of 1.5 from the origin: hits are rare but do occur. The points found must still obey the
    // region rules.
    const std::array<double, 2> many{2000, 2000};
    const PatternPoints some = generate_yin_yang(many, offside);
    EXPECT_GT(some[0].x.size() + some[1].x.size(), 0u);
    EXPECT_LT(some[0].x.size(), 2000u);
    EXPECT_LT(some[1].x.size(), 2000u);
    expect_yin_yang_regions(some, offside);

    // A zero-width axis: every candidate lands on the centre, which is yang; yin stays short.
    const std::array<double, 2> small{5, 5};
    // With zero width both radii are 0 and the only candidate is the origin. Yin then asks for 0 >
    // 0, which is false, so yin can never be filled and the call must still return.
    const PatternPoints flat = generate_yin_yang(small, AxisLimits{0.0, 0.0, -1.0, 1.0});
    EXPECT_EQ(flat[0].x.size(), 5u);
    EXPECT_TRUE(flat[1].x.empty());
}

TEST_F(PatternTest, NonFiniteAxesGiveEmptyAxisBoundClasses) {
    // One NaN limit is enough to spoil the midpoint and the width. It is not treated as an absent
    // entry, so no default axes replace it.
    const AxisLimits bad{NaN, 1.0, -1.0, 1.0};
    const std::array<double, 2> yy{10, 10};
    const PatternPoints y = generate_yin_yang(yy, bad);
    EXPECT_TRUE(y[0].x.empty());
    EXPECT_TRUE(y[1].x.empty());
    const std::array<double, 4> tor{10, 10, NaN, NaN};
    const PatternPoints t =
        generate_toroidal(tor, Eigen::Vector2d::Zero(), mat(0.01, 0, 0, 0.01), bad);
    EXPECT_TRUE(t[0].x.empty());
    EXPECT_EQ(t[1].x.size(), 10u);  // the cluster does not depend on the axes
}

// Uses no fixture because it sets the seed itself.
TEST(PatternEngine, ReseedingRepeatsADrawAndSuccessiveDrawsDiffer) {
    const std::vector<Eigen::Vector2d> none;
    const std::vector<Eigen::Matrix2d> no_cov;
    reseed_pattern_engine(7);
    const PatternPoints first = generate_gaussian_pattern(PatternId::TwoGaussian, 50, none, no_cov);
    // This draw has to come before the second reseed: it continues from where the first one left
    // the engine, which is why its points must differ.
    const PatternPoints second =
        generate_gaussian_pattern(PatternId::TwoGaussian, 50, none, no_cov);
    reseed_pattern_engine(7);
    const PatternPoints again = generate_gaussian_pattern(PatternId::TwoGaussian, 50, none, no_cov);
    // Exact equality holds because the same seed replays the same sequence. Comparing x of class 0
    // and y of class 1 covers both classes of the draw.
    EXPECT_EQ(first[0].x, again[0].x);
    EXPECT_EQ(first[1].y, again[1].y);
    EXPECT_NE(first[0].x, second[0].x);
}

}  // namespace
}  // namespace zarn
