// Point sampling for the demonstration patterns, free of any GUI: each generator takes the
// numbers as the pattern dialogs deliver them (NaN for an empty or unreadable entry) and
// returns the points of every class of the pattern, in class order and generation order.
// Drawing the points and filing them under the class names is the caller's part.
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "patterns/zarn_pattern_table.h"

namespace zarn {

// The points of one class; x[i] and y[i] form point i.
struct ClassPoints {
    std::vector<double> x;
    std::vector<double> y;
};

// One entry per class of the pattern, in class order ("Class0" first).
using PatternPoints = std::vector<ClassPoints>;

// The plot's axis limits at call time; a reversed pair (min > max) is allowed.
struct AxisLimits {
    double x_min = -1.0;
    double x_max = 1.0;
    double y_min = -1.0;
    double y_max = 1.0;
};

// Largest number of points generated for one class. A bigger request (or an infinite one)
// is refused: the class stays empty and a diagnostic line goes to standard output, so that
// a mistyped count cannot exhaust memory or freeze the program.
inline constexpr std::size_t MAX_PATTERN_POINTS_PER_CLASS = 1'000'000;

// The yin-yang sampler stops with what it has after YINYANG_CANDIDATES_PER_POINT candidates
// per requested point plus YINYANG_STALL_CANDIDATES, or as soon as YINYANG_STALL_CANDIDATES
// candidates in a row added no point. With the default axes it needs about 17 candidates per
// point of the larger class, and a point of each class comes every 17 candidates or so.
inline constexpr std::size_t YINYANG_CANDIDATES_PER_POINT = 64;
inline constexpr std::size_t YINYANG_STALL_CANDIDATES = 100'000;

// The one engine of all pattern draws, seeded from std::random_device on first use. For the
// GUI thread only.
std::mt19937_64& pattern_engine();
// Restarts the engine from a fixed seed, for reproducible tests.
void reseed_pattern_engine(std::uint64_t seed);

// A point count from an entered value: NaN gives the fallback, other values are truncated
// toward zero, negative ones give 0; a count above MAX_PATTERN_POINTS_PER_CLASS gives 0 and
// a diagnostic line.
std::size_t pattern_count(double value, std::size_t fallback);

// n independent draws from the bivariate normal distribution N(mean, cov), in order. The
// covariance is factorised by an eigen decomposition, so a positive semi-definite matrix
// (also a singular one) is served; eigenvalues below zero by no more than rounding are
// taken as zero. A covariance that is not symmetric beyond rounding, has a clearly negative
// eigenvalue, or holds a non-finite element, or a non-finite mean, gives no points and a
// diagnostic line.
ClassPoints sample_bivariate_normal(std::size_t n, const Eigen::Vector2d& mean,
                                    const Eigen::Matrix2d& cov);

// True when sample_bivariate_normal can draw from N(mean, cov): both finite, cov symmetric up
// to rounding and positive semi-definite. Callers that sample often (the Gaussian brush, at
// every mouse event) ask first and stay quiet.
bool samplable(const Eigen::Vector2d& mean, const Eigen::Matrix2d& cov);

// Classes of a pattern (its table row's count).
std::size_t pattern_class_count(PatternId pattern);

// The Gaussian-family algorithm for a pattern of that kind. npts points per class (NaN:
// DEFAULT_NPTS_PER_CLASS). For class k, mean[k] and cov[k] are used together when none of
// their six elements is NaN; otherwise (or when the caller passed fewer entries than
// classes) both are replaced by the pattern's defaults for k. Returns
// pattern_class_count(pattern) classes; nothing for a pattern of another kind.
PatternPoints generate_gaussian_pattern(PatternId pattern, double npts,
                                        const std::vector<Eigen::Vector2d>& mean,
                                        const std::vector<Eigen::Matrix2d>& cov);

// The toroid: params = (inner-cluster points, ring points, inner radius, outer radius), any
// of them NaN, missing values counting as NaN. Returns {ring (Class0), inner cluster
// (Class1)}. The ring is centred on mean shifted by the midpoint of the axes (on (0, 0) plus
// that midpoint when the mean is not finite); its radius is normal with mean (inner + outer)
// / 2 and standard deviation (outer - inner) / 2, both radii defaulting together. The
// cluster is drawn from N(mean, cov), or from the defaults when either holds a NaN.
PatternPoints generate_toroidal(std::span<const double> params, const Eigen::Vector2d& mean,
                                const Eigen::Matrix2d& cov, const AxisLimits& axes);

// The yin-yang rejection sampler: params = (yin points, yang points), any of them NaN.
// Returns {yang (Class0, sized by params[1]), yin (Class1, sized by params[0])}. When the
// candidate bounds above end the sampling early, the classes hold fewer points and a
// diagnostic line goes to standard output.
PatternPoints generate_yin_yang(std::span<const double> params, const AxisLimits& axes);

// What a pattern dialog delivers, as its kind reads it (NaN or absent where nothing usable
// was entered): the Gaussian kind uses npts, means and covs; the toroid params, the first
// mean and the first covariance; the yin-yang params.
struct PatternInput {
    double npts = std::numeric_limits<double>::quiet_NaN();
    std::vector<Eigen::Vector2d> means;
    std::vector<Eigen::Matrix2d> covs;
    std::vector<double> params;
};

// Any pattern of the table, by its kind's generator.
PatternPoints generate_pattern(PatternId pattern, const PatternInput& input,
                               const AxisLimits& axes);

}  // namespace zarn
