/*
 * Bounds a training by its class count, its memory and its parameter values. check_training_data
 * turns the data into a shape, on which the memory estimates and the messages rest; check_memory
 * then compares an estimate with a budget. Those two throw when a limit is passed, whereas
 * outside_catalogue returns a text and leaves the reaction to its caller.
 */
#include "toolkit/tolv_alg_limits.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_param_file.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_catalogue.h"

namespace zarn::limits {

namespace {

// Counts are carried as doubles for the estimates and printed here without decimals.
std::string count(double v) {
    return format_fixed(std::round(v), 0);
}

// Rounded up, so that a small need never reads as 0 MiB.
std::string mebibytes(double bytes) {
    return format_fixed(std::ceil(bytes / MIB), 0) + " MiB";
}

}  // namespace

Shape check_training_data(const MLToolData& data) {
    Shape s;
    s.rows = static_cast<double>(data.data.rows());
    s.features = static_cast<double>(data.data.cols());
    if (data.data.rows() > 0 && data.data.cols() == 0)
        throw std::invalid_argument(
            error_text("the data set has no feature columns", count(s.rows) + " rows"));
    // A mix of texts and numbers throws here already, as it would in the algorithm.
    const auto classes = static_cast<std::int64_t>(distinct_labels(data.labels).size());
    s.classes = static_cast<double>(classes);
    const bool too_many = classes > MAX_CLASSES;
    // 101 classes pass with 202 rows but not with 201; 100 classes pass even with 100 rows.
    const bool most_rows = classes > FEW_CLASSES && 2.0 * s.classes > s.rows;
    if (too_many || most_rows)
        throw std::invalid_argument(
            error_text("the labels form too many classes: is the label column the right one?",
                       count(s.classes) + " classes in " + count(s.rows) + " rows; at most " +
                           (too_many ? count(MAX_CLASSES) : "half the rows") + " are allowed"));
    return s;
}

// For 1000 rows, 2 features and 3 classes this is 8 * (6000 + 6000) = 96000 bytes. Working in
// doubles keeps large products from overflowing an integer.
double data_bytes(const Shape& shape) {
    return DOUBLE_BYTES *
           (3.0 * shape.rows * shape.features + 2.0 * shape.rows * estimated_classes(shape));
}

double sizing_param(const ParamBlock& params, const char* key, double fallback) {
    const auto v = parse_double(param_text(params, key));
    // Only a finite number above 0 is used, so a bad text cannot make an estimate negative or
    // infinite.
    return v && std::isfinite(*v) && *v > 0 ? *v : fallback;
}

double memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot determine.
    if (pages <= 0 || page <= 0) return 4096.0 * MIB;  // unknown: a modest machine
    // Both factors are converted before the product, which could overflow a long where that has 32
    // bits.
    return static_cast<double>(pages) * static_cast<double>(page) / 2.0;
}

void check_memory(const std::string& key, double need, const Shape& shape, double budget) {
    // A need equal to the budget is still allowed.
    if (need > budget)
        throw std::invalid_argument(
            error_text("the training would need more memory than allowed (half of this machine's)",
                       "about " + mebibytes(need) + " for " + describe(key, shape) + ", allowed " +
                           mebibytes(budget)));
}

std::string describe(const std::string& key, const Shape& shape) {
    return key + " on " + count(shape.rows) + " rows x " + count(shape.features) + " features, " +
           count(shape.classes) + " classes";
}

// A saved parameter file may hold anything; values far beyond what the dialog offers
// (c = 1e308) made trainings run for minutes.
bool feature_bounded(const std::string& name) {
    return name == "n_components";
}

std::optional<std::string> outside_catalogue(const std::string& catalogue, const std::string& key,
                                             const ParamBlock& block, bool any_feature_count) {
    std::error_code ec;
    // The error_code overload does not throw on a path that cannot be examined; such a path counts
    // as a missing catalogue.
    if (!std::filesystem::is_regular_file(catalogue, ec)) return std::nullopt;
    // Only listed algorithms have a block; asking for another would print a failure.
    const auto listed = load_parameters(catalogue, ALGS_KEY);
    const ParamValue* keys = listed ? listed->find(ALGS_KEY) : nullptr;
    const std::vector<std::string> names = keys ? param_items(*keys) : std::vector<std::string>{};
    if (std::find(names.begin(), names.end(), key) == names.end()) return std::nullopt;
    const auto forms = load_parameters(catalogue, key);
    if (!forms) return std::nullopt;
    for (const auto& [name, value] : block) {
        const ParamValue* form = forms->find(name);
        // Entries the catalogue does not list have no range to test, and the algorithm's name is
        // not a quantity.
        if (!form || name == ALG_PRM_KEY_NAME) continue;
        if (any_feature_count && feature_bounded(name)) continue;
        // "*" (the class count) taken as small and as large as it can be: the widest range.
        const CatalogueField few = catalogue_field(*form, 1);
        const CatalogueField many = catalogue_field(*form, CATALOGUE_INT_MAX);
        if (few.kind == CatalogueField::Kind::Choice) continue;
        // Taking the outer bounds of both readings means a value is reported only if it lies
        // outside their joint range.
        const double lo = std::min(few.lo, many.lo);
        const double hi = std::max(few.hi, many.hi);
        // One parameter may hold several items; each is tested, and the first outside the range
        // ends the search.
        for (const std::string& item : param_items(value)) {
            const auto v = parse_double(item);
            // The negated form also catches NaN, for which both comparisons are false. The bounds
            // themselves are allowed.
            if (v && !(*v >= lo && *v <= hi))
                return name + " = " + trim(item) + ", allowed " + format_number(lo) + " to " +
                       format_number(hi);
        }
    }
    return std::nullopt;
}

}  // namespace zarn::limits
