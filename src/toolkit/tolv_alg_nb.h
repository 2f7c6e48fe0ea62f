// Gaussian naive Bayes: per class and feature a mean and a variance, with a small variance
// floor so that a constant feature does not divide by zero.
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* NB_NAME = "NB";

// Parameter keys.
inline constexpr const char* NB_PRM_KEY_PRIOR = "prior";

// Gaussian naive Bayes with the prior rule's priors. Trains on the class-sorted rows and
// predicts class positions (0 .. C-1), not label values.
class NB : public AlgClone<NB> {
  public:
    NB();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means and the per-class diagonal covariance (variances with their floor).
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
};

}  // namespace zarn
