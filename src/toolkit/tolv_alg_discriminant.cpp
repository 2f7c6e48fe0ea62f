/*
 * Trains, applies and describes classifiers that score a row by its squared distance to each class
 * mean after a linear transform, plus the log of the class prior. train_frame checks and splits
 * the data, obtains priors and means, lets the caller's step supply the other model entries and
 * stores the result. The transforms come from eigenvectors scaled by their eigenvalues. For
 * prediction, read_model checks the stored content before gaussian_posterior relies on its shapes.
 * Expected numerical failures travel as message texts, while unusable options and broken
 * decompositions are thrown.
 */
#include "toolkit/tolv_alg_discriminant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_common.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

static const Dbgl dbgl;

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;
using Eigen::VectorXd;

namespace discriminant {

// Gives nullopt for a matrix that is not square, meets an exactly zero pivot or has an inverse
// that overflows. There is no tolerance: diag(1, 1e-300) passes, with 1e300 in its inverse.
std::optional<MatrixXd> invert(const MatrixXd& m) {
    if (m.rows() != m.cols()) return std::nullopt;
    const Eigen::PartialPivLU<MatrixXd> lu(m);
    // The factorisation goes on past a zero pivot and leaves it on the diagonal of U.
    if ((lu.matrixLU().diagonal().array() == 0.0).any()) return std::nullopt;
    MatrixXd inverse = lu.inverse();
    if (!inverse.allFinite()) return std::nullopt;
    return inverse;
}

bool invertible(const MatrixXd& m) {
    return invert(m).has_value();
}

namespace {

// Success alone is not enough: values that are not finite would spread through the sorting and
// scaling that follow.
void check_pairs(const EigenPairs& pairs, Eigen::ComputationInfo info) {
    if (info != Eigen::Success || !pairs.values.allFinite() || !pairs.vectors.allFinite())
        throw std::runtime_error(error_text("eigen decomposition failed"));
}

}  // namespace

// For matrices that need not be symmetric, whose eigenvalues may be complex. Only real parts are
// kept, because the transforms are real.
EigenPairs eigen_general(const MatrixXd& m) {
    const Eigen::EigenSolver<MatrixXd> solver(m, true);
    if (solver.info() != Eigen::Success)
        throw std::runtime_error(error_text("eigen decomposition failed"));
    EigenPairs pairs{solver.eigenvalues().real(), solver.eigenvectors().real()};
    for (Index k = 0; k < pairs.values.size(); ++k) {
        // A complex pair loses its imaginary part; keep the real direction unit length.
        if (solver.eigenvalues()(k).imag() != 0.0) {
            // The real part of a complex unit vector can be shorter than 1: (0.6, 0.8i) becomes
            // (0.6, 0), and dividing by 0.6 gives (1, 0). A real part of zero length is left
            // alone, as dividing it would give NaN.
            const double norm = pairs.vectors.col(k).norm();
            if (norm > 0.0) pairs.vectors.col(k) /= norm;
        }
    }
    check_pairs(pairs, solver.info());
    return pairs;
}

// The solver reads only the lower triangle of m, so m must be symmetric; a differing upper
// triangle would go unnoticed.
EigenPairs eigen_symmetric(const MatrixXd& m) {
    const Eigen::SelfAdjointEigenSolver<MatrixXd> solver(m);
    if (solver.info() != Eigen::Success)
        throw std::runtime_error(error_text("eigen decomposition failed"));
    EigenPairs pairs{solver.eigenvalues(), solver.eigenvectors()};
    check_pairs(pairs, solver.info());
    return pairs;
}

std::vector<Index> order_largest_first(const VectorXd& values) {
    std::vector<Index> order(static_cast<std::size_t>(values.size()));
    std::iota(order.begin(), order.end(), Index{0});
    // Sorting upwards and then reversing puts the later of two equal values first: (2, 5, 2) gives
    // the order 1, 2, 0. Sorting downwards directly would give 1, 0, 2 and swap columns of the
    // transform.
    std::stable_sort(order.begin(), order.end(),
                     [&](Index a, Index b) { return values(a) < values(b); });
    std::reverse(order.begin(), order.end());
    return order;
}

// Column j is the eigenvector of the j-th largest eigenvalue divided by the root of that
// eigenvalue, so an eigenvalue of 4 halves its vector. Only the n directions used are checked; a
// negative eigenvalue beyond them does no harm.
Outcome scaled_directions(const EigenPairs& pairs, Index n) {
    const std::vector<Index> order = order_largest_first(pairs.values);
    // A count below 0 gives a matrix without columns, and one above the number of eigenvalues uses
    // them all.
    n = std::clamp<Index>(n, 0, static_cast<Index>(order.size()));
    // A separate pass for negative values decides which message wins: for (3, 0, -1) with n = 3, a
    // single loop would stop at the zero and report that instead.
    for (Index j = 0; j < n; ++j) {
        if (pairs.values(order[static_cast<std::size_t>(j)]) < 0.0) return ALG_MSG_NEGATIVE;
    }
    for (Index j = 0; j < n; ++j) {
        if (pairs.values(order[static_cast<std::size_t>(j)]) == 0.0) return ALG_MSG_ZERO_EIGEN;
    }
    MatrixXd t(pairs.vectors.rows(), n);
    for (Index j = 0; j < n; ++j) {
        const Index k = order[static_cast<std::size_t>(j)];
        t.col(j) = pairs.vectors.col(k) * (1.0 / std::sqrt(pairs.values(k)));
    }
    return t;
}

// With all directions kept, t * t' is the inverse of cov, so squared lengths after projection are
// Mahalanobis distances. A smaller n keeps the directions of largest variance.
Outcome whitening_transform(const MatrixXd& cov, Index n) {
    return scaled_directions(eigen_symmetric(cov), n);
}

// The directions are eigenvectors of J, the inverse of sw times sb. J is in general not symmetric
// even though both factors are, hence eigen_general.
Outcome discriminant_transform(const MatrixXd& sw, const MatrixXd& sb, bool means_coincide,
                               Index l) {
    const auto sw_inverse = invert(sw);
    if (!sw_inverse) return ALG_MSG_SINGULAR;
    const MatrixXd j = *sw_inverse * sb;
    // With fewer directions than features J is singular by construction, and whether LU
    // then meets an exactly zero pivot is decided by rounding: only a vanishing
    // between-class scatter, or a J that should be of full rank, is a real failure.
    if (means_coincide || sb.isZero(0.0)) return ALG_MSG_SINGULAR;
    // Both factors can be finite and their product still overflow; the eigen solver must not get
    // such a matrix.
    if (!j.allFinite()) return ALG_MSG_SINGULAR;
    if (l == sw.rows() && !invertible(j)) return ALG_MSG_SINGULAR;
    return scaled_directions(eigen_general(j), l);
}

PredictResult gaussian_posterior(const MatrixXd& x, const std::vector<double>& priors,
                                 const std::vector<RowVectorXd>& means,
                                 const std::vector<MatrixXd>& transforms) {
    const Index rows = x.rows();
    const auto classes = static_cast<Index>(means.size());
    // A shared transform lets x be projected once, before the loop. A per-class model with a
    // single class takes this path too, with the same result.
    const bool shared = transforms.size() == 1;

    // log(p_k) - d^2 / 2; the common factor (2 pi)^(-F/2) cancels.
    MatrixXd score(rows, classes);
    MatrixXd projected;
    if (shared) projected = x * transforms.front();
    for (Index k = 0; k < classes; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        const MatrixXd& t = shared ? transforms.front() : transforms[uk];
        if (!shared) projected = x * t;
        const RowVectorXd centre = means[uk] * t;
        score.col(k) = (projected.rowwise() - centre).rowwise().squaredNorm() * -0.5;
        // A prior of 0 adds minus infinity, which gives the class posterior 0 as long as some
        // other class has a finite score.
        score.col(k).array() += std::log(priors[uk]);
    }

    PredictResult result;
    result.labels.reserve(static_cast<std::size_t>(rows));
    result.posteriors.resize(rows, classes);
    for (Index i = 0; i < rows; ++i) {
        Index best = 0;
        for (Index k = 1; k < classes; ++k) {
            // The strict comparison gives a tie to the class with the lower index.
            if (score(i, k) > score(i, best)) best = k;
        }
        const double top = classes > 0 ? score(i, best) : 0.0;
        if (!std::isfinite(top)) {
            // Every class impossible (all priors zero) or data not finite.
            result.posteriors.row(i).setConstant(std::numeric_limits<double>::quiet_NaN());
            result.labels.emplace_back(std::int64_t{0});
            continue;
        }
        double sum = 0.0;
        for (Index k = 0; k < classes; ++k) {
            // Subtracting the top score keeps the sum at 1 or more. Scores of -800 and -801 would
            // both underflow to 0 in exp and end in 0 / 0; shifted, they give 1 and 0.368, hence
            // posteriors of about 0.73 and 0.27.
            const double e = std::exp(score(i, k) - top);
            result.posteriors(i, k) = e;
            sum += e;
        }
        result.posteriors.row(i) /= sum;
        result.labels.emplace_back(static_cast<std::int64_t>(best));
    }
    return result;
}

MatrixXd estimate_covariance(const std::vector<MatrixXd>& classes, const ParamBlock& params,
                             const std::string& what) {
    const std::string ctype = param_text(params, PRM_CTYPE);
    const std::string center = param_text(params, PRM_CENTER);
    const std::string scale = param_text(params, PRM_SCALE);
    auto cov = cov_tools::compute(classes, ctype, center, scale);
    if (cov) return std::move(*cov);
    // An empty result does not tell its cause, so the options are tested afterwards: bad ones
    // throw invalid_argument, otherwise the data is blamed with a runtime_error that names what.
    if (!cov_tools::valid_options(ctype, center, scale)) {
        throw std::invalid_argument(
            error_text("invalid covariance options",
                       "ctype = " + ctype + ", center = " + center + ", scale = " + scale));
    }
    throw std::runtime_error(
        error_text("too few points to estimate the covariance (scale = " + scale + ")", what));
}

// Only the form is checked, so "2.5" throws while an integer out of range is returned;
// scaled_directions clamps the count it receives.
Index read_components(const ParamBlock& params, const char* key) {
    const std::string text = param_text(params, key);
    const auto n = parse_int(text);
    if (!n) {
        throw std::invalid_argument(
            error_text(std::string("the value of ") + key + " is not an integer", text));
    }
    return static_cast<Index>(*n);
}

// Every row counts equally, so larger classes weigh more: means 0 (three rows) and 4 (one row)
// give 1, not 2. Compare overall_mean, which weighs by the priors.
RowVectorXd global_mean(const ClassSplit& split) {
    RowVectorXd sum = RowVectorXd::Zero(split.num_features());
    for (const auto& x : split.classes)
        sum += x.colwise().sum();
    return sum / static_cast<double>(split.total_rows());
}

// The comparison is exact, without a tolerance. A single class counts as coinciding, which
// discriminant_transform answers with its singular message.
bool means_coincide(const std::vector<RowVectorXd>& means) {
    return std::all_of(means.begin(), means.end(),
                       [&](const RowVectorXd& m) { return m == means.front(); });
}

std::string class_text(std::size_t i) {
    return "class " + std::to_string(i);
}

// Establishes what prediction and description index without further tests: at least one class, as
// many means as priors, and transforms with one row per feature. The priors need not sum to 1, as
// a common factor cancels when posteriors are normalised.
GaussianModel read_model(const Value& content, bool per_class, Index data_rows,
                         Index data_features) {
    using model_reader::malformed;
    using model_reader::model_part;
    GaussianModel m;
    const RowVectorXd priors =
        model_reader::read_vector(model_part(content, ALG_MDL_KEY_PRIOR), ALG_MDL_KEY_PRIOR);
    if (priors.size() == 0) malformed("\"prior\" is empty");
    if (!priors.allFinite() || (priors.array() < 0.0).any())
        malformed("\"prior\" holds a value that is not a probability");
    m.priors.assign(priors.data(), priors.data() + priors.size());

    m.means = model_reader::read_means(model_part(content, ALG_MDL_KEY_MEANS), ALG_MDL_KEY_MEANS);
    if (m.means.size() != m.priors.size())
        malformed("\"means\" and \"prior\" differ in their number of classes");
    // front() is valid here because prior is not empty and means has the same length.
    const Index features = m.means.front().size();

    const Value& trans = model_part(content, ALG_MDL_KEY_TRANS);
    if (per_class) {
        if (!trans.is_list() || trans.as_list().size() != m.means.size())
            malformed("\"transform\" is not one matrix per class");
        for (const auto& t : trans.as_list()) {
            if (!t.is_matrix()) malformed("\"transform\" holds an entry that is no matrix");
            m.transforms.push_back(t.as_matrix());
        }
    } else {
        if (!trans.is_matrix()) malformed("\"transform\" is not a matrix");
        m.transforms.push_back(trans.as_matrix());
    }
    for (const auto& t : m.transforms) {
        // Fewer columns than features are fine, as training may keep only some directions; with no
        // column at all, every distance would be 0.
        if (t.rows() != features || t.cols() == 0)
            malformed("\"transform\" does not fit the length of the means");
    }
    // No rows to predict: nothing to compare the width of.
    if (data_rows > 0) model_reader::check_features(features, data_features);
    return m;
}

std::optional<PredictResult> predict_gaussian(const AlgBase& alg, const MLToolData& data,
                                              const ModelRecord* model, bool per_class,
                                              const std::source_location& loc) {
    if (dbgl == FULL) print_trace("entering predict", loc);
    const Value* content = model_reader::content_or_report(alg, model, loc);
    if (!content) return std::nullopt;
    const GaussianModel m = read_model(*content, per_class, data.data.rows(), data.data.cols());
    // The model has been read and checked even when there is nothing to predict. The empty
    // posteriors still have one column per class.
    if (data.data.rows() == 0) {
        return PredictResult{{}, MatrixXd(0, static_cast<Index>(m.priors.size()))};
    }
    return discriminant::gaussian_posterior(data.data, m.priors, m.means, m.transforms);
}

// ---------------------------------------------------------------------------------------
// Descriptions

RowVectorXd overall_mean(const GaussianModel& m) {
    // Weights are priors divided by their total, so priors 2 and 6 count as 0.25 and 0.75. If all
    // are zero, the classes weigh the same, which avoids 0 / 0.
    const double total = std::accumulate(m.priors.begin(), m.priors.end(), 0.0);
    RowVectorXd g = RowVectorXd::Zero(m.means.front().size());
    for (std::size_t k = 0; k < m.means.size(); ++k)
        g += (total > 0.0 ? m.priors[k] / total : 1.0 / static_cast<double>(m.means.size())) *
             m.means[k];
    return g;
}

// Needs at least one mean, since the first one sets the width.
MatrixXd means_matrix(const std::vector<RowVectorXd>& means) {
    MatrixXd out(static_cast<Index>(means.size()), means.front().size());
    for (std::size_t k = 0; k < means.size(); ++k)
        out.row(static_cast<Index>(k)) = means[k];
    return out;
}

const MatrixXd& covariance_part(const Value& v, Index features) {
    if (!v.is_matrix() || v.as_matrix().rows() != features || v.as_matrix().cols() != features)
        model_reader::malformed("\"covariance\" is not a square matrix of the means' length");
    return v.as_matrix();
}

Description with_pooled_covariance(const Value& content, const GaussianModel& m) {
    Description d;
    d.matrix(DESC_KEY_MEANS, means_matrix(m.means));
    // The covariance entry is optional: without it the description holds the means alone. With it,
    // the same ellipse is drawn around each mean.
    if (const Value* cov = content.find(ALG_MDL_KEY_COV)) {
        const MatrixXd& s = covariance_part(*cov, m.means.front().size());
        for (const auto& mean : m.means)
            d.ellipse(mean, s);
    }
    return d;
}

// Goes back from a transform t to a covariance through the pseudo-inverse a of t. For the 1 x 1
// case t = 0.5, t' * t is 0.25, a is 4 * 0.5 = 2 and the result is 4, the variance whose whitening
// factor is 0.5. If t dropped directions, the result has no variance along them.
std::optional<MatrixXd> covariance_of_whitening(const MatrixXd& t) {
    const auto inverse = discriminant::invert(t.transpose() * t);
    if (!inverse) return std::nullopt;
    const MatrixXd a = *inverse * t.transpose();
    return MatrixXd(a.transpose() * a);
}

std::optional<TrainResult> train_frame(
    AlgBase& alg, const MLToolData& data,
    const std::function<const char*(const ParamBlock&, const ClassSplit&)>& first,
    const std::function<Entries(const Training&)>& step, const std::source_location& loc) {
    if (dbgl == FULL) print_trace("training a model", loc);
    using alg_common::fail_training;
    if (const char* bad = alg_common::unusable_training_data(data))
        return fail_training(alg, bad, loc);
    try {
        const ParamBlock& params = alg.params_d.params;
        ClassSplit split = class_split(data);
        // The optional first check runs before the priors, so its message takes precedence over a
        // failure there.
        if (first) {
            if (const char* failed = first(params, split)) return fail_training(alg, failed, loc);
        }
        auto priors = prior_rule(params, split, loc);
        // The empty message clears the model without printing a line from here.
        if (!priors) return fail_training(alg, "", loc);
        std::vector<RowVectorXd> means = alg_common::class_means(split);
        // The means must be computed before this line, because split is moved from here on and
        // only t.split may be used.
        const Training t{params, std::move(split), std::move(*priors), std::move(means)};
        Entries entries = step(t);
        if (const auto* msg = std::get_if<const char*>(&entries))
            return fail_training(alg, *msg, loc);
        Value::Map model{{ALG_MDL_KEY_PRIOR, alg_common::vector_value(t.priors)},
                         {ALG_MDL_KEY_MEANS, alg_common::means_value(t.means)}};
        for (auto& entry : std::get<Value::Map>(entries))
            model.push_back(std::move(entry));
        // The model is replaced only once the step has delivered all its entries. If fit_score
        // then throws, the handler below empties it again.
        alg.model_d.model = Value(std::move(model));
        return TrainResult{alg.model_d, fit_score(t.split, t.priors, t.means)};
    } catch (...) {
        // A training that throws leaves no half-updated model behind either.
        alg.model_d.model = Value::map();
        throw;
    }
}

double pooled_bytes(const TrainingShape& shape) {
    // Working in double keeps the products from overflowing an integer for huge feature counts.
    // With 10 features and 3 estimated classes the sum is 600 + 60 = 660 doubles.
    const double f = shape.features;
    // The pooled covariance, the scatter matrices and the transforms.
    return limits::DOUBLE_BYTES * (6.0 * f * f + 2.0 * limits::estimated_classes(shape) * f);
}

// Grows with classes times features squared, unlike pooled_bytes: 10 features and 3 estimated
// classes give (6 + 4) * 100 = 1000 doubles.
double per_class_bytes(const TrainingShape& shape) {
    const double f = shape.features;
    // A covariance and a transform per class.
    return limits::DOUBLE_BYTES * ((2.0 * limits::estimated_classes(shape) + 4.0) * f * f);
}

}  // namespace discriminant
}  // namespace zarn
