// Principal components analysis as a classifier: principal-component whitening with the
// pooled covariance of all classes, then the prior-weighted distance to each class mean.
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* PCA_NAME = "PCA";

inline constexpr const char* PCA_PRM_KEY_COMP = "n_components";
inline constexpr const char* PCA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* PCA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* PCA_MDL_KEY_COV = ALG_MDL_KEY_COV;
inline constexpr const char* PCA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;

class PCA : public AlgClone<PCA> {
  public:
    PCA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means, the pooled covariance's ellipses at each mean, and the principal axes it keeps
    // as arrows from the model's overall mean (each eigenvector times the square root of its
    // eigenvalue, read from the transform).
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
};

}  // namespace zarn
