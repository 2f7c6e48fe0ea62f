// Shared steps of the classifiers that throw their errors.
#include "toolkit/tolv_alg_library.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace libalg {

// The functions below pass on the loc they were given, so the text names their caller's position
// and not a line in here.
void refuse(std::string_view msg, std::string_view value, const Loc& loc) {
    throw std::invalid_argument(error_text(msg, value, loc));
}

namespace {

// The quotes make an empty or blank text visible in the message.
std::string key_value(const char* key, const std::string& text) {
    return std::string(key) + " = '" + text + "'";
}

}  // namespace

// A missing key gives an empty text, and a text that does not parse is refused, so no default is
// substituted. The result keeps 64 bits; int_in_range narrows it.
std::int64_t int_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = param_text(params, key);
    const auto value = parse_int(text);
    if (!value) refuse("parameter is not a whole number", key_value(key, text), loc);
    return *value;
}

double real_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = param_text(params, key);
    const auto value = parse_double(text);
    // Infinity and NaN are refused with the same message as a text that does not parse.
    if (!value || !std::isfinite(*value))
        refuse("parameter is not a number", key_value(key, text), loc);
    return *value;
}

bool bool_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = param_text(params, key);
    // Trimming and lower case make " Yes " match "yes"; the error below still quotes the text as
    // it was given.
    const std::string word = to_lower(trim(text));
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    refuse("parameter is not true or false", key_value(key, text), loc);
}

// Both bounds are inclusive. The cast keeps the value only if lo and hi themselves fit in an int,
// which the caller must see to.
int int_in_range(std::int64_t value, const char* key, std::int64_t lo, std::int64_t hi,
                 const Loc& loc) {
    if (value < lo || value > hi)
        refuse("parameter out of range",
               std::string(key) + " = " + std::to_string(value) + ", allowed " +
                   std::to_string(lo) + " to " + std::to_string(hi),
               loc);
    return static_cast<int>(value);
}

// The row count is tested first so that an empty set gets its own message. The scan of every value
// comes last, as the costliest test.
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
    // allFinite holds for a matrix without entries, so a set with no rows passes this test as
    // well.
    if (!data.data.allFinite())
        refuse("the data set holds a value that is not a finite number", data.dir_path, loc);
}

// Labels b, a, b give the classes a, b and the positions 1, 0, 1.
ClassCoding encode_classes(const std::vector<Label>& labels) {
    ClassCoding coding;
    coding.classes = distinct_labels(labels);
    coding.positions.reserve(labels.size());
    for (const Label& label : labels) {
        // The binary search needs classes sorted by LabelLess. Every label occurs among them, so
        // the iterator never reaches the end.
        const auto it =
            std::lower_bound(coding.classes.begin(), coding.classes.end(), label, LabelLess{});
        coding.positions.push_back(static_cast<int>(it - coding.classes.begin()));
    }
    return coding;
}

// The reverse of encode_classes. A position outside classes throws std::out_of_range, a negative
// one too, since the cast makes it huge.
std::vector<Label> labels_at(const std::vector<int>& positions, const std::vector<Label>& classes) {
    std::vector<Label> out;
    out.reserve(positions.size());
    for (const int p : positions)
        out.push_back(classes.at(static_cast<std::size_t>(p)));
    return out;
}

// For results without class names: position 2 becomes the integer label 2.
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
        // The strict comparison keeps the first of equal entries: 0.4, 0.4, 0.2 gives 0. A row
        // without columns also gives 0.
        for (Eigen::Index c = 1; c < values.cols(); ++c)
            if (values(r, c) > values(r, best)) best = c;
        out[static_cast<std::size_t>(r)] = static_cast<int>(best);
    }
    return out;
}

Value labels_value(const std::vector<Label>& labels) {
    Value::List out;
    out.reserve(labels.size());
    // The visitor appends the alternative each label holds, so numbers and texts keep their own
    // types in the list.
    for (const Label& label : labels)
        std::visit([&](const auto& v) { out.emplace_back(v); }, label);
    return Value(std::move(out));
}

TrainResult finish_training(AlgBase& alg, Value model, double score, const MLToolData& written,
                            const std::vector<Label>& written_labels, bool write_train_labels,
                            const std::string& fname_train_labels) {
    // write reports its own failures; training itself has succeeded by then.
    if (write_train_labels) (void)written.write(fname_train_labels, written_labels);
    // Must come before the return, which takes its model from alg.model_d.
    alg.model_d.model = std::move(model);
    return TrainResult{alg.model_d, score};
}

}  // namespace libalg

}  // namespace zarn
