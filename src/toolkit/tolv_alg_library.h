// The classifiers that delegate learning to library estimators: Gaussian naive Bayes,
// k-nearest neighbours, random forest, support vector classifier, k-means and the
// multilayer perceptron. Each is a thin adapter: it converts its parameter texts, fits
// the estimator, keeps the fitted estimator as a value tree in model_d.model (so that a
// model file holds it), scores the training data and predicts labels and posteriors.
#pragma once

#include <Eigen/Dense>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

// Parameter keys.
inline constexpr const char* NB_PRM_KEY_PRIOR = "prior";
inline constexpr const char* KNN_PRM_KEY_NEIGHB = "neighbor";
inline constexpr const char* RNF_PRM_KEY_ESTIMATOR = "estimator";
inline constexpr const char* RNF_PRM_KEY_MAXDEPTH = "max_depth";
inline constexpr const char* RNF_PRM_KEY_CRITERION = "criterion";
inline constexpr const char* RNF_PRM_KEY_RANDOM = "random_state";
inline constexpr const char* SVM_PRM_KEY_C = "c";
inline constexpr const char* SVM_PRM_KEY_GAMMA = "gamma";
inline constexpr const char* SVM_PRM_KEY_KERNEL = "kernel";
inline constexpr const char* KMEANS_PRM_KEY_NCLUSTER = "n_cluster";
inline constexpr const char* KMEANS_PRM_KEY_RANDOM = "random_state";
inline constexpr const char* KMEANS_PRM_KEY_NINIT = "n_init";
inline constexpr const char* KMEANS_PRM_KEY_MITER = "max_iter";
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
};

// k-nearest neighbours (Euclidean, uniform votes); posteriors are the vote fractions.
class KNN : public AlgClone<KNN> {
  public:
    KNN();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // {"neighbours": {"k", the training points it keeps}}.
    Value describe(const ModelRecord* model = nullptr) const override;

    struct IndexCache;

  private:
    // The search tree of the last training sample seen, shared by this instance's copies.
    std::shared_ptr<IndexCache> index_cache_;
};

// Random forest; posteriors are the fractions of tree votes.
class RNF : public AlgClone<RNF> {
  public:
    RNF();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
};

// C-support vector classifier with probability estimates.
class SVM : public AlgClone<SVM> {
  public:
    SVM();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // The support vectors (tolv_alg_describe.cpp).
    Value describe(const ModelRecord* model = nullptr) const override;
};

// k-means clustering: labels are cluster indices, posteriors the distances to the
// centres divided by their sum; the training score is the silhouette score.
class KMEANS : public AlgClone<KMEANS> {
  public:
    KMEANS();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // The centres (tolv_alg_describe.cpp).
    Value describe(const ModelRecord* model = nullptr) const override;
};

// A perceptron with one hidden layer and a softmax output.
class MLP : public AlgClone<MLP> {
  public:
    MLP();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
};

}  // namespace zarn
