#include "toolkit/tolv_alg_common.h"

#include <stdexcept>

#include "support/tolv_debug_tools.h"

namespace zarn {
namespace alg_common {

const Value* check_model(const AlgBase& alg, const ModelRecord* model,
                         const std::source_location& loc) {
    const ModelRecord& record = model ? *model : alg.model_d;
    if (record.name != alg.class_name()) {
        print_error(ALG_MSG_MODEL_NAME, loc);
        return nullptr;
    }
    if (record.model.is_empty()) {
        print_error(ALG_MSG_MODEL_EMPTY, loc);
        return nullptr;
    }
    return &record.model;
}

std::nullopt_t fail_training(AlgBase& alg, std::string_view msg, const std::source_location& loc) {
    if (!msg.empty()) print_error(msg, loc);
    alg.model_d.model = Value::map();
    return std::nullopt;
}

std::string param_string(const ParamBlock& params, const std::string& key) {
    const ParamValue* value = params.find(key);
    return value ? param_text(*value) : std::string();
}

const char* unusable_training_data(const MLToolData& data) {
    if (data.data.rows() == 0 || data.data.cols() == 0) return ALG_MSG_NO_DATA;
    if (!data.data.allFinite()) return ALG_MSG_NOT_FINITE;
    return nullptr;
}

void malformed_model(const std::string& detail) {
    throw std::runtime_error(error_text("malformed model", detail));
}

const Value& model_part(const Value& content, const char* key) {
    if (!content.is_map()) malformed_model("the model is not a map");
    const Value* part = content.find(key);
    if (!part) malformed_model(std::string("no \"") + key + "\" entry");
    return *part;
}

Eigen::RowVectorXd read_vector(const Value& v, const char* key) {
    if (v.is_matrix()) {
        const auto& m = v.as_matrix();
        if (m.rows() != 1 && m.cols() != 1)
            malformed_model(std::string("\"") + key + "\" is not a vector");
        return Eigen::Map<const Eigen::RowVectorXd>(m.data(), m.size());
    }
    if (v.is_list()) {
        const auto& items = v.as_list();
        Eigen::RowVectorXd out(static_cast<Eigen::Index>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].is_number())
                malformed_model(std::string("\"") + key + "\" holds an entry that is no number");
            out(static_cast<Eigen::Index>(i)) = items[i].as_real();
        }
        return out;
    }
    malformed_model(std::string("\"") + key + "\" is not a vector");
}

std::vector<Eigen::RowVectorXd> read_means(const Value& v, const char* key) {
    std::vector<Eigen::RowVectorXd> means;
    if (v.is_matrix()) {
        const auto& m = v.as_matrix();
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            means.emplace_back(m.row(i));
    } else if (v.is_list()) {
        for (const auto& item : v.as_list())
            means.push_back(read_vector(item, key));
    } else {
        malformed_model(std::string("\"") + key + "\" is neither a list nor a matrix");
    }
    if (means.empty()) malformed_model(std::string("\"") + key + "\" is empty");
    for (const auto& m : means) {
        if (m.size() != means.front().size() || m.size() == 0)
            malformed_model(std::string("the vectors of \"") + key + "\" differ in length");
    }
    return means;
}

void check_features(Eigen::Index model_features, Eigen::Index data_features) {
    if (model_features != data_features) {
        throw std::invalid_argument(
            error_text("the data do not have the model's number of features",
                       std::to_string(data_features) + " != " + std::to_string(model_features)));
    }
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
