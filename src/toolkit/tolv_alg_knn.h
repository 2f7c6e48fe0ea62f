// k-nearest neighbours on a k-d tree (nanoflann), Euclidean, with uniform votes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* KNN_NAME = "KNN";

// Parameter keys.
inline constexpr const char* KNN_PRM_KEY_NEIGHB = "neighbor";

// k-nearest neighbours (Euclidean, uniform votes); posteriors are the vote fractions.
class KNN : public AlgClone<KNN> {
  public:
    KNN();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // {"neighbours": {"k", the training points it keeps}}.
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;

    struct IndexCache;

  private:
    // The search tree of the last training sample seen, shared by this instance's copies.
    std::shared_ptr<IndexCache> index_cache_;
};

}  // namespace zarn
