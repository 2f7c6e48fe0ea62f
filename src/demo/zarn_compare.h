// Process > Compare All Algorithms: every algorithm of the menu trained on a private copy of
// the Train display's data, evaluated on the Eval display's, timed, with its decision surface;
// neither the algorithm in use nor the displays change.
#pragma once

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "demo/zarn_model.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

struct CompareRow {
    std::string key;
    std::string name;                                               // the menu's label
    double train_error = std::numeric_limits<double>::quiet_NaN();  // percent
    double eval_error = std::numeric_limits<double>::quiet_NaN();   // NaN: no evaluation
    double train_ms = 0.0;
    double predict_ms = 0.0;  // the training points, the Eval points and the surface
    std::string failure;      // empty when every step ran
    DecisionSurface surface;
};

struct CompareJob {
    // One algorithm per row: a private copy with the parameters it would train with.
    std::vector<Alg> algorithms;
    std::vector<std::string> names;
    ZARN_MLToolData train;
    std::optional<ZARN_MLToolData> eval;
    ZARN_MLToolData::Grid grid;
    RunControl control;

    std::atomic<std::size_t> current{0};  // the row in work
    bool cancelled = false;
    std::vector<CompareRow> rows;
};

// Trains and evaluates every algorithm of the job in turn (on any thread); one that fails
// keeps its error text in its row and the others go on.
void execute_compare(CompareJob& job);

// "key\tname\ttraining error\t..." with a header line: the table as tab-separated text.
std::string compare_table_text(const std::vector<CompareRow>& rows);

}  // namespace zarn
