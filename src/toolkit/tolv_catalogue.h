// The algorithm catalogue, config/zarn_alg_params.txt: the Algorithms menu lists the keys of
// its "ALGS" entry, and each key's block describes the algorithm's parameters by value forms
// that the parameter dialog turns into widgets. The grammar of those forms lives here alone,
// so that the dialog and zarn-ml read a catalogue value the same way:
//
//   min, max, default   a number in a range; "*" stands for the number of classes; a range
//                       whose upper end is 0 is open (0 .. 2147483647)
//   *                   a whole number, the number of classes by default
//   //                  one weight per class, 1.00 each
//   5  or  0.5          a single number, from 0 up
//   anything else       choices (one word or a list), the first one preselected
#pragma once

#include <string>
#include <vector>

#include "support/tolv_param_block.h"

namespace zarn {

inline constexpr const char* ALGS_KEY = "ALGS";
inline constexpr const char* PARAMS_FILE = "zarn_alg_params.txt";

// The bounds of a number without a range of its own (the lower one is 0 on purpose).
inline constexpr int CATALOGUE_INT_MAX = 2147483647;
inline constexpr int CATALOGUE_INT_MIN = 0;

// The catalogue beside the program: config/zarn_alg_params.txt.
std::string catalogue_path();

// True for a file with an "ALGS" entry: the catalogue, whose values are forms, rather than
// a saved parameter file, whose values are plain.
bool is_catalogue(const std::string& fname);

// One catalogue value as the dialog shows it. lo, hi and value are what the widget holds
// after it has bounded and rounded them the way a spin box does: a reversed range shrinks
// to its lower end, the value is clamped into the range, and a decimal number is rounded to
// its decimals.
struct CatalogueField {
    enum class Kind {
        Whole,    // a whole-number box
        Decimal,  // a decimal-number box with `decimals` decimals
        Weights,  // one decimal box per class (lo, hi, value and decimals of each)
        Choice    // a list of choices
    };
    Kind kind = Kind::Choice;
    double lo = 0.0;
    double hi = 0.0;
    double value = 0.0;
    int decimals = 0;
    std::vector<std::string> choices;

    // The text a number box shows for v (the field's decimals; digits only for whole ones).
    std::string text(double v) const;
};

// The field of a catalogue value for a Train display with `classes` classes.
CatalogueField catalogue_field(const ParamValue& value, int classes);

// What the dialog submits when nothing is changed: the box's text, one weight text per
// class, or the first choice (an empty text when there is none).
ParamValue catalogue_default(const CatalogueField& field, int classes);

// What the untouched dialog of the algorithm `key` submits for its catalogue block: the
// "name" entry becomes the key, every other value its catalogue_default.
ParamBlock catalogue_defaults(const std::string& key, const ParamBlock& block, int classes);

}  // namespace zarn
