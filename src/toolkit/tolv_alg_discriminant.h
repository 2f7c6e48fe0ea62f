// What the toolkit's discriminant classifiers share: each classifies by the prior-weighted
// distance to each class mean after a transform, a pooled one or one per class (principal-
// component whitening, tolv_alg_pca.h and tolv_alg_qda.h, or linear discriminant directions,
// tolv_alg_lda.h and tolv_alg_qlda.h). Here are the numeric steps, the frame of their
// trainings, the reading of their stored models and what their descriptions share.
#pragma once

#include <Eigen/Dense>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/tolv_cov_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace discriminant {

// ---------------------------------------------------------------------------------------
// The numeric steps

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

// ---------------------------------------------------------------------------------------
// Training

// The covariance estimate of the given classes under the algorithm's options ("ctype",
// "center", "scale"); a failure goes to the caller as an exception. what names the classes.
Eigen::MatrixXd estimate_covariance(const std::vector<Eigen::MatrixXd>& classes,
                                    const ParamBlock& params, const std::string& what);
// An integer parameter (a number of components), or std::invalid_argument.
Eigen::Index read_components(const ParamBlock& params, const char* key);
Eigen::RowVectorXd global_mean(const ClassSplit& split);
bool means_coincide(const std::vector<Eigen::RowVectorXd>& means);
// "class i", as failures name a class.
std::string class_text(std::size_t i);

// What every training of these classifiers has found before its own step.
struct Training {
    const ParamBlock& params;
    ClassSplit split;
    std::vector<double> priors;
    std::vector<Eigen::RowVectorXd> means;
};

// A training's own step gives the model's entries after "prior" and "means", or the
// failure message.
using Entries = std::variant<Value::Map, const char*>;

// The frame of the four trainings. Before: data that no classifier can train on fails,
// then `first` (may be empty) may fail before the priors are read, then the priors and the
// class means. After: the model {prior, means, entries...} in alg.model_d and the fit score;
// a failure prints its message at loc and empties the model, and an exception empties it
// too, so no half-updated model stays behind.
std::optional<TrainResult> train_frame(
    AlgBase& alg, const MLToolData& data,
    const std::function<const char*(const ParamBlock&, const ClassSplit&)>& first,
    const std::function<Entries(const Training&)>& step,
    const std::source_location& loc = std::source_location::current());

// The estimates beyond the data (AlgBase::training_bytes): a pooled covariance, its scatter
// matrices and transforms; or a covariance and a transform per class.
double pooled_bytes(const TrainingShape& shape);
double per_class_bytes(const TrainingShape& shape);

// ---------------------------------------------------------------------------------------
// Stored models

// The priors, means and transform(s) of a stored model: one transform, or one per class.
struct GaussianModel {
    std::vector<double> priors;
    std::vector<Eigen::RowVectorXd> means;
    std::vector<Eigen::MatrixXd> transforms;
};

// Reads and checks a stored model (malformed: std::runtime_error); the width of the data
// is checked against it when it has rows.
GaussianModel read_model(const Value& content, bool per_class, Eigen::Index data_rows,
                         Eigen::Index data_features);

// A predict of these classifiers: the model's content is reported (not thrown) when it is
// missing or of another algorithm.
std::optional<PredictResult> predict_gaussian(
    const AlgBase& alg, const MLToolData& data, const ModelRecord* model, bool per_class,
    const std::source_location& loc = std::source_location::current());

// ---------------------------------------------------------------------------------------
// Descriptions

// The overall mean the model stands for: the prior-weighted mean of the class means (the
// training points' own mean under "map" priors); the plain mean of the means when the
// priors add up to nothing.
Eigen::RowVectorXd overall_mean(const GaussianModel& m);
Eigen::MatrixXd means_matrix(const std::vector<Eigen::RowVectorXd>& means);
// A stored covariance for the description: F x F, or malformed.
const Eigen::MatrixXd& covariance_part(const Value& v, Eigen::Index features);
// The means, and the pooled covariance (when the model holds it) as ellipses at each mean.
Description with_pooled_covariance(const Value& content, const GaussianModel& m);
// The covariance a whitening transform T (F x n) stands for: with T = V L^-1/2 (unit
// eigenvectors V, eigenvalues L), T'T = L^-1 and T (T'T)^-2 T' = V L V'; the whole
// estimate when n = F. Absent when T'T cannot be inverted.
std::optional<Eigen::MatrixXd> covariance_of_whitening(const Eigen::MatrixXd& t);

}  // namespace discriminant
}  // namespace zarn
