/*
 * Steps that training runs share: screening the data, taking class means, packing numbers as model
 * values and, on failure, emptying the model so that no earlier training survives.
 */
#include "toolkit/tolv_alg_common.h"

#include <stdexcept>

#include "support/tolv_debug_tools.h"

namespace zarn {
namespace alg_common {

std::nullopt_t fail_training(AlgBase& alg, std::string_view msg, const std::source_location& loc) {
    // An empty msg skips only the printing; the model is emptied all the same.
    if (!msg.empty()) print_error(msg, loc);
    alg.model_d.model = Value::map();
    return std::nullopt;
}

const char* unusable_training_data(const MLToolData& data) {
    // The size test comes first, so the message for a matrix without entries does not depend on
    // the test for finite values.
    if (data.data.rows() == 0 || data.data.cols() == 0) return ALG_MSG_NO_DATA;
    if (!data.data.allFinite()) return ALG_MSG_NOT_FINITE;
    return nullptr;
}

Value means_value(const std::vector<Eigen::RowVectorXd>& means) {
    Value::List list;
    list.reserve(means.size());
    for (const auto& m : means)
        list.push_back(Value::row(m));
    return Value(std::move(list));
}

Value vector_value(const std::vector<double>& values) {
    return Value::row(Eigen::Map<const Eigen::RowVectorXd>(
        values.data(), static_cast<Eigen::Index>(values.size())));
}

std::vector<Eigen::RowVectorXd> class_means(const ClassSplit& split) {
    std::vector<Eigen::RowVectorXd> means;
    means.reserve(split.classes.size());
    for (const auto& x : split.classes)
        means.emplace_back(x.colwise().mean());
    return means;
}

}  // namespace alg_common
}  // namespace zarn
