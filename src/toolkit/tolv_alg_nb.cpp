// Gaussian naive Bayes: per class and feature a mean and a variance, with a small
// variance floor so that a constant feature does not divide by zero.
#include "toolkit/tolv_alg_nb.h"

#include <cmath>
#include <numbers>

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

namespace {

const Dbgl dbgl;

// The floor added to every variance, relative to the largest feature variance.
constexpr double VAR_SMOOTHING = 1e-9;

// Training writes the model under these names and from_value looks them up again, so changing one
// makes models already stored unreadable.
constexpr const char* KEY_CLASSES = "classes";
constexpr const char* KEY_PRIOR = "prior";
constexpr const char* KEY_MEANS = "means";
constexpr const char* KEY_VARS = "variances";

// Row k of the means and variances and entry k of the prior belong to the same class, in the order
// of the class split.
struct Fitted {
    Eigen::RowVectorXd prior;  // 1 x C
    Eigen::MatrixXd means;     // C x F
    Eigen::MatrixXd vars;      // C x F, floor included
};

// The number of labels gives C and the column count of the means gives F, which is then required
// of the variances, so the arithmetic in posteriors meets matching shapes.
Fitted from_value(const Value& content) {
    Fitted f;
    const auto classes = static_cast<Eigen::Index>(
        model_reader::labels_from_value(model_reader::entry(content, KEY_CLASSES)).size());
    f.prior = model_reader::matrix_entry(content, KEY_PRIOR, 1, classes);
    f.means = model_reader::matrix_entry(content, KEY_MEANS, classes, -1);
    f.vars = model_reader::matrix_entry(content, KEY_VARS, classes, f.means.cols());
    if (f.means.cols() == 0) model_reader::malformed("no features");
    // The priors need not sum to one, since a common factor cancels when posteriors divides by the
    // row sum: 2 and 2 act like 0.5 and 0.5.
    if ((f.prior.array() < 0.0).any() || f.prior.sum() <= 0.0)
        model_reader::malformed("the priors are not a distribution");
    // posteriors takes the logarithm and the inverse of each variance, so a zero here would give
    // infinities.
    if ((f.vars.array() <= 0.0).any()) model_reader::malformed("a variance is not positive");
    return f;
}

// Posterior rows from the joint log likelihoods, normalised in the log domain.
Eigen::MatrixXd posteriors(const Fitted& f, const Eigen::MatrixXd& x) {
    const Eigen::Index classes = f.means.rows();
    Eigen::MatrixXd jll(x.rows(), classes);
    for (Eigen::Index k = 0; k < classes; ++k) {
        // The part of the log density that does not depend on the row is computed once per class.
        // A zero prior makes it minus infinity, which ends as a posterior of 0.
        const double norm = std::log(f.prior(k)) -
                            0.5 * (2.0 * std::numbers::pi * f.vars.row(k).array()).log().sum();
        const Eigen::RowVectorXd inv = f.vars.row(k).cwiseInverse();
        // Each row loses half its squared distance to the mean, weighted by the inverse variances.
        // For one feature with x = 3, mean 1 and variance 4 that is 0.5 * 4 / 4 = 0.5.
        jll.col(k) =
            (norm - 0.5 * ((x.rowwise() - f.means.row(k)).array().square().rowwise() * inv.array())
                              .rowwise()
                              .sum())
                .matrix();
    }
    // Subtracting the row's maximum keeps exp from underflowing for all classes at once. Values of
    // -1000 and -1001 would both become 0 and give 0 / 0; shifted to 0 and -1 they give 1 and
    // 0.368, hence posteriors of about 0.731 and 0.269.
    const Eigen::VectorXd top = jll.rowwise().maxCoeff();
    Eigen::MatrixXd p = (jll.colwise() - top).array().exp().matrix();
    p.array().colwise() /= p.rowwise().sum().array();
    return p;
}

}  // namespace

NB::NB() : AlgClone<NB>(NB_NAME, Value::list()) {}

std::optional<TrainResult> NB::train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    libalg::check_training_data(data);
    const ClassSplit split = class_split(data);
    const auto priors = prior_rule(params_d.params, split);
    if (!priors) return std::nullopt;

    const Eigen::Index classes = split.num_classes();
    const Eigen::Index features = split.num_features();
    // The truth vector below is built class by class, so the rows scored must be in class order
    // too.
    MLToolData sorted = data.sort();
    Fitted f;
    f.prior = Eigen::Map<const Eigen::RowVectorXd>(priors->data(), classes);
    f.means.resize(classes, features);
    f.vars.resize(classes, features);
    for (Eigen::Index k = 0; k < classes; ++k) {
        const Eigen::MatrixXd& rows = split.classes[static_cast<std::size_t>(k)];
        f.means.row(k) = rows.colwise().mean();
        // The squared deviations are divided by the row count, not by one less: values 1 and 3
        // give variance 1. A class with a single row gets 0 and depends on the floor added below.
        f.vars.row(k) = (rows.rowwise() - f.means.row(k)).array().square().colwise().mean();
    }
    const Eigen::RowVectorXd mean_all = sorted.data.colwise().mean();
    // The variance is taken over the rows of all classes together, so every class gets the same
    // floor.
    const double largest =
        (sorted.data.rowwise() - mean_all).array().square().colwise().mean().maxCoeff();
    // With every feature constant the relative floor would be zero.
    const double floor = largest > 0.0 ? VAR_SMOOTHING * largest : VAR_SMOOTHING;
    // The floor must be in place before posteriors runs and before the model is stored, because
    // from_value refuses a variance of zero.
    f.vars.array() += floor;

    std::vector<int> truth;
    truth.reserve(static_cast<std::size_t>(sorted.data.rows()));
    // Class sizes 2 and 3 give 0, 0, 1, 1, 1, positions that compare directly with those from
    // argmax_rows.
    for (Eigen::Index k = 0; k < classes; ++k)
        truth.insert(truth.end(),
                     static_cast<std::size_t>(split.classes[static_cast<std::size_t>(k)].rows()),
                     static_cast<int>(k));
    const std::vector<int> predicted = libalg::argmax_rows(posteriors(f, sorted.data));

    Value model = Value::map({{KEY_CLASSES, libalg::labels_value(split.labels)},
                              {KEY_PRIOR, Value(Eigen::MatrixXd(f.prior))},
                              {KEY_MEANS, Value(f.means)},
                              {KEY_VARS, Value(f.vars)}});
    return libalg::finish_training(*this, std::move(model), macro_f1_score(truth, predicted),
                                   sorted, libalg::positions_as_labels(predicted),
                                   write_train_labels, fname_train_labels);
}

std::optional<PredictResult> NB::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Fitted f = from_value(model_reader::content_or_throw(*this, model));
    libalg::check_prediction_data(data, f.means.cols());
    // Without rows the labels are empty, but the posteriors keep one column per class.
    if (data.data.rows() == 0) return PredictResult{{}, Eigen::MatrixXd(0, f.means.rows())};
    PredictResult out;
    out.posteriors = posteriors(f, data.data);
    out.labels = libalg::positions_as_labels(libalg::argmax_rows(out.posteriors));
    return out;
}

Value NB::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    // Having no content to describe gives an empty value, while content of the wrong form is
    // reported as malformed.
    if (!content) return Value();
    if (!content->is_map()) model_reader::malformed("the model content is not a map");
    const Fitted f = from_value(*content);
    Description d;
    d.matrix(DESC_KEY_MEANS, f.means);
    // The variances it classifies with, the floor included.
    for (Eigen::Index k = 0; k < f.means.rows(); ++k)
        d.ellipse(f.means.row(k), f.vars.row(k).asDiagonal().toDenseMatrix());
    return d.value();
}

double NB::training_bytes(const TrainingShape& shape) const {
    // With 1000 rows, 10 features and 3 classes the terms beyond the data are 90 + 6000 doubles,
    // so the row count dominates.
    const double n = shape.rows, f = shape.features, c = limits::estimated_classes(shape);
    // Means and variances; the joint likelihoods and their exponentials.
    return limits::data_bytes(shape) + limits::DOUBLE_BYTES * (3.0 * c * f + 2.0 * n * c);
}

}  // namespace zarn
