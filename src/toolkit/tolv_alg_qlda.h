// Quadratic linear discriminant analysis: discriminant directions for each class, from
// that class's within-class scatter and the scatter between the class means, then the
// prior-weighted distance to each class mean along its class's directions.
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* QLDA_NAME = "QLDA";

inline constexpr const char* QLDA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* QLDA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* QLDA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;
// Each class's covariance, a list, kept for the description only (optional: earlier model
// files lack it, and predict never reads it).
inline constexpr const char* QLDA_MDL_KEY_COV = ALG_MDL_KEY_COV;

class QLDA : public AlgClone<QLDA> {
  public:
    QLDA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means and each class's covariance ellipses (when the model holds them).
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
};

}  // namespace zarn
