// The weighted Euclidean nearest-mean classifier.
#pragma once

#include <Eigen/Dense>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* EUCLIDEAN_NAME = "EUCLIDEAN";

inline constexpr const char* EUCLIDEAN_PRM_KEY_WEIGHTS = ALG_PRM_KEY_WEIGHTS;
inline constexpr const char* EUCLIDEAN_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
// The weights the model was trained with (1 x C). Earlier model files lack them: see predict.
inline constexpr const char* EUCLIDEAN_MDL_KEY_WEIGHTS = "weights";
// Each class's spread, the RMS distance of its training points from its mean (1 x C), kept
// for the description only: optional (earlier model files lack it), predict never reads it.
inline constexpr const char* EUCLIDEAN_MDL_KEY_SPREADS = "spreads";

class EUCLIDEAN : public AlgClone<EUCLIDEAN> {
  public:
    EUCLIDEAN();

    // sqrt(sum over the features of w * (p2 - p1)^2).
    static double weightedDistance(const Eigen::RowVectorXd& p1, const Eigen::RowVectorXd& p2,
                                   double w);
    // The weighted distance of every row of x to every mean: one column per mean.
    static Eigen::MatrixXd weightedDistances(const Eigen::MatrixXd& x,
                                             const std::vector<Eigen::RowVectorXd>& means,
                                             const std::vector<double>& weights);

    // Training accuracy as the score; training has no failure of its own. Missing, too few,
    // non-numeric or negative weights throw std::invalid_argument. The model keeps the weights.
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    // Posteriors are the distances themselves (smaller is closer). The weights are the model's:
    // a model predicts as it was trained, whatever the parameters say meanwhile, so that a
    // saved model gives the same labels in a fresh window or in zarn-ml. A model without
    // weights (files written before models kept them) takes the "weights" parameter when one
    // is set, as it did then, else 1 per class, as the dialog preselects.
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // The means and, when the model holds the spreads, one iso-distance circle per class: the
    // weighted distance sqrt(w_k) |x - m_k| is d on the circle of radius d / sqrt(w_k), with one
    // d for every class, the one that brings the radii closest to the spreads (least squares).
    // Given as ellipses of covariance r^2 I at scale 1. A class of weight 0 is nearest
    // everywhere and gets no circle. Weights as predict takes them.
    Value describe(const ModelRecord* model = nullptr) const override;
    // The common distance d of those circles for spreads s_k and weights w_k (those of
    // weight 0 left out): sum(s_k / sqrt(w_k)) / sum(1 / w_k); absent when no weight is
    // positive.
    static std::optional<double> circle_distance(const std::vector<double>& spreads,
                                                 const std::vector<double>& weights);
    double training_bytes(const TrainingShape& shape) const override;
    // The weighted distances.
    PosteriorKind posterior_kind() const override;

  private:
    // The "weights" parameter; throws when it is missing or unusable.
    std::vector<double> weights(std::size_t classes) const;
    // The weights a prediction with this model content uses (see predict).
    std::vector<double> model_weights(const Value& content, std::size_t classes) const;
};

}  // namespace zarn
