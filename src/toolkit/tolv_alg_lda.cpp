/*
 * Trains and applies a linear discriminant on top of the shared discriminant helpers. Training
 * passes train_frame a callback that builds the within-class and between-class scatter and derives
 * the projection from them; the projection and the pooled covariance go into the model. Prediction
 * is left to predict_gaussian, while describe reads the model back and turns each direction into
 * an arrow.
 */
#include "toolkit/tolv_alg_lda.h"

#include <algorithm>
#include <cmath>

#include "toolkit/tolv_alg_common.h"
#include "toolkit/tolv_alg_discriminant.h"
#include "toolkit/tolv_alg_limits.h"

namespace zarn {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;

LDA::LDA() : AlgClone<LDA>(LDA_NAME, Value::map()) {}

std::optional<TrainResult> LDA::train(const MLToolData& data, bool, const std::string&) {
    return discriminant::train_frame(
        *this, data, {}, [](const discriminant::Training& t) -> discriminant::Entries {
            const RowVectorXd g = discriminant::global_mean(t.split);
            const Index f = t.split.num_features();
            MatrixXd sw = MatrixXd::Zero(f, f);
            MatrixXd sb = MatrixXd::Zero(f, f);
            for (std::size_t i = 0; i < t.split.classes.size(); ++i) {
                // Each class covariance counts by its prior, so the sum is the pooled within-class
                // scatter.
                sw +=
                    t.priors[i] * discriminant::estimate_covariance({t.split.classes[i]}, t.params,
                                                                    discriminant::class_text(i));
                const RowVectorXd d = t.means[i] - g;
                // d is a row vector, so this product is a features x features matrix, not a
                // number.
                sb += t.priors[i] * (d.transpose() * d);
            }
            // The means of C classes differ in at most C - 1 independent directions: 3 classes
            // with 10 features give 2, with 1 feature only 1.
            const Index l = std::min<Index>(t.split.num_classes() - 1, f);
            discriminant::Outcome transform = discriminant::discriminant_transform(
                sw, sb, discriminant::means_coincide(t.means), l);
            // A text in place of a matrix is a failure message, handed on instead of model
            // entries.
            if (const auto* msg = std::get_if<const char*>(&transform)) return *msg;
            return Value::Map{{LDA_MDL_KEY_TRANS, Value(std::move(std::get<MatrixXd>(transform)))},
                              {LDA_MDL_KEY_COV, Value(std::move(sw))}};
        });
}

std::optional<PredictResult> LDA::predict(const MLToolData& data, const ModelRecord* model) {
    return discriminant::predict_gaussian(*this, data, model, false);
}

Value LDA::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    const discriminant::GaussianModel m = discriminant::read_model(*content, false, 0, 0);
    Description d = discriminant::with_pooled_covariance(*content, m);
    // The directions' own lengths (1 / sqrt of the eigenvalue) mean nothing on the data's
    // axes: each unit direction reaches as far as the farthest class mean along it.
    const RowVectorXd g = discriminant::overall_mean(m);
    const MatrixXd& t = m.transforms.front();
    for (Index j = 0; j < t.cols(); ++j) {
        const double norm = t.col(j).norm();
        // Written as a negation so that a NaN length is skipped too, before the division.
        if (!(norm > 0.0)) continue;
        const RowVectorXd u = t.col(j).transpose() / norm;
        double reach = 0.0;
        for (const auto& mean : m.means) {
            // The sign is kept: projections of 2 and -5 give a reach of -5, and the arrow points
            // against u.
            const double along = (mean - g).dot(u);
            if (std::abs(along) > std::abs(reach)) reach = along;
        }
        if (reach != 0.0) d.arrow(g, reach * u);
    }
    return d.value();
}

double LDA::training_bytes(const TrainingShape& shape) const {
    return limits::data_bytes(shape) + discriminant::pooled_bytes(shape);
}

}  // namespace zarn
