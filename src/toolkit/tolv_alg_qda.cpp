/*
 * Trains and describes a classifier in which each class is whitened by its own covariance.
 * Training passes train_frame two callbacks: one tests the component count, the other builds a
 * list with one transform per class. Prediction and describe read that list as per-class
 * transforms, so its order has to follow the classes.
 */
#include "toolkit/tolv_alg_qda.h"

#include "toolkit/tolv_alg_common.h"
#include "toolkit/tolv_alg_discriminant.h"
#include "toolkit/tolv_alg_limits.h"

namespace zarn {

using Eigen::Index;
using Eigen::MatrixXd;

QDA::QDA() : AlgClone<QDA>(QDA_NAME, Value::map()) {}

std::optional<TrainResult> QDA::train(const MLToolData& data, bool, const std::string&) {
    const auto components_fit = [](const ParamBlock& params, const ClassSplit& split) {
        const Index n = discriminant::read_components(params, QDA_PRM_KEY_COMP);
        // A null pointer means the count is acceptable; with 4 features, 1 to 4 pass and 0 or 5
        // give the message.
        return n <= 0 || n > split.num_features() ? ALG_MSG_FEATURES : nullptr;
    };
    // The number of components is checked before the priors here, unlike in the others.
    return discriminant::train_frame(
        *this, data, components_fit, [](const discriminant::Training& t) -> discriminant::Entries {
            // The count is read again because this callback receives only the training state; its
            // range was already settled by components_fit.
            const Index n = discriminant::read_components(t.params, QDA_PRM_KEY_COMP);
            Value::List transforms;
            for (std::size_t i = 0; i < t.split.classes.size(); ++i) {
                const MatrixXd cov = discriminant::estimate_covariance(
                    {t.split.classes[i]}, t.params, discriminant::class_text(i));
                discriminant::Outcome transform = discriminant::whitening_transform(cov, n);
                // One class that cannot be whitened ends the whole training, and the transforms
                // gathered so far are dropped.
                if (const auto* msg = std::get_if<const char*>(&transform)) return *msg;
                transforms.emplace_back(std::move(std::get<MatrixXd>(transform)));
            }
            return Value::Map{{QDA_MDL_KEY_TRANS, Value(std::move(transforms))}};
        });
}

std::optional<PredictResult> QDA::predict(const MLToolData& data, const ModelRecord* model) {
    return discriminant::predict_gaussian(*this, data, model, true);
}

Value QDA::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    const discriminant::GaussianModel m = discriminant::read_model(*content, true, 0, 0);
    Description d;
    d.matrix(DESC_KEY_MEANS, discriminant::means_matrix(m.means));
    for (std::size_t k = 0; k < m.means.size(); ++k) {
        // The model holds no covariances, so each is rebuilt from its transform. A class for which
        // none comes back gets no ellipse, though its mean is still in the matrix.
        if (const auto cov = discriminant::covariance_of_whitening(m.transforms[k]))
            d.ellipse(m.means[k], *cov);
    }
    return d.value();
}

double QDA::training_bytes(const TrainingShape& shape) const {
    return limits::data_bytes(shape) + discriminant::per_class_bytes(shape);
}

}  // namespace zarn
