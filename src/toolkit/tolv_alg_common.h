// Steps shared by the classifiers that print their errors and return nothing (DESIGN.md,
// "Errors": the discriminant ones and the nearest mean): failure messages, failure clearing
// and model values. Reading models back is tolv_model_reader.h.
#pragma once

#include <Eigen/Dense>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_value.h"

namespace zarn {

// Failure lines of the own classifiers, shown to users and checked by tests word for word
// ("singular matrix model is none" included): do not "fix".
inline constexpr const char* ALG_MSG_SINGULAR = "singular matrix";
inline constexpr const char* ALG_MSG_NEGATIVE = "negative eigenvalues";
inline constexpr const char* ALG_MSG_ZERO_EIGEN = "singular matrix model is none";
inline constexpr const char* ALG_MSG_FEATURES = "features out of range";
inline constexpr const char* ALG_MSG_NO_DATA = "no training data";
inline constexpr const char* ALG_MSG_NOT_FINITE = "data holds values that are not finite";

namespace alg_common {

// Failure clearing: prints msg (when not empty) at the caller's location, empties the
// trained content and gives the absent result.
std::nullopt_t fail_training(AlgBase& alg, std::string_view msg,
                             const std::source_location& loc = std::source_location::current());

// The failure message for data no classifier can train on (no rows, no feature columns,
// values that are not finite), or nullptr.
const char* unusable_training_data(const MLToolData& data);

// Values stored in a model.
Value means_value(const std::vector<Eigen::RowVectorXd>& means);
Value vector_value(const std::vector<double>& values);

// Class means of the split, in class order.
std::vector<Eigen::RowVectorXd> class_means(const ClassSplit& split);

}  // namespace alg_common
}  // namespace zarn
