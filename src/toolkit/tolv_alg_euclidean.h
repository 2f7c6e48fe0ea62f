// The weighted Euclidean nearest-mean classifier.
#pragma once

#include <Eigen/Dense>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* EUCLIDEAN_PRM_KEY_WEIGHTS = ALG_PRM_KEY_WEIGHTS;
inline constexpr const char* EUCLIDEAN_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;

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
    // non-numeric or negative weights throw std::invalid_argument.
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    // Posteriors are the distances themselves (smaller is closer); the weights come from the
    // current parameters, not from the model.
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;

  private:
    std::vector<double> weights(std::size_t classes) const;
};

}  // namespace zarn
