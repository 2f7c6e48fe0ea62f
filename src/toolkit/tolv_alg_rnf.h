// Random forest: the project's own CART trees on bootstrap samples (tolv_forest.h); models
// of earlier versions hold OpenCV's random trees and still predict.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {

inline constexpr const char* RNF_NAME = "RNF";

// Parameter keys.
inline constexpr const char* RNF_PRM_KEY_ESTIMATOR = "estimator";
inline constexpr const char* RNF_PRM_KEY_MAXDEPTH = "max_depth";
inline constexpr const char* RNF_PRM_KEY_CRITERION = "criterion";
inline constexpr const char* RNF_PRM_KEY_RANDOM = "random_state";

// Random forest; posteriors are the fractions of tree votes.
class RNF : public AlgClone<RNF>, public SnapshotPredictor {
  public:
    RNF();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    double training_bytes(const TrainingShape& shape) const override;
    // After 1, 2, 3, 5, 8, ... trees and the last: the forest's first trees.
    bool records_training() const override;
    // Snapshots that are all the first trees of the widest one walk its trees once; any other
    // mix is predicted model by model.
    std::vector<PredictResult> predict_snapshots(
        const MLToolData& data, const std::vector<const ModelRecord*>& models) override;
};

}  // namespace zarn
