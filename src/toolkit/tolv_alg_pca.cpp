/*
 * Trains and describes a classifier that whitens the data with one covariance shared by all
 * classes. Training hands train_frame a callback that estimates the covariance, checks the
 * component count and returns either model entries or a message. Prediction goes through the
 * shared Gaussian code, and describe turns the stored transform back into axes.
 */
#include "toolkit/tolv_alg_pca.h"

#include "toolkit/tolv_alg_common.h"
#include "toolkit/tolv_alg_discriminant.h"
#include "toolkit/tolv_alg_limits.h"

namespace zarn {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;

PCA::PCA() : AlgClone<PCA>(PCA_NAME, Value::map()) {}

std::optional<TrainResult> PCA::train(const MLToolData& data, bool, const std::string&) {
    return discriminant::train_frame(
        *this, data, {}, [](const discriminant::Training& t) -> discriminant::Entries {
            MatrixXd cov =
                discriminant::estimate_covariance(t.split.classes, t.params, "all classes");
            const Index n = discriminant::read_components(t.params, PCA_PRM_KEY_COMP);
            // The count must lie between 1 and the number of features, as a covariance has no more
            // axes than that.
            if (n <= 0 || n > t.split.num_features()) return ALG_MSG_FEATURES;
            discriminant::Outcome transform = discriminant::whitening_transform(cov, n);
            if (const auto* msg = std::get_if<const char*>(&transform)) return *msg;
            // The covariance is moved into the model only now, since the transform had to be
            // computed from it first.
            return Value::Map{{PCA_MDL_KEY_COV, Value(std::move(cov))},
                              {PCA_MDL_KEY_TRANS, Value(std::move(std::get<MatrixXd>(transform)))}};
        });
}

std::optional<PredictResult> PCA::predict(const MLToolData& data, const ModelRecord* model) {
    // The false here and in describe must agree with training, which stores a single transform
    // instead of one per class.
    return discriminant::predict_gaussian(*this, data, model, false);
}

Value PCA::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    const discriminant::GaussianModel m = discriminant::read_model(*content, false, 0, 0);
    Description d = discriminant::with_pooled_covariance(*content, m);
    // A column t of the transform is v / sqrt(l): t / |t|^2 is v sqrt(l).
    const RowVectorXd g = discriminant::overall_mean(m);
    const MatrixXd& t = m.transforms.front();
    for (Index j = 0; j < t.cols(); ++j) {
        const double norm2 = t.col(j).squaredNorm();
        // With l = 4 the column is v / 2 and its squared norm 1/4, so the arrow is 2v. A zero
        // column has no direction and would divide by zero.
        if (norm2 > 0.0) d.arrow(g, t.col(j).transpose() / norm2);
    }
    return d.value();
}

double PCA::training_bytes(const TrainingShape& shape) const {
    return limits::data_bytes(shape) + discriminant::pooled_bytes(shape);
}

}  // namespace zarn
