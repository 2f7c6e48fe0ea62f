// A multilayer perceptron with one hidden layer and a softmax output, the project's own
// (L-BFGS through liblbfgs, stochastic gradient descent and Adam).
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* MLP_NAME = "MLP";

// Parameter keys.
inline constexpr const char* MLP_PRM_KEY_HSIZE = "hidden_size";
inline constexpr const char* MLP_PRM_KEY_ACT = "activation";
inline constexpr const char* MLP_PRM_KEY_SOLVER = "solver";
inline constexpr const char* MLP_PRM_KEY_BSIZE = "batch_size";
inline constexpr const char* MLP_PRM_KEY_LR = "learning_rate";
inline constexpr const char* MLP_PRM_KEY_LRINIT = "learning_rate_init";
inline constexpr const char* MLP_PRM_KEY_SHUFFLE = "shuffle";
inline constexpr const char* MLP_PRM_KEY_RANDOM = "random_state";
inline constexpr const char* MLP_PRM_KEY_MOMENTUM = "momentum";
inline constexpr const char* MLP_PRM_KEY_STOP = "early_stopping";
inline constexpr const char* MLP_PRM_KEY_VAL = "validation_fraction";
inline constexpr const char* MLP_PRM_KEY_MITER = "max_iter";

// A perceptron with one hidden layer and a softmax output.
class MLP : public AlgClone<MLP> {
  public:
    MLP();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    double training_bytes(const TrainingShape& shape) const override;
    // At epochs 1, 2, 3, 4, 6, 8, ... (L-BFGS: iterations) and the last, with the loss.
    bool records_training() const override;
};

}  // namespace zarn
