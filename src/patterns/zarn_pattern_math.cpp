/*
 * Draws the random points of the demonstration patterns: Gaussian clusters, a ring around a
 * cluster, and a yin-yang. generate_pattern() picks the generator by the pattern's kind, and each
 * generator returns one point set per class, in class order. Missing values travel as NaN and are
 * replaced by the defaults, while values that are given but unusable are reported and leave their
 * class empty. The generators share one random engine, so the points depend on its seed and on the
 * order of all draws made before.
 */
#include "patterns/zarn_pattern_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "patterns/zarn_constants_datagen.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Relative slack for "equal up to rounding" in the covariance checks.
constexpr double ROUNDING_SLACK = 1e-9;

Eigen::Vector2d to_vector(const DefaultMean& m) {
    return {m[0], m[1]};
}

Eigen::Matrix2d to_matrix(const DefaultCov& c) {
    Eigen::Matrix2d out;
    out << c[0][0], c[0][1], c[1][0], c[1][1];
    return out;
}

std::string matrix_text(const Eigen::Matrix2d& c) {
    return "[[" + format_number(c(0, 0)) + ", " + format_number(c(0, 1)) + "], [" +
           format_number(c(1, 0)) + ", " + format_number(c(1, 1)) + "]]";
}

// A factor L with L * L^T = cov, or nothing when cov is not a usable covariance.
std::optional<Eigen::Matrix2d> covariance_factor(const Eigen::Matrix2d& cov) {
    // Must come first: a NaN would make the comparisons below false and so slip through them.
    if (!cov.allFinite()) return std::nullopt;
    const double scale = cov.cwiseAbs().maxCoeff();
    // The tolerance grows with the largest entry: with 0.025 as the largest, the two off-diagonal
    // entries may differ by 2.5e-11.
    if (std::abs(cov(0, 1) - cov(1, 0)) > ROUNDING_SLACK * scale) return std::nullopt;
    const Eigen::Matrix2d sym = 0.5 * (cov + cov.transpose());
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(sym);
    if (eig.info() != Eigen::Success) return std::nullopt;
    const Eigen::Vector2d lambda = eig.eigenvalues();  // ascending
    const double largest = lambda.cwiseAbs().maxCoeff();
    // Rounding can push a zero eigenvalue slightly below zero. Eigenvalues -1e-12 and 1 pass, and
    // the first is clamped to 0 below; -0.1 and 1 are refused. A singular or all-zero matrix is
    // accepted and gives points on a line or on the mean.
    if (lambda(0) < -ROUNDING_SLACK * largest) return std::nullopt;
    const Eigen::Vector2d root = lambda.cwiseMax(0.0).cwiseSqrt();
    // With V the eigenvectors and D the eigenvalues, L = V * sqrt(D), so L * L^T = V * D * V^T =
    // cov. Unlike a plain Cholesky factor this also works for a singular matrix, but L is not
    // triangular in general.
    Eigen::Matrix2d factor = eig.eigenvectors() * root.asDiagonal();
    if (!factor.allFinite()) return std::nullopt;
    return factor;
}

// A list that is too short reads as NaN, the same mark as an empty entry, so callers need only one
// test for a fallback.
double param_at(std::span<const double> params, std::size_t i) {
    return i < params.size() ? params[i] : NaN;
}

bool finite_axes(const AxisLimits& axes) {
    return std::isfinite(axes.x_min) && std::isfinite(axes.x_max) && std::isfinite(axes.y_min) &&
           std::isfinite(axes.y_max);
}

}  // namespace

// Seeded from the random device on the first call, then shared by every generator here.
std::mt19937_64& pattern_engine() {
    static std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seq{device(), device(), device(), device()};
        return std::mt19937_64{seq};
    }()};
    return engine;
}

// Repeating a seed repeats the points only if the same calls follow in the same order with the
// same arguments.
void reseed_pattern_engine(std::uint64_t seed) {
    pattern_engine().seed(seed);
}

std::size_t pattern_count(double value, std::size_t fallback) {
    if (std::isnan(value)) return fallback;
    const double whole = std::trunc(value);
    if (whole <= 0.0) return 0;
    if (whole > static_cast<double>(MAX_PATTERN_POINTS_PER_CLASS)) {
        print_error("Too many points requested, at most " +
                        std::to_string(MAX_PATTERN_POINTS_PER_CLASS) +
                        " per class; the class is left empty",
                    format_number(value));
        return 0;
    }
    return static_cast<std::size_t>(whole);
}

ClassPoints sample_bivariate_normal(std::size_t n, const Eigen::Vector2d& mean,
                                    const Eigen::Matrix2d& cov) {
    ClassPoints out;
    // An empty class returns before the checks, so a bad mean or covariance is not reported for
    // it.
    if (n == 0) return out;
    const std::optional<Eigen::Matrix2d> factor = covariance_factor(cov);
    if (!factor) {
        print_error("Covariance cannot be sampled; the class gets no points", matrix_text(cov));
        return out;
    }
    if (!mean.allFinite()) {
        print_error("Mean is not finite; the class gets no points",
                    format_number(mean(0)) + ", " + format_number(mean(1)));
        return out;
    }
    const Eigen::Matrix2d& l = *factor;
    out.x.resize(n);
    out.y.resize(n);
    std::mt19937_64& engine = pattern_engine();
    // Local on purpose to each call: a normal distribution may hold back a second value, which
    // would otherwise survive a reseeding.
    std::normal_distribution<double> normal;
    for (std::size_t i = 0; i < n; ++i) {
        const double z0 = normal(engine);
        const double z1 = normal(engine);
        // Both columns of L are needed. For the covariance diag(0.0333, 0.0043) the eigenvalues
        // come in ascending order, so, up to sign, x is the mean plus 0.182 * z1 and y the mean
        // plus 0.066 * z0.
        out.x[i] = mean(0) + l(0, 0) * z0 + l(0, 1) * z1;
        out.y[i] = mean(1) + l(1, 0) * z0 + l(1, 1) * z1;
    }
    return out;
}

// Applies the same tests as sample_bivariate_normal(), without drawing or printing; keep the two
// in step.
bool samplable(const Eigen::Vector2d& mean, const Eigen::Matrix2d& cov) {
    return mean.allFinite() && covariance_factor(cov).has_value();
}

std::size_t pattern_class_count(PatternId pattern) {
    return pattern_info(pattern).classes;
}

PatternPoints generate_gaussian_pattern(PatternId pattern, double npts,
                                        const std::vector<Eigen::Vector2d>& mean,
                                        const std::vector<Eigen::Matrix2d>& cov) {
    const PatternInfo& info = pattern_info(pattern);
    if (info.kind != PatternKind::Gaussian) return {};
    const std::size_t n = pattern_count(npts, DEFAULT_NPTS_PER_CLASS);
    PatternPoints out;
    out.reserve(info.classes);
    // The result has an entry for every class even when some stay empty, so an index remains a
    // class number. Only NaN brings in the defaults; an infinite entry goes to the sampler, which
    // reports it.
    for (std::size_t k = 0; k < info.classes; ++k) {
        // Mean and covariance of a class are kept or replaced together, never mixed.
        const bool own = k < mean.size() && k < cov.size() && !mean[k].hasNaN() && !cov[k].hasNaN();
        if (own) {
            out.push_back(sample_bivariate_normal(n, mean[k], cov[k]));
        } else {
            out.push_back(
                sample_bivariate_normal(n, to_vector(info.means[k]), to_matrix(info.covs[k])));
        }
    }
    return out;
}

// The parameters are, in order, the cluster's point count, the ring's point count, the inner and
// the outer radius. The ring is class 0 and the cluster class 1.
PatternPoints generate_toroidal(std::span<const double> params, const Eigen::Vector2d& mean,
                                const Eigen::Matrix2d& cov, const AxisLimits& axes) {
    const std::size_t n_in = pattern_count(param_at(params, 0), DEFAULT_NPTS_PER_CLASS);
    const std::size_t n_ring = pattern_count(param_at(params, 1), DEFAULT_TOROID_NPTS_RING);
    double inner = param_at(params, 2);
    double outer = param_at(params, 3);
    // Radii are replaced as a pair, so a given one never meets a default one.
    if (!std::isfinite(inner) || !std::isfinite(outer)) {
        inner = DEFAULT_TOROID_INNER_RADIUS;
        outer = DEFAULT_TOROID_OUTER_RADIUS;
    }
    const double radius_mean = (inner + outer) / 2.0;
    // A negative spread (inner above outer) scatters exactly as its absolute value.
    const double spread = (outer - inner) / 2.0;

    PatternPoints out(2);
    ClassPoints& ring = out[0];
    if (!finite_axes(axes)) {
        print_error("Axis limits are not finite; the ring gets no points");
    } else if (n_ring > 0) {
        // Without a usable mean the ring keeps to the cluster's default centre.
        const Eigen::Vector2d centre =
            mean.allFinite() ? mean : to_vector(DEFAULT_TOROID_INNER_MEAN);
        const double shift_x = axes.x_min + (axes.x_max - axes.x_min) / 2.0;
        const double shift_y = axes.y_min + (axes.y_max - axes.y_min) / 2.0;
        ring.x.resize(n_ring);
        ring.y.resize(n_ring);
        std::mt19937_64& engine = pattern_engine();
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::normal_distribution<double> normal;
        for (std::size_t i = 0; i < n_ring; ++i) {
            const double angle = uniform(engine) * 2.0 * std::numbers::pi;
            // The two radii mark one standard deviation, not hard edges: the defaults 0.65 and
            // 0.85 give a mean of 0.75 and a spread of 0.1, so about a third of the points fall
            // outside them.
            const double radius = radius_mean + spread * normal(engine);
            ring.x[i] = radius * std::cos(angle) + centre(0) + shift_x;
            ring.y[i] = radius * std::sin(angle) + centre(1) + shift_y;
        }
    }

    if (!mean.hasNaN() && !cov.hasNaN()) {
        out[1] = sample_bivariate_normal(n_in, mean, cov);
    } else {
        out[1] = sample_bivariate_normal(n_in, to_vector(DEFAULT_TOROID_INNER_MEAN),
                                         to_matrix(DEFAULT_TOROID_INNER_COV));
    }
    return out;
}

// Draws normal candidates about the plot centre, keeps those inside a large circle, sorts them
// into the two classes by two smaller circles, and finally shifts each class.
PatternPoints generate_yin_yang(std::span<const double> params, const AxisLimits& axes) {
    const std::size_t n_yin = pattern_count(param_at(params, 0), DEFAULT_YING_NPTS);
    const std::size_t n_yang = pattern_count(param_at(params, 1), DEFAULT_YANG_NPTS);
    PatternPoints out(2);
    ClassPoints& yang = out[0];
    ClassPoints& yin = out[1];
    if (!finite_axes(axes)) {
        print_error("Axis limits are not finite; the yin-yang gets no points");
        return out;
    }

    // Spans are taken unsigned so that a reversed axis draws the same figure.
    const double w = std::abs(axes.x_max - axes.x_min);
    const double x_c = axes.x_min + 0.5 * (axes.x_max - axes.x_min);
    const double y_c = axes.y_min + 0.5 * (axes.y_max - axes.y_min);
    // For axes from -1 to 1, w is 2, so s is 1.5, r1 is 0.75 and r2 is 0.375. As r1 is twice r2,
    // each small circle reaches from the middle to the rim of the large one.
    const double s = 1.5 * w / 2.0;
    const double r1 = 1.5 * (w / 4.0);
    const double r2 = 0.75 * (w / 4.0);

    yin.x.reserve(n_yin);
    yin.y.reserve(n_yin);
    yang.x.reserve(n_yang);
    yang.y.reserve(n_yang);
    std::mt19937_64& engine = pattern_engine();
    std::normal_distribution<double> normal;
    // Far from the origin almost no candidate lands inside the circles: give up when the
    // draws stall or exceed a generous multiple of what the default axes need.
    const std::size_t max_candidates =
        YINYANG_CANDIDATES_PER_POINT * (n_yin + n_yang) + YINYANG_STALL_CANDIDATES;
    std::size_t candidates = 0;
    std::size_t last_added = 0;
    while (yin.x.size() < n_yin || yang.x.size() < n_yang) {
        // Either limit ends the loop: the total number of draws, or a long run without a stored
        // point. Points gathered so far are kept.
        if (candidates == max_candidates || candidates - last_added == YINYANG_STALL_CANDIDATES) {
            print_error("Yin-yang sampling stopped after " + std::to_string(candidates) +
                            " candidates with too few points",
                        "yin " + std::to_string(yin.x.size()) + " of " + std::to_string(n_yin) +
                            ", yang " + std::to_string(yang.x.size()) + " of " +
                            std::to_string(n_yang));
            break;
        }
        ++candidates;
        const double x = x_c + s * normal(engine);
        const double y = y_c + s * normal(engine);
        // The regions are measured about the plot's origin, not about the centre.
        const double d1 = std::sqrt(x * x + y * y);
        const double d2 = std::sqrt(x * x + (y + r2) * (y + r2));
        const double d3 = std::sqrt(x * x + (y - r2) * (y - r2));
        if (d1 > r1) continue;
        // The left half is yin except inside the upper small circle, the right half yang except
        // inside the lower one. With r2 = 0.375, (-0.5, 0) is yin, (-0.1, 0.4) is yang and (0.1,
        // -0.4) is yin.
        const bool is_yin = x <= 0.0 ? d3 > r2 : !(d2 > r2);
        ClassPoints& target = is_yin ? yin : yang;
        const std::size_t wanted = is_yin ? n_yin : n_yang;
        // Points for a class that is already full are dropped and do not reset the stall count.
        if (target.x.size() < wanted) {
            target.x.push_back(x);
            target.y.push_back(y);
            last_added = candidates;
        }
    }

    // A plot centre at x = 0.5 moves yang by 0.5 and yin by 0.55; with the centre at the origin
    // neither class moves.
    const double yin_factor = 1.0 + DEFAULT_YINGYANG_OVERLAP;
    for (std::size_t i = 0; i < yang.x.size(); ++i) {
        yang.x[i] += x_c;
        yang.y[i] += y_c;
    }
    for (std::size_t i = 0; i < yin.x.size(); ++i) {
        yin.x[i] += yin_factor * x_c;
        yin.y[i] += yin_factor * y_c;
    }
    return out;
}

PatternPoints generate_pattern(PatternId pattern, const PatternInput& input,
                               const AxisLimits& axes) {
    switch (pattern_info(pattern).kind) {
        case PatternKind::Gaussian:
            return generate_gaussian_pattern(pattern, input.npts, input.means, input.covs);
        case PatternKind::Toroid: {
            // An absent mean or covariance becomes all NaN, which makes generate_toroidal() use
            // its default cluster.
            const Eigen::Vector2d mean =
                input.means.empty() ? Eigen::Vector2d::Constant(NaN) : input.means.front();
            const Eigen::Matrix2d cov =
                input.covs.empty() ? Eigen::Matrix2d::Constant(NaN) : input.covs.front();
            return generate_toroidal(input.params, mean, cov, axes);
        }
        case PatternKind::YinYang:
            return generate_yin_yang(input.params, axes);
    }
    return {};
}

}  // namespace zarn
