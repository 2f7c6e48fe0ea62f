/*
 * Reads the value forms of an algorithm catalogue and works out what an untouched parameter dialog
 * would submit for them. catalogue_field sorts a value into a whole, decimal, weights or choice
 * field by testing the forms in a fixed order, so whatever fits no number form ends up as choices.
 * The field builders then round and clamp, and catalogue_default writes the result back as text or
 * as a list of texts. catalogue_defaults applies this pair to a whole block. No state is kept
 * between calls; the class count is passed along because both "*" and the weights depend on it.
 */
#include "toolkit/tolv_catalogue.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "support/tolv_config_dir.h"
#include "support/tolv_file_read.h"
#include "support/tolv_param_block.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace {

constexpr int SHOWN_DECIMALS = 2;
// More decimals than this are rounded: a spin box cannot hold more anyway.
constexpr int MAX_DECIMALS = 6;
constexpr const char* CLASS_COUNT = "*";
constexpr const char* WEIGHTS = "//";

bool is_digit_text(const std::string& t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Finite numbers only: a box cannot hold "nan" or "inf", which are choices then.
bool is_number_text(const std::string& t) {
    const auto v = parse_double(t);
    return v && std::isfinite(*v);
}

// Text that does not parse counts as 0, so callers that must tell the two apart test with
// is_number_text first.
double number(const std::string& t) {
    const auto v = parse_double(trim(t));
    return v ? *v : 0.0;
}

// Decimals written after the point of a plain decimal text ("0.001" has 3).
int written_decimals(const std::string& t) {
    const std::string s = trim(t);
    const auto dot = s.find('.');
    // Text with an exponent counts as having no written decimals, which leaves decimals_for at its
    // minimum of two.
    if (dot == std::string::npos || s.find_first_of("eE") != std::string::npos) return 0;
    std::size_t end = dot + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9')
        ++end;
    return static_cast<int>(end - dot - 1);
}

// Two decimals as usual; a catalogue value written with more keeps them, so that a default
// such as 0.001 reaches the algorithm as written rather than as 0.00.
int decimals_for(const std::vector<std::string>& items) {
    // One count serves the whole field: the items "0", "1" and "0.001" give 3 decimals to both
    // bounds and the default.
    int d = SHOWN_DECIMALS;
    for (const auto& t : items)
        d = std::max(d, std::min(MAX_DECIMALS, written_decimals(t)));
    return d;
}

// A whole-number box's value: truncated and clamped into what an int holds.
double whole(double v) {
    // NaN fails v > 0 and therefore lands on the lower limit together with minus infinity.
    if (!std::isfinite(v)) return v > 0 ? CATALOGUE_INT_MAX : -double(CATALOGUE_INT_MAX) - 1;
    return std::clamp(std::trunc(v), -2147483648.0, 2147483647.0);
}

double round_to(double v, int decimals) {
    // Rounding goes through the printed text, so the number kept is the one that its own text
    // gives when read back.
    const auto r = parse_double(format_fixed(v, decimals));
    return r ? *r : v;
}

CatalogueField whole_field(double lo, double hi, double value) {
    CatalogueField f;
    f.kind = CatalogueField::Kind::Whole;
    f.lo = whole(lo);
    // The upper end is raised to the lower one first because std::clamp needs ordered bounds. A
    // range 5 to 3 with default 4 becomes lo = 5, hi = 5, value = 5.
    f.hi = std::max(f.lo, whole(hi));
    f.value = std::clamp(whole(value), f.lo, f.hi);
    return f;
}

CatalogueField decimal_field(double lo, double hi, double value, int decimals,
                             CatalogueField::Kind kind = CatalogueField::Kind::Decimal) {
    CatalogueField f;
    f.kind = kind;
    f.decimals = decimals;
    // The bounds are rounded before the value is clamped, so the value ends between two numbers
    // that the box can show.
    f.lo = round_to(lo, decimals);
    f.hi = std::max(f.lo, round_to(hi, decimals));
    f.value = std::clamp(round_to(value, decimals), f.lo, f.hi);
    return f;
}

}  // namespace

std::string catalogue_path() {
    return config_dir() + "/" + PARAMS_FILE;
}

bool is_catalogue(const std::string& fname) {
    bool found = false;
    try {
        // Blanks and tabs are dropped before the test, so "ALGS = x" and "ALGS=x" both match.
        // found is overwritten by each line, so the answer relies on the walk ending at the first
        // match, which the returned false asks for.
        for_each_line(fname, [&found](std::string_view line) {
            std::string packed;
            for (const char c : line)
                if (c != ' ' && c != '\t') packed += c;
            found = starts_with(packed, ALGS_KEY) && packed.find('=') != std::string::npos;
            return !found;
        });
    } catch (const FileError&) {
        return false;  // what cannot be read is no catalogue
    }
    return found;
}

std::string CatalogueField::text(double v) const {
    // The cast drops a fraction, so 3.7 would show as "3".
    if (kind == Kind::Whole) return std::to_string(static_cast<long long>(v));
    return format_fixed(v, decimals);
}

CatalogueField catalogue_field(const ParamValue& value, int classes) {
    const double c = classes;
    const auto star = [c](const std::string& t) { return trim(t) == CLASS_COUNT ? c : number(t); };
    const std::vector<std::string> items = param_items(value);
    const bool sequence = std::holds_alternative<std::vector<std::string>>(value);

    // Three items that are numbers or "*" are taken as a range here, before choices are
    // considered; a list of three numbers therefore cannot serve as choices.
    const bool range = sequence && items.size() == 3 &&
                       std::all_of(items.begin(), items.end(), [](const std::string& t) {
                           return trim(t) == CLASS_COUNT || is_number_text(t);
                       });
    if (range) {
        // Only plain digits and "*" keep the range whole. A point or a sign in one of the three
        // items makes the field decimal.
        const bool decimal = std::any_of(items.begin(), items.end(), [](const std::string& t) {
            return trim(t) != CLASS_COUNT && !is_digit_text(trim(t));
        });
        double lo = star(items[0]);
        double hi = star(items[1]);
        // Opening the range replaces the lower end too: 3, 0, 5 becomes 0 to 2147483647 with 5 as
        // the default.
        if ((decimal ? hi : std::trunc(hi)) == 0.0) {
            lo = CATALOGUE_INT_MIN;
            hi = CATALOGUE_INT_MAX;
        }
        if (decimal) return decimal_field(lo, hi, star(items[2]), decimals_for(items));
        return whole_field(lo, hi, star(items[2]));
    }

    // A list leaves single empty and skips the three tests below, so a list holding one number is
    // still a choice.
    const std::string single = items.size() == 1 && !sequence ? trim(items[0]) : std::string();
    if (!sequence && single == CLASS_COUNT)
        return whole_field(CATALOGUE_INT_MIN, CATALOGUE_INT_MAX, c);
    if (!sequence && single == WEIGHTS)
        return decimal_field(CATALOGUE_INT_MIN, CATALOGUE_INT_MAX, 1.0, SHOWN_DECIMALS,
                             CatalogueField::Kind::Weights);
    if (!sequence && is_number_text(single)) {
        if (is_digit_text(single))
            return whole_field(CATALOGUE_INT_MIN, CATALOGUE_INT_MAX, number(single));
        return decimal_field(CATALOGUE_INT_MIN, CATALOGUE_INT_MAX, number(single),
                             decimals_for(items));
    }
    // A new field is of kind Choice already, so filling the list is enough.
    CatalogueField f;
    f.choices = items;
    return f;
}

ParamValue catalogue_default(const CatalogueField& field, int classes) {
    switch (field.kind) {
        case CatalogueField::Kind::Whole:
        case CatalogueField::Kind::Decimal:
            return field.text(field.value);
        case CatalogueField::Kind::Weights:
            // A negative class count is raised to 0 and gives an empty list; cast directly to
            // size_t it would become a huge length.
            return std::vector<std::string>(static_cast<std::size_t>(std::max(classes, 0)),
                                            field.text(field.value));
        case CatalogueField::Kind::Choice:
            break;
    }
    return field.choices.empty() ? std::string() : field.choices.front();
}

ParamBlock catalogue_defaults(const std::string& key, const ParamBlock& block, int classes) {
    ParamBlock out;
    // The class count is used twice per entry: once to resolve "*" in the field and once for the
    // number of weights.
    for (const auto& [name, value] : block)
        out.set(name, name == ALG_PRM_KEY_NAME
                          ? ParamValue(key)
                          : catalogue_default(catalogue_field(value, classes), classes));
    return out;
}

}  // namespace zarn
