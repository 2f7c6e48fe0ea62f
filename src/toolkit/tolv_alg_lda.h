// Linear discriminant analysis: the discriminant directions of the pooled within-class
// scatter, then the prior-weighted distance to each class mean along them.
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* LDA_NAME = "LDA";

inline constexpr const char* LDA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* LDA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* LDA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;
// The pooled within-class covariance, kept for the description only (optional: earlier
// model files lack it, and predict never reads it).
inline constexpr const char* LDA_MDL_KEY_COV = ALG_MDL_KEY_COV;

class LDA : public AlgClone<LDA> {
  public:
    LDA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means, the pooled covariance's ellipses at each mean (when the model holds it), and
    // each discriminant direction as an arrow from the model's overall mean to where the
    // class mean farthest along it projects onto it.
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
};

}  // namespace zarn
