// One Gaussian row of ROW_CLASSES classes in a table of its own, checked as PATTERNS is.
#include "patterns/zarn_pattern_table.h"

namespace zarn {
namespace {

constexpr std::array<DefaultMean, ROW_CLASSES> MEANS{};
constexpr std::array<DefaultCov, ROW_CLASSES> COVS{};
constexpr std::array<PatternInfo, 1> ROWS{{{PatternId::FourGaussian, "wide", "Wide", "Wide",
                                            PatternKind::Gaussian, ROW_CLASSES, MEANS, COVS}}};
static_assert(PatternLimits<ROWS>::checked);

}  // namespace
}  // namespace zarn
