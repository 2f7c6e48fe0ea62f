// C-support vector classification with libsvm, probability estimates enabled.
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* SVM_NAME = "SVM";

// Parameter keys.
inline constexpr const char* SVM_PRM_KEY_C = "c";
inline constexpr const char* SVM_PRM_KEY_GAMMA = "gamma";
inline constexpr const char* SVM_PRM_KEY_KERNEL = "kernel";

// C-support vector classifier with probability estimates.
class SVM : public AlgClone<SVM> {
  public:
    SVM();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // The support vectors.
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
};

}  // namespace zarn
