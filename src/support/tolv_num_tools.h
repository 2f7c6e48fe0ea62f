// Small numeric helpers shared by the plots and the decision-surface grid.
#pragma once

#include <vector>

namespace zarn {

// count evenly spaced values from first to last, both included.
std::vector<double> linspace(double first, double last, int count);

}  // namespace zarn
