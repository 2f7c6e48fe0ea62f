// Steps shared by the toolkit's own classifiers (PCA, LDA, QDA, QLDA, EUCLIDEAN): failure
// messages, the model check, failure clearing, and reading model parts back safely.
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

inline constexpr const char* ALG_MSG_SINGULAR = "singular matrix";
inline constexpr const char* ALG_MSG_NEGATIVE = "negative eigenvalues";
inline constexpr const char* ALG_MSG_ZERO_EIGEN = "singular matrix model is none";
inline constexpr const char* ALG_MSG_FEATURES = "features out of range";
inline constexpr const char* ALG_MSG_MODEL_NAME = "incorrect model name";
inline constexpr const char* ALG_MSG_MODEL_EMPTY = "model parameter is empty";
inline constexpr const char* ALG_MSG_NO_DATA = "no training data";
inline constexpr const char* ALG_MSG_NOT_FINITE = "data holds values that are not finite";

namespace alg_common {

// The model a predict works with: the given one or the instance's own. Prints "incorrect
// model name" or "model parameter is empty" at the caller's location and gives nullptr
// when it cannot be used; otherwise its content.
const Value* check_model(const AlgBase& alg, const ModelRecord* model,
                         const std::source_location& loc = std::source_location::current());

// Failure clearing: prints msg (when not empty) at the caller's location, empties the
// trained content and gives the absent result.
std::nullopt_t fail_training(AlgBase& alg, std::string_view msg,
                             const std::source_location& loc = std::source_location::current());

// A parameter as one text; a missing key is an empty text.
std::string param_string(const ParamBlock& params, const std::string& key);

// The failure message for data no classifier can train on (no rows, no feature columns,
// values that are not finite), or nullptr.
const char* unusable_training_data(const MLToolData& data);

// Reading a model that may come from a file: any wrong type or shape throws
// std::runtime_error naming the part, never reads out of bounds.
[[noreturn]] void malformed_model(const std::string& detail);
const Value& model_part(const Value& content, const char* key);
// A vector stored as a 1 x n or n x 1 matrix, or as a list of numbers.
Eigen::RowVectorXd read_vector(const Value& v, const char* key);
// C mean vectors of one length: a list of vectors, or a C x F matrix.
std::vector<Eigen::RowVectorXd> read_means(const Value& v, const char* key);
// The feature count the model was trained on must match the data.
void check_features(Eigen::Index model_features, Eigen::Index data_features);

// Values stored in a model.
Value means_value(const std::vector<Eigen::RowVectorXd>& means);
Value vector_value(const std::vector<double>& values);

// Class means of the split, in class order.
std::vector<Eigen::RowVectorXd> class_means(const ClassSplit& split);

}  // namespace alg_common
}  // namespace zarn
