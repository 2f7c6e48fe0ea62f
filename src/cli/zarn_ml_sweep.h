// zarn-ml sweep: the experiment runner of the toolkit on the command line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn::cli {

extern const char* const SWEEP_HELP;

// Bad usage of the sweep's own options; the caller shows it with the help.
struct SweepUsage {
    std::string message;
};

// Takes the flag --log out of args (the other options all have values): true when it was
// there. Given twice is bad usage.
bool take_log_flag(std::vector<std::string>& args);

// Runs the sweep of the options (--vary, --from, --to, --steps, --folds, --repeats) with the
// selected algorithm and its loaded parameters on data, measured on eval when given (labels
// mapped to data's classes), and prints the table to standard output and the lowest error to
// standard error. Returns the exit status: 1 when no step ran. Throws SweepUsage.
int run_sweep_table(const Alg& alg, const MLToolData& data, const std::optional<MLToolData>& eval,
                    const std::map<std::string, std::string>& opts, bool logarithmic);

}  // namespace zarn::cli
