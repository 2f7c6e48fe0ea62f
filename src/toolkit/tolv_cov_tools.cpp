/*
 * Estimates one covariance matrix from the rows of several classes. compute checks the options,
 * centres the classes, stacks them and passes the result to the matrix form of calculate; the
 * "empirical" scale takes the route through compute_emp instead, because it needs the class
 * boundaries that stacking loses. The two calculate overloads hand over to each other when the
 * scale belongs to the other one, and both build on scatter. A case without an estimate comes back
 * as an empty optional, so callers have to test the result before using it.
 */
#include "toolkit/tolv_cov_tools.h"

#include <string>

#include "support/tolv_debug_tools.h"

namespace zarn {
namespace cov_tools {

static const Dbgl dbgl;

namespace {

// Comparing a string_view with these constants compares the characters, not the pointers.
bool valid_ctype(std::string_view ctype) {
    return ctype == CTYPE_FULL || ctype == CTYPE_DIAG;
}

bool valid_center(std::string_view center) {
    return center == CENTER_NONE || center == CENTER_TIED || center == CENTER_UNTIED;
}

bool valid_scale(std::string_view scale) {
    return scale == SCALE_NONE || scale == SCALE_BIASED || scale == SCALE_UNBIASED ||
           scale == SCALE_EMP;
}

std::string options_text(std::string_view ctype, std::string_view center, std::string_view scale) {
    std::string text = "ctype = ";
    text.append(ctype).append(", center = ").append(center).append(", scale = ").append(scale);
    return text;
}

// All classes must agree on the number of columns.
bool consistent(const Classes& data) {
    // Refusing an empty list here is what allows stack and the pooled estimate to call front()
    // without a test of their own.
    if (data.empty()) return false;
    for (const auto& x : data) {
        if (x.cols() != data.front().cols()) return false;
    }
    return true;
}

// Needs at least one class and equal column counts, which consistent establishes. Classes of 3 and
// 5 rows fill rows 0 to 2 and 3 to 7 of the result.
Eigen::MatrixXd stack(const Classes& data) {
    Eigen::Index rows = 0;
    for (const auto& x : data)
        rows += x.rows();
    Eigen::MatrixXd out(rows, data.front().cols());
    Eigen::Index at = 0;
    for (const auto& x : data) {
        out.middleRows(at, x.rows()) = x;
        at += x.rows();
    }
    return out;
}

// S(A): the scatter of A about its own column means.
Eigen::MatrixXd scatter(const Eigen::MatrixXd& a) {
    // No rows give a d x d matrix of zeros, so the scale "none", whose divisor is 1, still yields
    // an estimate for empty data.
    if (a.rows() == 0) return Eigen::MatrixXd::Zero(a.cols(), a.cols());
    // For one column holding 1 and 3 the mean is 2, z is -1 and 1, and the scatter is 2.
    const Eigen::MatrixXd z = debias(a);
    return z.transpose() * z;
}

Eigen::MatrixXd keep_diagonal(const Eigen::MatrixXd& s) {
    // The result is a dense d x d matrix of its own with zeros off the diagonal, so callers may
    // assign it back to the matrix they passed in.
    return Eigen::MatrixXd(s.diagonal().asDiagonal());
}

}  // namespace

bool valid_options(std::string_view ctype, std::string_view center, std::string_view scale) {
    return valid_ctype(ctype) && valid_center(center) && valid_scale(scale);
}

std::optional<Eigen::MatrixXd> compute(const Classes& data, std::string_view ctype,
                                       std::string_view center, std::string_view scale) {
    if (dbgl > BRIEF) print_trace(options_text(ctype, center, scale));
    if (!valid_options(ctype, center, scale) || !consistent(data)) return std::nullopt;
    if (scale == SCALE_EMP) return compute_emp(data, ctype, center, scale);

    Eigen::MatrixXd y;
    // Removing each class's own mean keeps the distance between classes out of the estimate. For
    // the one-column classes {1, 3} and {11, 13} the centred rows are -1, 1, -1, 1 and the biased
    // result is 4 / 4 = 1; without it the common mean 7 gives 104 / 4 = 26.
    if (center == CENTER_UNTIED) {
        Classes centred;
        centred.reserve(data.size());
        for (const auto& x : data)
            centred.push_back(x.rows() > 0 ? debias(x) : x);
        y = stack(centred);
    } else {
        // "none" and "tied" agree up to rounding, since scatter subtracts the mean of the stacked
        // rows in either case.
        y = stack(data);
        if (center == CENTER_TIED && y.rows() > 0) y = debias(y);
    }
    // From here on the rows count as one sample, so "unbiased" divides by N - 1 whatever the
    // number of classes.
    return calculate(y, ctype, scale);
}

std::optional<Eigen::MatrixXd> compute_emp(const Classes& data, std::string_view ctype,
                                           std::string_view center, std::string_view scale) {
    if (dbgl > BRIEF) print_trace(options_text(ctype, center, scale));
    if (!valid_options(ctype, center, scale) || !consistent(data)) return std::nullopt;

    // Each class's covariance is taken about its own mean, so centring cannot change the
    // estimate; it is applied to a copy for the sake of the documented steps only.
    Classes centred = data;
    if (center == CENTER_TIED) {
        const Eigen::MatrixXd all = stack(data);
        if (all.rows() > 0) {
            const Eigen::RowVectorXd mean = all.colwise().mean();
            for (auto& x : centred)
                x.rowwise() -= mean;
        }
    } else if (center == CENTER_UNTIED) {
        for (auto& x : centred) {
            if (x.rows() > 0) x = debias(x);
        }
    }
    // SCALE_EMP is passed whatever accepted scale the caller gave; the argument itself is just
    // validated and traced.
    return calculate(centred, ctype, SCALE_EMP);
}

Eigen::MatrixXd debias(const Eigen::MatrixXd& data) {
    if (dbgl > BRIEF) print_trace("debiasing data");
    // No rows have no mean, so the empty matrix is returned as it came.
    if (data.rows() == 0) return data;
    const Eigen::RowVectorXd mean = data.colwise().mean();
    return data.rowwise() - mean;
}

std::optional<Eigen::MatrixXd> calculate(const Eigen::MatrixXd& data, std::string_view ctype,
                                         std::string_view scale) {
    if (dbgl > BRIEF) {
        std::string text = "ctype = ";
        text.append(ctype).append(", scale = ").append(scale);
        print_trace(text);
    }
    if (!valid_ctype(ctype) || !valid_scale(scale)) return std::nullopt;
    // As a single class the matrix gets weight (n - 1) / (n - 1) = 1, which makes the result its
    // unbiased covariance. The overloads cannot call each other endlessly, because each passes on
    // just the scales that the other handles itself.
    if (scale == SCALE_EMP) return calculate(Classes{data}, ctype, scale);

    const auto n = static_cast<double>(data.rows());
    // "none" keeps the divisor 1 and returns the plain scatter. One row with "unbiased" gives 0
    // and is refused below, as is an empty matrix with "biased" or "unbiased".
    double divisor = 1.0;
    if (scale == SCALE_BIASED) divisor = n;
    if (scale == SCALE_UNBIASED) divisor = n - 1.0;
    if (divisor <= 0.0) return std::nullopt;

    Eigen::MatrixXd s = scatter(data) / divisor;
    if (ctype == CTYPE_DIAG) s = keep_diagonal(s);
    return s;
}

std::optional<Eigen::MatrixXd> calculate(const Classes& data, std::string_view ctype,
                                         std::string_view scale) {
    if (!consistent(data)) return std::nullopt;
    // The stacked call checks ctype and scale itself, so nothing but the column counts has to be
    // checked before it.
    if (scale != SCALE_EMP) return calculate(stack(data), ctype, scale);
    if (dbgl > BRIEF) {
        std::string text = "ctype = ";
        text.append(ctype).append(", scale = ").append(scale);
        print_trace(text);
    }
    if (!valid_ctype(ctype)) return std::nullopt;

    const auto weights = calculate_empirical_weights(data);
    if (!weights) return std::nullopt;
    const Eigen::Index d = data.front().cols();
    Eigen::MatrixXd s = Eigen::MatrixXd::Zero(d, d);
    for (std::size_t k = 0; k < data.size(); ++k) {
        // A single-row class has weight 0 and no covariance of its own: it adds nothing.
        const Eigen::Index nk = data[k].rows();
        if (nk < 2) continue;
        // The factor n_k - 1 in the weight cancels this divisor, so the sum equals the added
        // scatters over N - K. For {1, 3} and {11, 13} it is 0.5 * 2 + 0.5 * 2 = 2, the same as 4
        // / (4 - 2).
        s += (*weights)[k] * scatter(data[k]) / static_cast<double>(nk - 1);
    }
    if (ctype == CTYPE_DIAG) s = keep_diagonal(s);
    return s;
}

std::optional<std::vector<double>> calculate_empirical_weights(const Classes& data) {
    Eigen::Index total = 0;
    for (const auto& x : data) {
        if (x.rows() == 0) return std::nullopt;
        total += x.rows();
    }
    // Both counts become double before the subtraction, which avoids mixing signed and unsigned
    // integers. Classes of 5 rows and 1 row give 6 - 2 = 4 and the weights 4 / 4 = 1 and 0 / 4 =
    // 0.
    const auto dof = static_cast<double>(total) - static_cast<double>(data.size());
    if (dof <= 0.0) return std::nullopt;
    std::vector<double> weights;
    weights.reserve(data.size());
    for (const auto& x : data)
        weights.push_back((static_cast<double>(x.rows()) - 1.0) / dof);
    return weights;
}

}  // namespace cov_tools
}  // namespace zarn
