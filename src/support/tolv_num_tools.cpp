#include "support/tolv_num_tools.h"

#include <cstddef>

namespace zarn {

std::vector<double> linspace(double first, double last, int count) {
    std::vector<double> out;
    if (count <= 0) return out;
    if (count == 1) return {first};
    out.reserve(static_cast<std::size_t>(count));
    const double step = (last - first) / (count - 1);
    for (int i = 0; i < count - 1; ++i)
        out.push_back(first + step * i);
    // The last value exactly, whatever the rounding of the steps.
    out.push_back(last);
    return out;
}

}  // namespace zarn
