// A sample custom algorithm: the nearest class median.
#include <Eigen/Dense>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_plugin.h"

namespace {

constexpr const char* MEDIAN_NAME = "MEDIAN";
constexpr const char* MEDIAN_PRM_KEY_METRIC = "metric";
constexpr const char* MEDIAN_MDL_KEY_MEDIANS = "medians";

// Works on its own copy, because nth_element reorders the values. The vector must hold at least
// one value, since v[mid] is read unconditionally. An even count averages the two middle values:
// {4, 1, 3, 2} has mid 2 and upper 3, the larger of the two values before it is 2, and the result
// is 2.5.
double median_of(std::vector<double> v) {
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1) return upper;
    // nth_element leaves nothing greater than v[mid] in front of it, so the largest value there is
    // the other middle one, with no full sort.
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

class MEDIAN : public zarn::AlgClone<MEDIAN> {
  public:
    MEDIAN() : AlgClone<MEDIAN>(MEDIAN_NAME, zarn::Value::map()) {}

    // Builds one row of medians per class and one column per feature, then measures itself on the
    // same training points through predict.
    std::optional<zarn::TrainResult> train(const zarn::MLToolData& data, bool,
                                           const std::string&) override {
        const zarn::ClassSplit split = zarn::class_split(data);
        if (split.total_rows() == 0) throw std::invalid_argument("MEDIAN: no training data");
        Eigen::MatrixXd medians(split.num_classes(), split.num_features());
        for (int k = 0; k < split.num_classes(); ++k) {
            const Eigen::MatrixXd& rows = split.classes[static_cast<std::size_t>(k)];
            for (Eigen::Index f = 0; f < rows.cols(); ++f) {
                // MatrixXd stores its columns contiguously, so a column can be copied as a plain
                // range of rows.rows() doubles.
                std::vector<double> column(rows.col(f).data(), rows.col(f).data() + rows.rows());
                medians(k, f) = median_of(std::move(column));
            }
        }
        // Stored before predict is called: with a null model, predict reads the medians from
        // model_d.
        model_d.model = zarn::Value::map({{MEDIAN_MDL_KEY_MEDIANS, zarn::Value(medians)}});
        const auto result = predict(data, nullptr);
        double correct = 0;
        for (std::size_t i = 0; i < data.labels.size(); ++i) {
            // predict answers with row numbers of the medians, not with the data's own labels, so
            // each true label is first turned into its position in split.labels. With split.labels
            // {3, 7}, a point labelled 7 counts as correct when the prediction is 1.
            const auto it = std::find_if(
                split.labels.begin(), split.labels.end(),
                [&](const zarn::Label& l) { return zarn::labels_equal(l, data.labels[i]); });
            const auto index = static_cast<std::int64_t>(it - split.labels.begin());
            if (zarn::labels_equal(result->labels[i], zarn::Label{index})) ++correct;
        }
        // The score is a fraction: 45 correct points of 50 give 0.9.
        return zarn::TrainResult{model_d, correct / static_cast<double>(data.labels.size())};
    }

    // A null model means the one last trained here. Without a medians matrix, or when the data has
    // another number of features than the medians, there is no result rather than an exception.
    std::optional<zarn::PredictResult> predict(const zarn::MLToolData& data,
                                               const zarn::ModelRecord* model) override {
        const zarn::ModelRecord& record = model ? *model : model_d;
        const zarn::Value* medians_value = record.model.find(MEDIAN_MDL_KEY_MEDIANS);
        if (!medians_value || !medians_value->is_matrix()) return std::nullopt;
        const Eigen::MatrixXd& medians = medians_value->as_matrix();
        if (medians.rows() == 0 || medians.cols() != data.data.cols()) return std::nullopt;
        // Read once ahead of the loops; an unknown metric throws here, before any row is computed.
        const bool manhattan = metric() == "manhattan";

        zarn::PredictResult out;
        out.posteriors.resize(data.data.rows(), medians.rows());
        out.labels.reserve(static_cast<std::size_t>(data.data.rows()));
        for (Eigen::Index r = 0; r < data.data.rows(); ++r) {
            Eigen::Index best = 0;
            for (Eigen::Index k = 0; k < medians.rows(); ++k) {
                const Eigen::RowVectorXd d = data.data.row(r) - medians.row(k);
                out.posteriors(r, k) = manhattan ? d.cwiseAbs().sum() : d.norm();
                // The strict comparison gives a tie to the lower class index: distances 2, 1, 1
                // choose index 1.
                if (out.posteriors(r, k) < out.posteriors(r, best)) best = k;
            }
            out.labels.emplace_back(static_cast<std::int64_t>(best));
        }
        return out;
    }

    // The medians stand where a class mean would: crosses in the window's Show Model.
    zarn::Value describe(const zarn::ModelRecord* model) const override {
        const zarn::Value* content = described_content(model);
        const zarn::Value* medians = content ? content->find(MEDIAN_MDL_KEY_MEDIANS) : nullptr;
        if (!medians || !medians->is_matrix()) return zarn::Value();
        return zarn::Description().matrix(zarn::DESC_KEY_MEANS, medians->as_matrix()).value();
    }

    // The posteriors are distances to the medians: the nearest wins, and the window's
    // confidence compares the nearest with the second nearest.
    zarn::PosteriorKind posterior_kind() const override { return zarn::PosteriorKind::Distances; }

  private:
    // Only the first item of the parameter counts, and a missing or empty one means euclidean. Any
    // other name throws, so a misspelt metric is not silently replaced.
    std::string metric() const {
        const zarn::ParamValue* v = param(MEDIAN_PRM_KEY_METRIC);
        const std::vector<std::string> items =
            v ? zarn::param_items(*v) : std::vector<std::string>{};
        const std::string m = items.empty() ? "euclidean" : items.front();
        if (m != "euclidean" && m != "manhattan")
            throw std::invalid_argument("MEDIAN: unknown metric " + m);
        return m;
    }
};

}  // namespace

extern "C" {

// C linkage keeps the symbol's name unmangled, so that it can be looked up by name in the built
// library, and default visibility exports it even when the build hides symbols.
__attribute__((visibility("default"))) int zarn_custom_algorithm_interface() {
    return ZARN_CUSTOM_ALGORITHM_INTERFACE;
}

// Gives a new object at each call and keeps no pointer to it. A null or unknown key gives null.
__attribute__((visibility("default"))) zarn::AlgBase* zarn_custom_algorithm_new(const char* key) {
    if (key && std::strcmp(key, MEDIAN_NAME) == 0) return new MEDIAN();
    return nullptr;
}
}
