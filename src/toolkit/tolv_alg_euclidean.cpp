/*
 * Assigns each row to the class whose mean is nearest, with every distance scaled by a weight for
 * that class. Training stores the class means, their spreads and the weights in one map, and
 * prediction and description read that map back, both resolving the weights through model_weights.
 * The fit score and prediction share weightedDistances and nearest, so they choose classes by the
 * same rule. Means, spreads, weights and distance columns are matched purely by class position,
 * which therefore has to stay the same from the class split to the predicted label.
 */
#include "toolkit/tolv_alg_euclidean.h"

#include <cmath>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_common.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

// Index of the smallest entry of each row, the lowest on a tie.
Eigen::Index nearest(const Eigen::MatrixXd& distances, Eigen::Index row) {
    // Starting at column 0 and replacing only on a strictly smaller value settles ties: distances
    // 2, 1, 1 give index 1. A NaN in a later column never wins, because its comparison is false.
    Eigen::Index best = 0;
    for (Eigen::Index k = 1; k < distances.cols(); ++k) {
        if (distances(row, k) < distances(row, best)) best = k;
    }
    return best;
}

}  // namespace

EUCLIDEAN::EUCLIDEAN() : AlgClone<EUCLIDEAN>(EUCLIDEAN_NAME, Value::map()) {}

double EUCLIDEAN::weightedDistance(const Eigen::RowVectorXd& p1, const Eigen::RowVectorXd& p2,
                                   double w) {
    // The weight multiplies the squares, so it stretches the plain distance by sqrt(w): from (0,
    // 0) to (3, 4) with w = 4 this is sqrt(36 + 64) = 10, twice the unweighted 5.
    return std::sqrt(((p2 - p1).array().square() * w).sum());
}

Eigen::MatrixXd EUCLIDEAN::weightedDistances(const Eigen::MatrixXd& x,
                                             const std::vector<Eigen::RowVectorXd>& means,
                                             const std::vector<double>& weights) {
    Eigen::MatrixXd d(x.rows(), static_cast<Eigen::Index>(means.size()));
    // weights is indexed without a check, so it must hold at least one entry per mean; weights()
    // and model_weights() both return exactly that many. Each mean must be as wide as x.
    for (std::size_t k = 0; k < means.size(); ++k) {
        d.col(static_cast<Eigen::Index>(k)) =
            ((x.rowwise() - means[k]).array().square() * weights[k]).rowwise().sum().sqrt();
    }
    return d;
}

std::vector<double> EUCLIDEAN::weights(std::size_t classes) const {
    const ParamValue* value = param(EUCLIDEAN_PRM_KEY_WEIGHTS);
    // A missing parameter becomes an empty list, so it fails through the same count check as a
    // list that is too short.
    const std::vector<std::string> items = value ? param_items(*value) : std::vector<std::string>{};
    if (items.size() < classes) {
        throw std::invalid_argument(
            error_text("fewer weights than classes",
                       std::to_string(items.size()) + " < " + std::to_string(classes)));
    }
    std::vector<double> out;
    out.reserve(classes);
    // Only the first entries, one per class, are parsed. With five weights for three classes, the
    // last two are ignored even if they are not numbers.
    for (std::size_t k = 0; k < classes; ++k) {
        const auto w = parse_double(items[k]);
        if (!w || !std::isfinite(*w))
            throw std::invalid_argument(error_text("weight is not a number", items[k]));
        // A negative weight would make the distance imaginary.
        if (*w < 0.0) throw std::invalid_argument(error_text("weight is negative", items[k]));
        out.push_back(*w);
    }
    return out;
}

std::vector<double> EUCLIDEAN::model_weights(const Value& content, std::size_t classes) const {
    const Value* stored = content.find(EUCLIDEAN_MDL_KEY_WEIGHTS);
    if (!stored) {
        // A parameter that is set but unusable still throws here; the fallback to 1 per class
        // applies only when none is set.
        if (param(EUCLIDEAN_PRM_KEY_WEIGHTS)) return weights(classes);
        return std::vector<double>(classes, 1.0);
    }
    const Eigen::RowVectorXd w = model_reader::read_vector(*stored, EUCLIDEAN_MDL_KEY_WEIGHTS);
    // Stricter than for the parameter: a stored row must match the number of means exactly,
    // surplus entries included.
    if (w.size() != static_cast<Eigen::Index>(classes))
        model_reader::malformed("\"weights\" and \"means\" differ in their number of classes");
    // The finiteness test is needed beside the sign test, since NaN < 0 is false and would let a
    // NaN through.
    if (!w.allFinite() || (w.array() < 0.0).any())
        model_reader::malformed("\"weights\" holds a value that is no weight");
    return std::vector<double>(w.data(), w.data() + w.size());
}

std::optional<TrainResult> EUCLIDEAN::train(const MLToolData& data, bool, const std::string&) {
    if (dbgl == FULL) print_trace("training a model");
    // Label-only data once trained into means of no length, which predict then called a
    // malformed model.
    if (const char* bad = alg_common::unusable_training_data(data))
        return alg_common::fail_training(*this, bad);
    const ClassSplit split = class_split(data);
    const auto means = alg_common::class_means(split);
    // Before the model is replaced: weights that cannot be used leave the earlier model.
    const std::vector<double> w = weights(means.size());
    Eigen::MatrixXd spreads(1, static_cast<Eigen::Index>(means.size()));
    // Spreads are plain distances without the weights; circle_distance brings the weights in
    // later. For one feature with values 0, 0, 3 the mean is 1, the squared distances are 1, 1, 4,
    // and the spread is sqrt(2).
    for (std::size_t i = 0; i < split.classes.size(); ++i)
        spreads(0, static_cast<Eigen::Index>(i)) =
            std::sqrt((split.classes[i].rowwise() - means[i]).rowwise().squaredNorm().mean());
    model_d.model = Value::map(
        {{EUCLIDEAN_MDL_KEY_MEANS, alg_common::means_value(means)},
         {EUCLIDEAN_MDL_KEY_SPREADS, Value(std::move(spreads))},
         {EUCLIDEAN_MDL_KEY_WEIGHTS, Value::row(Eigen::Map<const Eigen::RowVectorXd>(
                                         w.data(), static_cast<Eigen::Index>(w.size())))}});

    // A row is right when its nearest class is its own class (compared by position, since
    // the data set's label values and its mapping_label values may be of different kinds).
    Eigen::Index correct = 0;
    // Scoring class by class keeps only one class's distance matrix in memory at a time, and i is
    // at once the true class and the column that has to win.
    for (std::size_t i = 0; i < split.classes.size(); ++i) {
        const Eigen::MatrixXd d = weightedDistances(split.classes[i], means, w);
        for (Eigen::Index r = 0; r < d.rows(); ++r) {
            if (nearest(d, r) == static_cast<Eigen::Index>(i)) ++correct;
        }
    }
    return TrainResult{model_d,
                       static_cast<double>(correct) / static_cast<double>(split.total_rows())};
}

std::optional<PredictResult> EUCLIDEAN::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Value* content = model_reader::content_or_report(*this, model);
    if (!content) return std::nullopt;
    const auto means = model_reader::read_means(
        model_reader::model_part(*content, EUCLIDEAN_MDL_KEY_MEANS), EUCLIDEAN_MDL_KEY_MEANS);
    const std::vector<double> w = model_weights(*content, means.size());
    // Comes after the means and weights are read, so a malformed model is noticed even without
    // rows, but before the width check, so an empty data set need not have the model's number of
    // columns. The result still has one column per class.
    if (data.data.rows() == 0) {
        return PredictResult{{}, Eigen::MatrixXd(0, static_cast<Eigen::Index>(means.size()))};
    }
    model_reader::check_features(means.front().size(), data.data.cols());

    PredictResult result;
    result.posteriors = weightedDistances(data.data, means, w);
    result.labels.reserve(static_cast<std::size_t>(data.data.rows()));
    for (Eigen::Index r = 0; r < data.data.rows(); ++r)
        result.labels.emplace_back(static_cast<std::int64_t>(nearest(result.posteriors, r)));
    return result;
}

std::optional<double> EUCLIDEAN::circle_distance(const std::vector<double>& spreads,
                                                 const std::vector<double>& weights) {
    // Minimises sum((d / sqrt(w_k) - s_k)^2) over d.
    double num = 0.0, den = 0.0;
    // Setting the derivative to zero gives d = num / den. Spreads 1, 2 with weights 1, 4 give num
    // = 1 + 1 = 2 and den = 1 + 0.25 = 1.25, so d = 1.6 and the radii are 1.6 and 0.8.
    for (std::size_t k = 0; k < spreads.size() && k < weights.size(); ++k) {
        if (!(weights[k] > 0.0)) continue;
        num += spreads[k] / std::sqrt(weights[k]);
        den += 1.0 / weights[k];
    }
    if (!(den > 0.0)) return std::nullopt;
    return num / den;
}

Value EUCLIDEAN::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    const auto means = model_reader::read_means(
        model_reader::model_part(*content, EUCLIDEAN_MDL_KEY_MEANS), EUCLIDEAN_MDL_KEY_MEANS);
    Eigen::MatrixXd m(static_cast<Eigen::Index>(means.size()), means.front().size());
    for (std::size_t k = 0; k < means.size(); ++k)
        m.row(static_cast<Eigen::Index>(k)) = means[k];
    Description d;
    d.matrix(DESC_KEY_MEANS, m);
    const Value* stored = content->find(EUCLIDEAN_MDL_KEY_SPREADS);
    // Without spreads there is nothing to fit the circles to, so the description holds the means
    // alone; the same happens below when no weight is positive.
    if (!stored) return d.value();

    const Eigen::RowVectorXd s = model_reader::read_vector(*stored, EUCLIDEAN_MDL_KEY_SPREADS);
    if (s.size() != m.rows())
        model_reader::malformed("\"spreads\" and \"means\" differ in their number of classes");
    if (!s.allFinite() || (s.array() < 0.0).any())
        model_reader::malformed("\"spreads\" holds a value that is no distance");
    const std::vector<double> spreads(s.data(), s.data() + s.size());
    const std::vector<double> w = model_weights(*content, means.size());
    const auto distance = circle_distance(spreads, w);
    if (!distance) return d.value();
    const auto features = m.cols();
    for (std::size_t k = 0; k < means.size(); ++k) {
        if (!(w[k] > 0.0)) continue;
        // A larger weight gives a smaller circle: with d = 1.6 and weight 4, r is 0.8 and the
        // covariance passed on is 0.64 times the identity.
        const double r = *distance / std::sqrt(w[k]);
        d.ellipse(means[k], Eigen::MatrixXd::Identity(features, features) * (r * r), {1.0});
    }
    return d.value();
}

double EUCLIDEAN::training_bytes(const TrainingShape& shape) const {
    // For 1000 rows, 10 features and 3 classes this adds 30 + 3000 doubles to the data's own size.
    // Counting the distances of all rows together is an upper bound, as training holds them for
    // one class at a time.
    const double n = shape.rows, f = shape.features, c = limits::estimated_classes(shape);
    // The means and the distances of every row to each.
    return limits::data_bytes(shape) + limits::DOUBLE_BYTES * (c * f + n * c);
}

PosteriorKind EUCLIDEAN::posterior_kind() const {
    return PosteriorKind::Distances;
}

}  // namespace zarn
