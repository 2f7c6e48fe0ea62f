/*
 * Checks the content of a trained model before a classifier computes with it. A caller first
 * obtains the content, either with errors printed and a null result or with errors thrown, and
 * then takes typed entries from it by key. Faults in the content found by the entry and vector
 * readers all go through malformed(), which throws, so code after a check can rely on it. Several
 * functions return references into the model instead of copies, so the model must stay alive and
 * unchanged while they are used.
 */
#include "toolkit/tolv_model_reader.h"

#include <cmath>
#include <stdexcept>

#include "support/tolv_debug_tools.h"

namespace zarn::model_reader {

namespace {

// Shown to users and checked by tests word for word: do not "fix".
constexpr const char* MSG_MODEL_NAME = "incorrect model name";
constexpr const char* MSG_MODEL_EMPTY = "model parameter is empty";

std::string quoted(const char* key) {
    return std::string("\"") + key + "\"";
}

}  // namespace

// A null model selects the algorithm's own model_d. The name is checked before the content, so a
// record that fails both reports only the name. The caller has to test the result for null;
// otherwise it points into the chosen record.
const Value* content_or_report(const AlgBase& alg, const ModelRecord* model, const Loc& loc) {
    const ModelRecord& record = model ? *model : alg.model_d;
    if (record.name != alg.class_name()) {
        print_error(MSG_MODEL_NAME, loc);
        return nullptr;
    }
    if (record.model.is_empty()) {
        print_error(MSG_MODEL_EMPTY, loc);
        return nullptr;
    }
    return &record.model;
}

// Takes the same fallback to model_d, but the record's name plays no part here. Content that
// passes is a map, which the lookups by key build on.
const Value& content_or_throw(const AlgBase& alg, const ModelRecord* model, const Loc& loc) {
    const Value& content = model ? model->model : alg.model_d.model;
    if (content.is_empty())
        throw std::runtime_error(
            error_text("no trained model: train the algorithm or load a model first", loc));
    if (!content.is_map()) malformed("the model content is not a map", loc);
    return content;
}

// Never returns, and the readers here depend on that: they use a pointer or a type right after the
// check that would have ended in this call.
void malformed(std::string_view detail, const Loc& loc) {
    throw std::runtime_error(error_text("malformed model", detail, loc));
}

// ---------------------------------------------------------------------------------------
// Entries of the classifiers that throw their errors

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
    // Both bounds are inclusive: with lo = 1 and hi = 10, the values 1 and 10 pass while 0 and 11
    // fail.
    if (v < lo || v > hi) malformed(std::string("entry '") + key + "' is out of range", loc);
    return v;
}

double real_entry(const Value& content, const char* key, const Loc& loc) {
    // The type is tested first, so as_real() is called on numbers only. NaN and both infinities
    // are refused.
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
    // A negative rows or cols leaves that side free. With rows = -1 and cols = 3, a 5 x 3 matrix
    // passes and a 5 x 4 one fails.
    if ((rows >= 0 && m.rows() != rows) || (cols >= 0 && m.cols() != cols))
        malformed(std::string("entry '") + key + "' has the wrong shape", loc);
    if (!m.allFinite()) malformed(std::string("entry '") + key + "' holds a non-finite value", loc);
    return m;
}

// Keeps each label in the type it is stored in, and returns at least one label.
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
        // Comparing neighbours is enough to show that the whole list ascends without repeats. For
        // 1, 2, 2 the second pair compares as 0 and fails; a single label has no pair to check.
        for (std::size_t i = 1; i < out.size(); ++i)
            if (compare_labels(out[i - 1], out[i]) >= 0)
                malformed("the class labels are not distinct and ascending", loc);
    } catch (const std::invalid_argument&) {
        malformed("the class labels mix numbers and texts", loc);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Parts of the own classifiers

const Value& model_part(const Value& content, const char* key, const Loc& loc) {
    if (!content.is_map()) malformed("the model is not a map", loc);
    const Value* part = content.find(key);
    if (!part) malformed("no " + quoted(key) + " entry", loc);
    return *part;
}

// Accepts a matrix with one row or one column, or a list of numbers, and returns a copy as a row
// vector in every case.
Eigen::RowVectorXd read_vector(const Value& v, const char* key, const Loc& loc) {
    if (v.is_matrix()) {
        const auto& m = v.as_matrix();
        if (m.rows() != 1 && m.cols() != 1) malformed(quoted(key) + " is not a vector", loc);
        // With a side of 1 the cells lie one after another in memory, so a 3 x 1 column and a 1 x
        // 3 row both give the same vector of 3. A 2 x 2 matrix was refused above.
        return Eigen::Map<const Eigen::RowVectorXd>(m.data(), m.size());
    }
    if (v.is_list()) {
        const auto& items = v.as_list();
        Eigen::RowVectorXd out(static_cast<Eigen::Index>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].is_number())
                malformed(quoted(key) + " holds an entry that is no number", loc);
            out(static_cast<Eigen::Index>(i)) = items[i].as_real();
        }
        return out;
    }
    malformed(quoted(key) + " is not a vector", loc);
}

// Reads one vector from each row of a matrix or each item of a list. The result holds at least one
// vector, and all of them have the same length, which is not 0.
std::vector<Eigen::RowVectorXd> read_means(const Value& v, const char* key, const Loc& loc) {
    std::vector<Eigen::RowVectorXd> means;
    if (v.is_matrix()) {
        const auto& m = v.as_matrix();
        // Rows of no length would each become a vector of nothing, however many there are.
        if (m.size() == 0) malformed(quoted(key) + " is empty", loc);
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            means.emplace_back(m.row(i));
    } else if (v.is_list()) {
        // Each item is read on its own, so a list may mix one-row matrices with lists of numbers.
        for (const auto& item : v.as_list())
            means.push_back(read_vector(item, key, loc));
    } else {
        malformed(quoted(key) + " is neither a list nor a matrix", loc);
    }
    // Catches the empty list, and must come before the loop below, which uses front().
    if (means.empty()) malformed(quoted(key) + " is empty", loc);
    for (const auto& m : means) {
        // The first vector is compared with itself too, so that its length is also tested for 0.
        if (m.size() != means.front().size() || m.size() == 0)
            malformed("the vectors of " + quoted(key) + " differ in length", loc);
    }
    return means;
}

// Throws std::invalid_argument, not the std::runtime_error of malformed(), so a caller can tell
// unsuitable data from a broken model. The data's count comes first in the message: 3 features
// against a model of 4 give "3 != 4".
void check_features(Eigen::Index model_features, Eigen::Index data_features, const Loc& loc) {
    if (model_features != data_features) {
        throw std::invalid_argument(error_text(
            "the data do not have the model's number of features",
            std::to_string(data_features) + " != " + std::to_string(model_features), loc));
    }
}

}  // namespace zarn::model_reader
