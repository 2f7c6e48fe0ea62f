// The toolkit's statistical classifiers: PCA and QDA (principal-component whitening with a
// pooled or a per-class covariance), LDA and QLDA (linear discriminant directions with a
// pooled or a per-class within-class scatter). All four classify by the prior-weighted
// distance to each class mean in the transformed space.
#pragma once

#include <Eigen/Dense>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/tolv_cov_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

inline constexpr const char* PCA_PRM_KEY_COMP = "n_components";
inline constexpr const char* PCA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* PCA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* PCA_MDL_KEY_COV = ALG_MDL_KEY_COV;
inline constexpr const char* PCA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;

inline constexpr const char* QDA_PRM_KEY_COMP = "n_components";
inline constexpr const char* QDA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* QDA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* QDA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;

inline constexpr const char* LDA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* LDA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* LDA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;
// The pooled within-class covariance, kept for the description only (optional: earlier
// model files lack it, and predict never reads it).
inline constexpr const char* LDA_MDL_KEY_COV = ALG_MDL_KEY_COV;

inline constexpr const char* QLDA_MDL_KEY_PRIOR = ALG_MDL_KEY_PRIOR;
inline constexpr const char* QLDA_MDL_KEY_MEANS = ALG_MDL_KEY_MEANS;
inline constexpr const char* QLDA_MDL_KEY_TRANS = ALG_MDL_KEY_TRANS;
// Each class's covariance, a list, kept for the description only (optional, as for LDA).
inline constexpr const char* QLDA_MDL_KEY_COV = ALG_MDL_KEY_COV;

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
};

class QDA : public AlgClone<QDA> {
  public:
    QDA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means and each class's covariance ellipses; the covariance is read from the class's
    // transform T as T (T'T)^-2 T' (the whole estimate when every component is kept).
    Value describe(const ModelRecord* model = nullptr) const override;
};

class LDA : public AlgClone<LDA> {
  public:
    LDA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means, the pooled covariance's ellipses at each mean (when the model holds it), and
    // each discriminant direction as an arrow from the model's overall mean to where the
    // class mean farthest along it projects onto it.
    Value describe(const ModelRecord* model = nullptr) const override;
};

class QLDA : public AlgClone<QLDA> {
  public:
    QLDA();
    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override;
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* model) override;
    // Means and each class's covariance ellipses (when the model holds them).
    Value describe(const ModelRecord* model = nullptr) const override;
};

// The numeric steps, exposed for testing.
namespace discriminant {

// A step's result: the matrix, or the failure message of the training.
using Outcome = std::variant<Eigen::MatrixXd, const char*>;

// The inverse, or absent when LU with partial pivoting meets an exactly zero pivot (no
// tolerance: a nearly singular matrix is inverted), or when the inverse overflows.
std::optional<Eigen::MatrixXd> invert(const Eigen::MatrixXd& m);
bool invertible(const Eigen::MatrixXd& m);

// Eigenpairs with unit-length vectors as columns, in the order the decomposition gives.
struct EigenPairs {
    Eigen::VectorXd values;
    Eigen::MatrixXd vectors;
};
// For any real square matrix; the real parts are taken (a non-symmetric product of
// symmetric matrices may pick up tiny imaginary parts through rounding).
EigenPairs eigen_general(const Eigen::MatrixXd& m);
// For a symmetric matrix.
EigenPairs eigen_symmetric(const Eigen::MatrixXd& m);

// Indices of the values, largest first; among equal values the later one comes first.
std::vector<Eigen::Index> order_largest_first(const Eigen::VectorXd& values);

// The first n pairs in that order, each vector divided by the square root of its value:
// "negative eigenvalues" / "singular matrix model is none" when a kept value is below /
// exactly zero.
Outcome scaled_directions(const EigenPairs& pairs, Eigen::Index n);

// Principal-component whitening of a covariance matrix with n components.
Outcome whitening_transform(const Eigen::MatrixXd& cov, Eigen::Index n);

// The discriminant transform with l directions for within-class scatter sw and
// between-class scatter sb; means_coincide says that sb vanishes by construction.
Outcome discriminant_transform(const Eigen::MatrixXd& sw, const Eigen::MatrixXd& sb,
                               bool means_coincide, Eigen::Index l);

// Classification by the prior-weighted distance to each class mean after the class's
// transform (a single transform serves every class). Compared in the log domain, so a
// point far from every class still goes to the most likely one; posteriors never NaN for
// finite data. Labels are class indices, the lowest on a tie.
PredictResult gaussian_posterior(const Eigen::MatrixXd& x, const std::vector<double>& priors,
                                 const std::vector<Eigen::RowVectorXd>& means,
                                 const std::vector<Eigen::MatrixXd>& transforms);

}  // namespace discriminant
}  // namespace zarn
