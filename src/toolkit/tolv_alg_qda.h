// Quadratic discriminant analysis: principal-component whitening with each class's own
// covariance, then the prior-weighted distance to each class mean.
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* QDA_NAME = "QDA";

inline constexpr const char* QDA_PRM_KEY_COMP = "n_components";
inline constexpr const char* QDA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* QDA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* QDA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;

class QDA : public AlgClone<QDA> {
  public:
    QDA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means and each class's covariance ellipses; the covariance is read from the class's
    // transform T as T (T'T)^-2 T' (the whole estimate when every component is kept).
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
};

}  // namespace zarn
