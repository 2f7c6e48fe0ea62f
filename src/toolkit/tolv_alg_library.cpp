// Shared steps of the library-backed classifiers and their scores.
#include "toolkit/tolv_alg_library.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_library_detail.h"

namespace zarn {

namespace libalg {

void refuse(std::string_view msg, std::string_view value, const Loc& loc) {
    throw std::invalid_argument(error_text(msg, value, loc));
}

void malformed(std::string_view detail, const Loc& loc) {
    throw std::runtime_error(error_text("malformed model", detail, loc));
}

std::string text_param(const ParamBlock& params, const char* key) {
    const ParamValue* value = params.find(key);
    return value ? param_text(*value) : std::string();
}

namespace {

std::string key_value(const char* key, const std::string& text) {
    return std::string(key) + " = '" + text + "'";
}

}  // namespace

std::int64_t int_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = text_param(params, key);
    const auto value = parse_int(text);
    if (!value) refuse("parameter is not a whole number", key_value(key, text), loc);
    return *value;
}

double real_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = text_param(params, key);
    const auto value = parse_double(text);
    if (!value || !std::isfinite(*value))
        refuse("parameter is not a number", key_value(key, text), loc);
    return *value;
}

bool bool_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = text_param(params, key);
    const std::string word = to_lower(trim(text));
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    refuse("parameter is not true or false", key_value(key, text), loc);
}

int int_in_range(std::int64_t value, const char* key, std::int64_t lo, std::int64_t hi,
                 const Loc& loc) {
    if (value < lo || value > hi)
        refuse("parameter out of range",
               std::string(key) + " = " + std::to_string(value) + ", allowed " +
                   std::to_string(lo) + " to " + std::to_string(hi),
               loc);
    return static_cast<int>(value);
}

void check_training_data(const MLToolData& data, const Loc& loc) {
    if (data.data.rows() == 0) refuse("no training data", "0 rows", loc);
    if (static_cast<Eigen::Index>(data.labels.size()) != data.data.rows())
        refuse("the data set holds a different number of labels and rows",
               std::to_string(data.labels.size()) + " labels, " + std::to_string(data.data.rows()) +
                   " rows",
               loc);
    if (data.data.cols() == 0) refuse("the data set has no feature columns", "0 columns", loc);
    if (!data.data.allFinite())
        refuse("the data set holds a value that is not a finite number", data.dir_path, loc);
}

void check_prediction_data(const MLToolData& data, Eigen::Index features, const Loc& loc) {
    if (data.data.rows() > 0 && data.data.cols() != features)
        refuse("the data set does not have the model's number of features",
               std::to_string(data.data.cols()) + " columns, model " + std::to_string(features),
               loc);
    if (!data.data.allFinite())
        refuse("the data set holds a value that is not a finite number", data.dir_path, loc);
}

ClassCoding encode_classes(const std::vector<Label>& labels) {
    ClassCoding coding;
    coding.classes = distinct_labels(labels);
    coding.positions.reserve(labels.size());
    for (const Label& label : labels) {
        const auto it =
            std::lower_bound(coding.classes.begin(), coding.classes.end(), label, LabelLess{});
        coding.positions.push_back(static_cast<int>(it - coding.classes.begin()));
    }
    return coding;
}

std::vector<Label> labels_at(const std::vector<int>& positions, const std::vector<Label>& classes) {
    std::vector<Label> out;
    out.reserve(positions.size());
    for (const int p : positions)
        out.push_back(classes.at(static_cast<std::size_t>(p)));
    return out;
}

std::vector<Label> positions_as_labels(const std::vector<int>& positions) {
    std::vector<Label> out;
    out.reserve(positions.size());
    for (const int p : positions)
        out.emplace_back(static_cast<std::int64_t>(p));
    return out;
}

std::vector<int> argmax_rows(const Eigen::MatrixXd& values) {
    std::vector<int> out(static_cast<std::size_t>(values.rows()), 0);
    for (Eigen::Index r = 0; r < values.rows(); ++r) {
        Eigen::Index best = 0;
        for (Eigen::Index c = 1; c < values.cols(); ++c)
            if (values(r, c) > values(r, best)) best = c;
        out[static_cast<std::size_t>(r)] = static_cast<int>(best);
    }
    return out;
}

Value labels_value(const std::vector<Label>& labels) {
    Value::List out;
    out.reserve(labels.size());
    for (const Label& label : labels)
        std::visit([&](const auto& v) { out.emplace_back(v); }, label);
    return Value(std::move(out));
}

std::vector<Label> labels_from_value(const Value& value, const Loc& loc) {
    if (!value.is_list() || value.as_list().empty()) malformed("no list of class labels", loc);
    std::vector<Label> out;
    for (const Value& item : value.as_list()) {
        if (item.is_int())
            out.emplace_back(item.as_int());
        else if (item.is_real())
            out.emplace_back(item.as_real());
        else if (item.is_text())
            out.emplace_back(item.as_text());
        else
            malformed("a class label is neither a number nor a text", loc);
    }
    try {
        for (std::size_t i = 1; i < out.size(); ++i)
            if (compare_labels(out[i - 1], out[i]) >= 0)
                malformed("the class labels are not distinct and ascending", loc);
    } catch (const std::invalid_argument&) {
        malformed("the class labels mix numbers and texts", loc);
    }
    return out;
}

const Value& model_content(const AlgBase& alg, const ModelRecord* model, const Loc& loc) {
    const Value& content = model ? model->model : alg.model_d.model;
    if (content.is_empty())
        throw std::runtime_error(
            error_text("no trained model: train the algorithm or load a model first", loc));
    if (!content.is_map()) malformed("the model content is not a map", loc);
    return content;
}

const Value& entry(const Value& content, const char* key, const Loc& loc) {
    const Value* value = content.find(key);
    if (!value) malformed(std::string("missing entry '") + key + "'", loc);
    return *value;
}

std::int64_t int_entry(const Value& content, const char* key, std::int64_t lo, std::int64_t hi,
                       const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_int()) malformed(std::string("entry '") + key + "' is not an integer", loc);
    const std::int64_t v = value.as_int();
    if (v < lo || v > hi) malformed(std::string("entry '") + key + "' is out of range", loc);
    return v;
}

double real_entry(const Value& content, const char* key, const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_number() || !std::isfinite(value.as_real()))
        malformed(std::string("entry '") + key + "' is not a finite number", loc);
    return value.as_real();
}

const std::string& text_entry(const Value& content, const char* key, const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_text()) malformed(std::string("entry '") + key + "' is not a text", loc);
    return value.as_text();
}

const Eigen::MatrixXd& matrix_entry(const Value& content, const char* key, Eigen::Index rows,
                                    Eigen::Index cols, const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_matrix()) malformed(std::string("entry '") + key + "' is not a matrix", loc);
    const Eigen::MatrixXd& m = value.as_matrix();
    if ((rows >= 0 && m.rows() != rows) || (cols >= 0 && m.cols() != cols))
        malformed(std::string("entry '") + key + "' has the wrong shape", loc);
    if (!m.allFinite()) malformed(std::string("entry '") + key + "' holds a non-finite value", loc);
    return m;
}

TrainResult finish_training(AlgBase& alg, Value model, double score, const MLToolData& written,
                            const std::vector<Label>& written_labels, bool write_train_labels,
                            const std::string& fname_train_labels) {
    // write reports its own failures; training itself has succeeded by then.
    if (write_train_labels) (void)written.write(fname_train_labels, written_labels);
    alg.model_d.model = std::move(model);
    return TrainResult{alg.model_d, score};
}

}  // namespace libalg

double macro_f1_score(const std::vector<int>& truth, const std::vector<int>& predicted) {
    if (truth.size() != predicted.size())
        throw std::invalid_argument(error_text("label sequences of different lengths"));
    if (truth.empty()) return 0.0;
    const int top = std::max(*std::max_element(truth.begin(), truth.end()),
                             *std::max_element(predicted.begin(), predicted.end()));
    const auto n = static_cast<std::size_t>(top) + 1;
    std::vector<long> tp(n, 0), fp(n, 0), fn(n, 0);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const auto t = static_cast<std::size_t>(truth[i]);
        const auto p = static_cast<std::size_t>(predicted[i]);
        if (t == p) {
            ++tp[t];
        } else {
            ++fn[t];
            ++fp[p];
        }
    }
    double sum = 0.0;
    int present = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const long denom = 2 * tp[c] + fp[c] + fn[c];
        if (denom == 0) continue;  // a class in neither sequence
        ++present;
        sum += 2.0 * static_cast<double>(tp[c]) / static_cast<double>(denom);
    }
    return sum / present;
}

double silhouette_score(const Eigen::MatrixXd& data, const std::vector<int>& cluster) {
    const Eigen::Index n = data.rows();
    if (static_cast<Eigen::Index>(cluster.size()) != n)
        throw std::invalid_argument(error_text("one cluster index per row is needed"));
    // Clusters that occur, numbered densely.
    std::vector<int> ids(cluster);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto k = static_cast<Eigen::Index>(ids.size());
    if (k < 2 || k > n - 1)
        throw std::invalid_argument(
            error_text("the silhouette score needs from 2 to (rows - 1) clusters",
                       std::to_string(k) + " clusters, " + std::to_string(n) + " rows"));
    std::vector<int> dense(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i)
        dense[static_cast<std::size_t>(i)] = static_cast<int>(
            std::lower_bound(ids.begin(), ids.end(), cluster[static_cast<std::size_t>(i)]) -
            ids.begin());

    // Rows sorted by cluster, so that each cluster is one contiguous block and the
    // distance sums vectorise.
    std::vector<Eigen::Index> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) {
        return dense[static_cast<std::size_t>(a)] < dense[static_cast<std::size_t>(b)];
    });
    const Eigen::Index f = data.cols();
    Eigen::MatrixXd points(n, f);
    std::vector<Eigen::Index> start(static_cast<std::size_t>(k) + 1, 0);
    std::vector<int> of(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto src = order[static_cast<std::size_t>(i)];
        points.row(i) = data.row(src);
        of[static_cast<std::size_t>(i)] = dense[static_cast<std::size_t>(src)];
        ++start[static_cast<std::size_t>(of[static_cast<std::size_t>(i)]) + 1];
    }
    for (std::size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];

    // sums(i, c): the sum of distances from row i to the rows of cluster c. Each pair is
    // measured once and credited to both rows.
    Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(n, k);
    Eigen::ArrayXd dist(n);
    for (Eigen::Index i = 0; i + 1 < n; ++i) {
        const Eigen::Index m = n - i - 1;
        auto d = dist.head(m);
        d = (points.col(0).tail(m).array() - points(i, 0)).square();
        for (Eigen::Index c = 1; c < f; ++c)
            d += (points.col(c).tail(m).array() - points(i, c)).square();
        d = d.sqrt();
        sums.col(of[static_cast<std::size_t>(i)]).tail(m).array() += d;
        for (Eigen::Index c = of[static_cast<std::size_t>(i)]; c < k; ++c) {
            const Eigen::Index lo = std::max(start[static_cast<std::size_t>(c)], i + 1);
            const Eigen::Index hi = start[static_cast<std::size_t>(c) + 1];
            if (hi > lo) sums(i, c) += d.segment(lo - i - 1, hi - lo).sum();
        }
    }

    double total = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const int own = of[static_cast<std::size_t>(i)];
        const auto own_size =
            start[static_cast<std::size_t>(own) + 1] - start[static_cast<std::size_t>(own)];
        if (own_size < 2) continue;  // a lone point scores 0
        const double a = sums(i, own) / static_cast<double>(own_size - 1);
        double b = std::numeric_limits<double>::infinity();
        for (Eigen::Index c = 0; c < k; ++c) {
            if (c == own) continue;
            const auto size =
                start[static_cast<std::size_t>(c) + 1] - start[static_cast<std::size_t>(c)];
            b = std::min(b, sums(i, c) / static_cast<double>(size));
        }
        const double top = std::max(a, b);
        if (top > 0.0) total += (b - a) / top;
    }
    return total / static_cast<double>(n);
}

}  // namespace zarn
