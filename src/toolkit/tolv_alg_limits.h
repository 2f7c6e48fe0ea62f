// What a training may ask of the machine, checked before any algorithm starts: a class
// count that makes sense for the rows, and an estimate of the memory the training needs
// against a budget. Both run in the facade (Alg::train), so custom algorithms are bounded too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn::limits {

// More classes than this is taken for a column of values rather than of labels.
inline constexpr std::int64_t MAX_CLASSES = 1000;
// Up to this many classes are allowed whatever the row count (the window's displays hold few
// classes, each with few points at times).
inline constexpr std::int64_t FEW_CLASSES = 100;

using Shape = TrainingShape;

inline constexpr double DOUBLE_BYTES = 8.0;
inline constexpr double MIB = 1024.0 * 1024.0;

// Throws std::invalid_argument for data that no algorithm should train on: rows without
// feature columns, more than MAX_CLASSES classes, or more than FEW_CLASSES classes that
// are more than half the rows. Gives the shape otherwise.
Shape check_training_data(const MLToolData& data);

// What every training holds: copies of the data (sorted, split by class, converted), the
// training predictions and their posteriors, which every classifier makes to score itself.
// AlgBase::training_bytes's default; algorithms add their own part to it.
double data_bytes(const Shape& shape);

// The class count an estimate divides among: at least 1.
inline double estimated_classes(const Shape& shape) {
    return std::max(shape.classes, 1.0);
}

// A parameter that sizes a model, as a number for an estimate: fallback when it is missing,
// no number or not positive (the algorithm then refuses it with its own message).
double sizing_param(const ParamBlock& params, const char* key, double fallback);

// Half the machine's physical memory, in bytes.
double memory_budget();

// Throws std::invalid_argument, naming the estimate and the budget, when the estimate
// (AlgBase::training_bytes) of a training of the algorithm key exceeds budget.
void check_memory(const std::string& key, double estimate, const Shape& shape,
                  double budget = memory_budget());

// The first number of block outside the range that the catalogue file gives its key in the
// block of the algorithm key, as "name = value, allowed lo to hi"; nullopt when all fit. Values
// that are no numbers are left to the algorithm, which names them; a missing catalogue, block
// or key bounds nothing. With any_feature_count (data of any width, as zarn-ml reads), the
// parameters whose range is the feature count of the window's points are left to the
// algorithm too, which checks them against the data's own (feature_bounded).
std::optional<std::string> outside_catalogue(const std::string& catalogue, const std::string& key,
                                             const ParamBlock& block,
                                             bool any_feature_count = false);

// True for a parameter whose catalogue range is the feature count of the window's points,
// 1 to 2 (n_components).
bool feature_bounded(const std::string& name);

// "KEY on R rows x F features, C classes": what a training was about, for messages.
std::string describe(const std::string& key, const Shape& shape);

}  // namespace zarn::limits
