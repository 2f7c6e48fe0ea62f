// k-means clustering with OpenCV's k-means (k-means++ seeding, the best of n_init attempts).
#pragma once

#include <optional>
#include <string>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* KMEANS_NAME = "KMEANS";

// Parameter keys.
inline constexpr const char* KMEANS_PRM_KEY_NCLUSTER = "n_cluster";
inline constexpr const char* KMEANS_PRM_KEY_RANDOM = "random_state";
inline constexpr const char* KMEANS_PRM_KEY_NINIT = "n_init";
inline constexpr const char* KMEANS_PRM_KEY_MITER = "max_iter";

// k-means clustering: labels are cluster indices, posteriors the distances to the
// centres divided by their sum; the training score is the silhouette score.
class KMEANS : public AlgClone<KMEANS> {
  public:
    KMEANS();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // The centres.
    Value describe(const ModelRecord* model = nullptr) const override;
    double training_bytes(const TrainingShape& shape) const override;
    // Distances to the centres, divided by their sum.
    PosteriorKind posterior_kind() const override;
    // After every iteration of the attempt that is kept, with the inertia.
    bool records_training() const override;
    std::string score_note(std::size_t rows) const override;
};

}  // namespace zarn
