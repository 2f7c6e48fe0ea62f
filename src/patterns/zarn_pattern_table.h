// The demonstration patterns, one row each: what the Demo menu, the pattern dialogs, the
// controller and the generators know about a pattern. A further Gaussian-family pattern is
// one more row (and its defaults); every layer picks it up from here. It needs no named
// one-line delegations: the Demo menu, the dialogs, the controller and the generators reach
// every row through pattern_show, plot_pattern, pattern_form and set_pattern; the named
// operations (two_gauss_show, plot_two_gaus, Second::two_gaussian, set_two_gaussian, ...)
// exist only for the first eight rows, because the design names them.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "patterns/zarn_constants_datagen.h"

namespace zarn {

// In menu order; the table below lists them in this order.
enum class PatternId {
    TwoGaussian,
    FourGaussian,
    OverlapGaussian,
    TwoEllipses,
    FourEllipses,
    RotatedEllipse,
    Toroidal,
    YinYang
};

// The kind decides the generator, the dialog's form and how the form is read back:
// Gaussian: a point count, then a mean and a covariance per class;
// Toroid: the counts and radii, then one mean and one covariance (the inner cluster);
// YinYang: two counts.
enum class PatternKind { Gaussian, Toroid, YinYang };

struct PatternInfo {
    PatternId id;
    std::string_view key;           // a name for files and tests: "two_gaussian"
    std::string_view title;         // the Demo menu entry
    std::string_view dialog_title;  // the dialog's title, before " (Train)" or " (Eval)"
    PatternKind kind;
    // Written into "Class0", "Class1", ...: at most as many as DEFAULT_CLASSES names. The
    // pattern form has a mean and a covariance box for each.
    std::size_t classes;
    // The dialog's presets and the generator's fallbacks, one per class for the Gaussian
    // kind; the inner cluster's for the toroid; none for the yin-yang.
    std::span<const DefaultMean> means;
    std::span<const DefaultCov> covs;
};

// Titles are shown word for word as users know them ("Over Gaussian" included).
// clang-format off
inline constexpr std::array<PatternInfo, 8> PATTERNS{{
//   id                          key                     menu title              dialog title
//   kind                   classes                     defaults (means, covariances)
    {PatternId::TwoGaussian,     "two_gaussian",         "Two Gaussian",         "Two Gaussian",
     PatternKind::Gaussian, 2,                          DEFAULT_TWOGAUSSIAN_MEAN,
                                                        DEFAULT_TWOGAUSSIAN_COV},
    {PatternId::FourGaussian,    "four_gaussian",        "Four Gaussian",        "Four Gaussian",
     PatternKind::Gaussian, 4,                          DEFAULT_FOURGAUSSIAN_MEAN,
                                                        DEFAULT_FOURGAUSSIAN_COV},
    {PatternId::OverlapGaussian, "overlapping_gaussian", "Overlapping Gaussian", "Over Gaussian",
     PatternKind::Gaussian, 2,                          DEFAULT_OVERLAPGAUSSIAN_MEAN,
                                                        DEFAULT_OVERLAPGAUSSIAN_COV},
    {PatternId::TwoEllipses,     "two_ellipses",         "Two Ellipses",         "Two Ellipses",
     PatternKind::Gaussian, 2,                          DEFAULT_TWOELLIPSE_MEAN,
                                                        DEFAULT_TWOELLIPSE_COV},
    {PatternId::FourEllipses,    "four_ellipses",        "Four Ellipses",        "Four Ellipses",
     PatternKind::Gaussian, 4,                          DEFAULT_FOURELLIPSE_MEAN,
                                                        DEFAULT_FOURELLIPSE_COV},
    {PatternId::RotatedEllipse,  "rotated_ellipses",     "Rotated Ellipses",     "Rotated Ellipses",
     PatternKind::Gaussian, 2,                          DEFAULT_ROTATEDELLIPSE_MEAN,
                                                        DEFAULT_ROTATEDELLIPSE_COV},
    {PatternId::Toroidal,        "toroidal",             "Toroidal",             "Toroidal",
     PatternKind::Toroid,   DEFAULT_TOROID_NUM_CLASSES, std::span(&DEFAULT_TOROID_INNER_MEAN, 1),
                                                        std::span(&DEFAULT_TOROID_INNER_COV, 1)},
    {PatternId::YinYang,         "yin_yang",             "Yin-Yang",             "Yin-Yang",
     PatternKind::YinYang,  2,                          {}, {}},
}};
// clang-format on

// The limits every row keeps, so that a row beyond them is a build error instead of a read
// past the end of DEFAULT_CLASSES, the defaults or the form's entries at run time.
template <std::size_t N>
constexpr bool classes_named(const std::array<PatternInfo, N>& rows) {
    for (const PatternInfo& row : rows)
        if (row.classes > DEFAULT_CLASSES.size()) return false;
    return true;
}

template <std::size_t N>
constexpr bool defaults_for_each_class(const std::array<PatternInfo, N>& rows) {
    for (const PatternInfo& row : rows)
        if (row.kind == PatternKind::Gaussian &&
            (row.means.size() != row.classes || row.covs.size() != row.classes))
            return false;
    return true;
}

// Checks a table of rows when it is compiled: PATTERNS below, and the tables of the build's
// own test of these limits.
template <const auto& Rows>
struct PatternLimits {
    static_assert(classes_named(Rows),
                  "a pattern row has more classes than DEFAULT_CLASSES has names: add names "
                  "there first");
    static_assert(defaults_for_each_class(Rows),
                  "a Gaussian pattern row needs one default mean and covariance per class");
    static constexpr bool checked = true;
};
static_assert(PatternLimits<PATTERNS>::checked);

constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < PATTERNS.size(); ++i)
        if (static_cast<std::size_t>(PATTERNS[i].id) != i) return false;
    return true;
}
static_assert(rows_in_id_order(), "PATTERNS must list the patterns in PatternId order");

constexpr const PatternInfo& pattern_info(PatternId id) {
    return PATTERNS[static_cast<std::size_t>(id)];
}

}  // namespace zarn
