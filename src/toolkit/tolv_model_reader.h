// Reading a trained model back, for every classifier: the model a predict works with, and
// its entries, checked for type and shape. A model may come from a file and hold anything;
// whatever does not fit throws std::runtime_error "malformed model (...)" and nothing is
// ever read out of bounds.
//
// Errors. There are two policies, and this is the one place where they differ:
//  - The discriminant and nearest-mean classifiers (tolv_alg_common.h) keep the behaviour
//    their users know: a model of another algorithm or an empty model is reported as an
//    "Error: ..." line on standard output (print_error) and the predict gives nullopt
//    (content_or_report).
//  - The others (tolv_alg_library.h) throw: an empty model is a std::runtime_error
//    (content_or_throw).
// Past that choice both families read alike: a malformed entry throws. Every message carries
// the location of the classifier code that asked for the entry (the loc arguments default
// to the caller's place), so that it names the algorithm, not this reader.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_value.h"

namespace zarn {

namespace model_reader {

using Loc = std::source_location;

// ---------------------------------------------------------------------------------------
// The model a predict works with: the given one, or the instance's own when model is null.

// Own classifiers: prints "incorrect model name" (a record of another algorithm) or
// "model parameter is empty" at loc and gives nullptr; otherwise the content, which may be
// any value.
const Value* content_or_report(const AlgBase& alg, const ModelRecord* model,
                               const Loc& loc = Loc::current());
// Library-backed classifiers: throws std::runtime_error for an empty model ("no trained
// model: ...") and a malformed-model error for content that is not a map.
const Value& content_or_throw(const AlgBase& alg, const ModelRecord* model,
                              const Loc& loc = Loc::current());

// std::runtime_error "malformed model (detail)".
[[noreturn]] void malformed(std::string_view detail, const Loc& loc = Loc::current());

// ---------------------------------------------------------------------------------------
// Entries as the classifiers that throw their errors store them (messages quote keys as
// 'key').

const Value& entry(const Value& content, const char* key, const Loc& loc = Loc::current());
std::int64_t int_entry(const Value& content, const char* key, std::int64_t lo, std::int64_t hi,
                       const Loc& loc = Loc::current());
double real_entry(const Value& content, const char* key, const Loc& loc = Loc::current());
const std::string& text_entry(const Value& content, const char* key,
                              const Loc& loc = Loc::current());
// A matrix of finite values; rows or cols < 0 means any count.
const Eigen::MatrixXd& matrix_entry(const Value& content, const char* key, Eigen::Index rows,
                                    Eigen::Index cols, const Loc& loc = Loc::current());
// A stored class list: non-empty, numbers or texts, strictly ascending.
std::vector<Label> labels_from_value(const Value& value, const Loc& loc = Loc::current());

// ---------------------------------------------------------------------------------------
// Parts as the own classifiers store them (messages quote keys as "key"). Their model files
// came from earlier versions too, so a vector may be a matrix row or column or a list.

// The part under key; the content must be a map.
const Value& model_part(const Value& content, const char* key, const Loc& loc = Loc::current());
// A vector stored as a 1 x n or n x 1 matrix, or as a list of numbers.
Eigen::RowVectorXd read_vector(const Value& v, const char* key, const Loc& loc = Loc::current());
// C mean vectors of one length: a list of vectors, or a C x F matrix.
std::vector<Eigen::RowVectorXd> read_means(const Value& v, const char* key,
                                           const Loc& loc = Loc::current());
// The feature count the model was trained on must match the data's: std::invalid_argument.
void check_features(Eigen::Index model_features, Eigen::Index data_features,
                    const Loc& loc = Loc::current());

}  // namespace model_reader
}  // namespace zarn
