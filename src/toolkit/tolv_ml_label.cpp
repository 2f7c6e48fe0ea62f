// Label values: kinds, the order of numbers and texts, their text form.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace {

int sign_of(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// NaN sorts after every number and equals itself, so that sorting stays well defined.
int compare_reals(double a, double b) {
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Exact, without rounding the integer to a double.
int compare_int_real(std::int64_t i, double d) {
    if (std::isnan(d)) return -1;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const auto t = static_cast<std::int64_t>(d);  // truncated toward zero
    if (i != t) return i < t ? -1 : 1;
    return -sign_of(d - static_cast<double>(t));
}

std::vector<Label> sorted_distinct(const std::vector<Label>& labels) {
    // Sorting pointers keeps the extra memory at one word per label.
    std::vector<const Label*> order;
    order.reserve(labels.size());
    for (const auto& label : labels)
        order.push_back(&label);
    std::sort(order.begin(), order.end(),
              [](const Label* a, const Label* b) { return compare_labels(*a, *b) < 0; });
    std::vector<Label> out;
    for (const Label* label : order)
        if (out.empty() || !labels_equal(out.back(), *label)) out.push_back(*label);
    return out;
}

}  // namespace

bool label_is_text(const Label& label) {
    return std::holds_alternative<std::string>(label);
}

int compare_labels(const Label& a, const Label& b) {
    const bool ta = label_is_text(a);
    const bool tb = label_is_text(b);
    if (ta && tb) {
        const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ta || tb)
        throw std::invalid_argument(error_text("texts and numbers cannot be ordered together",
                                               label_text(a) + ", " + label_text(b)));
    const auto* ia = std::get_if<std::int64_t>(&a);
    const auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    if (ia) return compare_int_real(*ia, std::get<double>(b));
    if (ib) return -compare_int_real(*ib, std::get<double>(a));
    return compare_reals(std::get<double>(a), std::get<double>(b));
}

bool labels_equal(const Label& a, const Label& b) {
    if (label_is_text(a) != label_is_text(b)) return false;
    return compare_labels(a, b) == 0;
}

std::string label_text(const Label& label) {
    if (const auto* i = std::get_if<std::int64_t>(&label)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&label)) return format_number(*d);
    return std::get<std::string>(label);
}

std::vector<Label> distinct_labels(const std::vector<Label>& labels) {
    const bool any_text = std::any_of(labels.begin(), labels.end(), label_is_text);
    const bool all_text = std::all_of(labels.begin(), labels.end(), label_is_text);
    if (any_text && !all_text)
        throw std::invalid_argument(
            error_text("a label column that mixes texts and numbers cannot be ordered"));
    // Class labels repeat: few distinct values, often in runs. Keep them sorted as they
    // come, which costs a comparison with the last one and a search among few; only when
    // the values turn out many, sort them all.
    constexpr std::size_t FEW = 64;
    std::vector<Label> out;
    const Label* last = nullptr;
    for (const Label& label : labels) {
        if (last && labels_equal(*last, label)) continue;
        last = &label;
        const auto at = std::lower_bound(out.begin(), out.end(), label, LabelLess{});
        if (at != out.end() && labels_equal(*at, label)) continue;
        if (out.size() == FEW) return sorted_distinct(labels);
        out.insert(at, label);
    }
    return out;
}

}  // namespace zarn
