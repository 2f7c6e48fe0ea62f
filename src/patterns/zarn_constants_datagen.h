// Fixed class names and default parameters of the demonstration patterns. The pattern
// dialogs preset their entries from these values and the generators fall back on them for
// every value left empty or entered wrongly.
#pragma once

#include <array>
#include <string_view>

namespace zarn {

// A mean (x, y) and a 2 x 2 covariance, row by row.
using DefaultMean = std::array<double, 2>;
using DefaultCov = std::array<std::array<double, 2>, 2>;

// Fixed class names that the patterns write into, in class order.
inline constexpr std::array<std::string_view, 4> DEFAULT_CLASSES{"Class0", "Class1", "Class2",
                                                                 "Class3"};

// Points per class of the Gaussian-family patterns, and of the toroid's inner cluster.
inline constexpr int DEFAULT_NPTS_PER_CLASS = 10000;

inline constexpr std::array<DefaultMean, 2> DEFAULT_TWOGAUSSIAN_MEAN{{{-0.5, 0.5}, {0.5, -0.5}}};
inline constexpr std::array<DefaultCov, 2> DEFAULT_TWOGAUSSIAN_COV{
    {{{{0.025, 0.0}, {0.0, 0.025}}}, {{{0.025, 0.0}, {0.0, 0.025}}}}};

inline constexpr std::array<DefaultMean, 2> DEFAULT_OVERLAPGAUSSIAN_MEAN{
    {{-0.14, 0.14}, {0.14, 0.14}}};
inline constexpr std::array<DefaultCov, 2> DEFAULT_OVERLAPGAUSSIAN_COV{
    {{{{0.025, 0.0}, {0.0, 0.025}}}, {{{0.025, 0.0}, {0.0, 0.025}}}}};

inline constexpr std::array<DefaultMean, 4> DEFAULT_FOURGAUSSIAN_MEAN{
    {{-0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}, {0.5, 0.5}}};
inline constexpr std::array<DefaultCov, 4> DEFAULT_FOURGAUSSIAN_COV{
    {{{{0.025, 0.0}, {0.0, 0.025}}},
     {{{0.025, 0.0}, {0.0, 0.025}}},
     {{{0.025, 0.0}, {0.0, 0.025}}},
     {{{0.025, 0.0}, {0.0, 0.025}}}}};

// Wide in x, narrow in y.
inline constexpr std::array<DefaultMean, 2> DEFAULT_TWOELLIPSE_MEAN{{{-0.5, 0.5}, {0.5, -0.5}}};
inline constexpr std::array<DefaultCov, 2> DEFAULT_TWOELLIPSE_COV{
    {{{{0.0333, 0.0}, {0.0, 0.0043}}}, {{{0.0333, 0.0}, {0.0, 0.0043}}}}};

inline constexpr std::array<DefaultMean, 4> DEFAULT_FOURELLIPSE_MEAN{
    {{-0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}, {0.5, 0.5}}};
inline constexpr std::array<DefaultCov, 4> DEFAULT_FOURELLIPSE_COV{
    {{{{0.0333, 0.0}, {0.0, 0.0043}}},
     {{{0.0333, 0.0}, {0.0, 0.0043}}},
     {{{0.0333, 0.0}, {0.0, 0.0043}}},
     {{{0.0333, 0.0}, {0.0, 0.0043}}}}};

// One wide, one tall.
inline constexpr std::array<DefaultMean, 2> DEFAULT_ROTATEDELLIPSE_MEAN{{{-0.5, 0.5}, {0.5, -0.5}}};
inline constexpr std::array<DefaultCov, 2> DEFAULT_ROTATEDELLIPSE_COV{
    {{{{0.0333, 0.0}, {0.0, 0.0043}}}, {{{0.0043, 0.0}, {0.0, 0.0333}}}}};

// Toroid: a ring (Class0) around an inner cluster (Class1).
inline constexpr int DEFAULT_TOROID_NUM_CLASSES = 2;
inline constexpr int DEFAULT_TOROID_NPTS_RING = 2000;
inline constexpr double DEFAULT_TOROID_OUTER_RADIUS = 0.85;
inline constexpr double DEFAULT_TOROID_INNER_RADIUS = 0.65;
inline constexpr DefaultMean DEFAULT_TOROID_INNER_MEAN{0.0, 0.0};
inline constexpr DefaultCov DEFAULT_TOROID_INNER_COV{{{0.0083, 0.0}, {0.0, 0.0083}}};

// Yin-yang: points of the yin class (Class1) and the yang class (Class0), and the extra
// fraction of the plot centre added to the yin points' offset.
inline constexpr int DEFAULT_YING_NPTS = 2000;
inline constexpr int DEFAULT_YANG_NPTS = 2000;
inline constexpr double DEFAULT_YINGYANG_OVERLAP = 0.1;

}  // namespace zarn
