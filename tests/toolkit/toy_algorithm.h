// A small nearest-mean algorithm for tests of the facade and of plug-in loading paths: it
// learns one mean per class (labels are class positions) and needs the parameter
// "shift" (a number added to every prediction distance, to show parameters are used).
#pragma once

#include <stdexcept>

#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn::testing {

class TOY : public AlgClone<TOY> {
  public:
    TOY() : AlgClone<TOY>("TOY", Value::map()) {}

    std::optional<TrainResult> train(const MLToolData& data, bool, const std::string&) override {
        const ClassSplit split = class_split(data);
        if (split.num_classes() == 0) return std::nullopt;
        Eigen::MatrixXd means(split.num_classes(), split.num_features());
        for (int i = 0; i < split.num_classes(); ++i)
            means.row(i) = split.classes[static_cast<std::size_t>(i)].colwise().mean();
        model_d.model = Value::map({{ALG_MDL_KEY_MEANS, means}});
        return TrainResult{model_d, 1.0};
    }

    std::optional<PredictResult> predict(const MLToolData& data,
                                         const ModelRecord* model) override {
        const ModelRecord& m = model ? *model : model_d;
        if (m.model.is_empty()) return std::nullopt;
        const ParamValue* shift_text = param("shift");
        const auto shift = shift_text ? parse_double(param_text(*shift_text)) : std::nullopt;
        if (!shift) throw std::invalid_argument("TOY needs a numeric shift");
        const Eigen::MatrixXd& means = m.model.at(ALG_MDL_KEY_MEANS).as_matrix();
        PredictResult out;
        out.posteriors.resize(data.data.rows(), means.rows());
        for (Eigen::Index r = 0; r < data.data.rows(); ++r) {
            Eigen::Index best = 0;
            for (Eigen::Index k = 0; k < means.rows(); ++k) {
                out.posteriors(r, k) = (data.data.row(r) - means.row(k)).norm() + *shift;
                if (out.posteriors(r, k) < out.posteriors(r, best)) best = k;
            }
            out.labels.emplace_back(static_cast<std::int64_t>(best));
        }
        return out;
    }
};

// Registers TOY once per process.
inline void register_toy() {
    if (!ALGS.contains("TOY")) ALGS.add("TOY", std::make_unique<TOY>());
}

}  // namespace zarn::testing
