// The description builder (AlgBase::describe's vocabulary) and the descriptions of the
// classifiers whose training code lives elsewhere: SVM and KMEANS. They read only the model
// entries they show.
#include <limits>

#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

namespace {

// Model entries as tolv_alg_svm.cpp and tolv_alg_kmeans.cpp store them; the tests of
// these descriptions train the classifiers, so a renamed entry fails them.
constexpr const char* SVM_KEY_FEATURES = "n_features";
constexpr const char* SVM_KEY_SV = "support_vectors";
constexpr const char* KMEANS_KEY_CENTERS = "centers";

bool finite(const Eigen::MatrixXd& m) {
    return m.allFinite();
}

Value row_value(const Eigen::RowVectorXd& r) {
    return Value(Eigen::MatrixXd(r));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Description

Description& Description::matrix(const char* key, const Eigen::MatrixXd& m) {
    if (finite(m)) entries_.emplace_back(key, Value(m));
    return *this;
}

Description& Description::ellipse(const Eigen::RowVectorXd& centre,
                                  const Eigen::MatrixXd& covariance,
                                  const std::vector<double>& scales) {
    if (!finite(centre) || !finite(covariance)) return *this;
    Value e = Value::map({{DESC_KEY_CENTRE, row_value(centre)}, {DESC_KEY_COVARIANCE, covariance}});
    if (!scales.empty()) {
        const Eigen::RowVectorXd s = Eigen::Map<const Eigen::RowVectorXd>(
            scales.data(), static_cast<Eigen::Index>(scales.size()));
        if (!finite(s)) return *this;
        e.set(DESC_KEY_SCALES, row_value(s));
    }
    ellipses_.push_back(std::move(e));
    return *this;
}

Description& Description::arrow(const Eigen::RowVectorXd& origin,
                                const Eigen::RowVectorXd& vector) {
    if (finite(origin) && finite(vector))
        arrows_.push_back(Value::map(
            {{DESC_KEY_ORIGIN, row_value(origin)}, {DESC_KEY_VECTOR, row_value(vector)}}));
    return *this;
}

Description& Description::neighbours(std::int64_t k, const Eigen::MatrixXd& points) {
    if (finite(points))
        entries_.emplace_back(DESC_KEY_NEIGHBOURS,
                              Value::map({{DESC_KEY_K, Value(k)}, {DESC_KEY_POINTS, points}}));
    return *this;
}

Value Description::value() const {
    Value::Map out = entries_;
    if (!ellipses_.empty()) out.emplace_back(DESC_KEY_ELLIPSES, Value(ellipses_));
    if (!arrows_.empty()) out.emplace_back(DESC_KEY_ARROWS, Value(arrows_));
    if (out.empty()) return Value();
    return Value(std::move(out));
}

// ---------------------------------------------------------------------------------------
// SVM and KMEANS

Value SVM::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    if (!content->is_map()) model_reader::malformed("the model content is not a map");
    const auto features =
        model_reader::int_entry(*content, SVM_KEY_FEATURES, 1, std::numeric_limits<int>::max());
    return Description()
        .matrix(DESC_KEY_SUPPORT_VECTORS,
                model_reader::matrix_entry(*content, SVM_KEY_SV, -1, features))
        .value();
}

Value KMEANS::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    if (!content->is_map()) model_reader::malformed("the model content is not a map");
    const Eigen::MatrixXd& centres =
        model_reader::matrix_entry(*content, KMEANS_KEY_CENTERS, -1, -1);
    if (centres.rows() == 0 || centres.cols() == 0) model_reader::malformed("no centres");
    return Description().matrix(DESC_KEY_CENTRES, centres).value();
}

}  // namespace zarn
