// Covariance estimation for the statistical classifiers: one d x d matrix from the rows of
// one or more classes, under three options (covariance type, centring, scaling).
#pragma once

#include <Eigen/Dense>
#include <optional>
#include <string_view>
#include <vector>

namespace zarn {

// Parameter keys and their accepted values (compared exactly, case-sensitively).
inline constexpr const char* PRM_CTYPE = "ctype";
inline constexpr const char* CTYPE_FULL = "full";
inline constexpr const char* CTYPE_DIAG = "diagonal";

inline constexpr const char* PRM_CENTER = "center";
inline constexpr const char* CENTER_NONE = "none";
inline constexpr const char* CENTER_TIED = "tied";
inline constexpr const char* CENTER_UNTIED = "untied";

inline constexpr const char* PRM_SCALE = "scale";
inline constexpr const char* SCALE_NONE = "none";
inline constexpr const char* SCALE_BIASED = "biased";
inline constexpr const char* SCALE_UNBIASED = "unbiased";
inline constexpr const char* SCALE_EMP = "empirical";

inline constexpr const char* DEF_CTYPE = CTYPE_FULL;
inline constexpr const char* DEF_CENTER = CENTER_UNTIED;
inline constexpr const char* DEF_SCALE = SCALE_BIASED;

namespace cov_tools {

using Classes = std::vector<Eigen::MatrixXd>;

// True when each option is one of its accepted values.
bool valid_options(std::string_view ctype, std::string_view center, std::string_view scale);

// The covariance of the classes' rows (all with the same number of columns d).
// Absent when an option is not accepted, when there is no class or the column counts
// differ, and when a divisor would be zero (no rows for "biased", one row for "unbiased",
// every class a single row for "empirical"): no estimate exists there, and the caller
// reports the failure instead of working on inf/NaN.
std::optional<Eigen::MatrixXd> compute(const Classes& data, std::string_view ctype = DEF_CTYPE,
                                       std::string_view center = DEF_CENTER,
                                       std::string_view scale = DEF_SCALE);

// The "empirical" path of compute: the weighted within-class covariance. Absent as
// compute, and also for an empty class (its weight would be negative).
std::optional<Eigen::MatrixXd> compute_emp(const Classes& data, std::string_view ctype = DEF_CTYPE,
                                           std::string_view center = DEF_CENTER,
                                           std::string_view scale = SCALE_EMP);

// The matrix minus its column means, row by row.
Eigen::MatrixXd debias(const Eigen::MatrixXd& data);

// The estimate of one stacked N x d matrix, centred on its own means once more ("none",
// "biased", "unbiased"; "empirical" treats the matrix as a single class).
std::optional<Eigen::MatrixXd> calculate(const Eigen::MatrixXd& data,
                                         std::string_view ctype = DEF_CTYPE,
                                         std::string_view scale = DEF_SCALE);
// For a sequence of classes: "empirical" weighs each class's unbiased covariance; the other
// scales work on the stacked rows.
std::optional<Eigen::MatrixXd> calculate(const Classes& data, std::string_view ctype,
                                         std::string_view scale);

// w_k = (n_k - 1) / (N - K), one per class; they sum to 1. Absent when N - K is zero or a
// class is empty.
std::optional<std::vector<double>> calculate_empirical_weights(const Classes& data);

}  // namespace cov_tools
}  // namespace zarn
