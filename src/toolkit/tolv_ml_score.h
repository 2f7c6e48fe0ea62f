// Pieces of the scoring report that other reports reuse.
#pragma once

#include <string>

namespace zarn {

// The error-rate line of the scoring report without its line end: "error rate" right-aligned
// in 12 columns, a blank, the rate in 10 columns with two decimals and "%".
std::string error_rate_line(double rate);

}  // namespace zarn
