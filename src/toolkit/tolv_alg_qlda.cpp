/*
 * Trains and describes a classifier that finds separate discriminant directions for each class.
 * Training builds one between-class scatter from the class means, then pairs it with each class's
 * prior-scaled covariance to get that class's transform. Prediction uses the transforms through
 * the shared Gaussian code, while the covariances stored beside them serve describe.
 */
#include "toolkit/tolv_alg_qlda.h"

#include <algorithm>

#include "toolkit/tolv_alg_common.h"
#include "toolkit/tolv_alg_discriminant.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;

QLDA::QLDA() : AlgClone<QLDA>(QLDA_NAME, Value::map()) {}

std::optional<TrainResult> QLDA::train(const MLToolData& data, bool, const std::string&) {
    return discriminant::train_frame(
        *this, data, {}, [](const discriminant::Training& t) -> discriminant::Entries {
            const RowVectorXd g = discriminant::global_mean(t.split);
            const Index f = t.split.num_features();
            const auto c = static_cast<double>(t.split.num_classes());
            // Each outer product is weighted by the number of classes, not by a prior.
            MatrixXd sb = MatrixXd::Zero(f, f);
            // Two classes with means 0 and 2 around g = 1 give 2 * (1 + 1) = 4.
            for (const auto& m : t.means) {
                const RowVectorXd d = m - g;
                sb += c * (d.transpose() * d);
            }
            // The deviations of C means from their overall mean span at most C - 1 directions, and
            // never more than the features: 3 classes with 5 features keep 2.
            const Index l = std::min<Index>(t.split.num_classes() - 1, f);
            // This depends on the means alone, so one answer serves the transforms of all classes.
            const bool coincide = discriminant::means_coincide(t.means);

            Value::List transforms;
            Value::List covariances;
            for (std::size_t i = 0; i < t.split.classes.size(); ++i) {
                MatrixXd cov = discriminant::estimate_covariance({t.split.classes[i]}, t.params,
                                                                 discriminant::class_text(i));
                // Only the scatter used for the directions is scaled by the prior; the covariance
                // stored below stays unscaled, so the ellipses show the class's own spread.
                const MatrixXd sw = t.priors[i] * cov;
                discriminant::Outcome transform =
                    discriminant::discriminant_transform(sw, sb, coincide, l);
                if (const auto* msg = std::get_if<const char*>(&transform)) return *msg;
                transforms.emplace_back(std::move(std::get<MatrixXd>(transform)));
                // Both lists grow together, so entry i of each belongs to class i; describe relies
                // on this when it pairs covariances with means.
                covariances.emplace_back(std::move(cov));
            }
            return Value::Map{{QLDA_MDL_KEY_TRANS, Value(std::move(transforms))},
                              {QLDA_MDL_KEY_COV, Value(std::move(covariances))}};
        });
}

std::optional<PredictResult> QLDA::predict(const MLToolData& data, const ModelRecord* model) {
    return discriminant::predict_gaussian(*this, data, model, true);
}

Value QLDA::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    const discriminant::GaussianModel m = discriminant::read_model(*content, true, 0, 0);
    const Index features = m.means.front().size();
    Description d;
    d.matrix(DESC_KEY_MEANS, discriminant::means_matrix(m.means));
    // A model without covariances is still described, by its means alone.
    if (const Value* covs = content->find(QLDA_MDL_KEY_COV)) {
        // The size is checked before the loop indexes the list by class, so a short list is
        // refused and not read past its end.
        if (!covs->is_list() || covs->as_list().size() != m.means.size())
            model_reader::malformed("\"covariance\" is not one matrix per class");
        for (std::size_t k = 0; k < m.means.size(); ++k)
            d.ellipse(m.means[k], discriminant::covariance_part(covs->as_list()[k], features));
    }
    return d.value();
}

double QLDA::training_bytes(const TrainingShape& shape) const {
    return limits::data_bytes(shape) + discriminant::per_class_bytes(shape);
}

}  // namespace zarn
