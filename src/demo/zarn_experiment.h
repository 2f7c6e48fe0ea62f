// Process > Experiment: the toolkit's experiment runner on a private copy of the displays' data,
// and the decision surfaces of its pictured steps over the Train display's axes.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "demo/zarn_model.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_experiment.h"

namespace zarn {

struct ExperimentJob {
    ExperimentSetup setup;
    ZARN_MLToolData::Grid grid;  // over the Train display's axes
    RunControl control;
    bool logarithmic = false;  // the values were spaced in the logarithm

    std::atomic<bool> drawing{false};  // the surfaces are being predicted
    bool cancelled = false;
    std::string failure;  // a setup that could not run
    ExperimentResult result;
    // One per pictured step: its surface, or why there is none.
    std::vector<DecisionSurface> surfaces;
    std::vector<std::string> surface_failures;
};

// Runs the experiment and predicts the pictured steps' surfaces (on any thread).
void execute_experiment(ExperimentJob& job);

// What the status bar says the run is doing: "step 7 of 25", then "pictures".
std::string experiment_stage(const ExperimentJob& job);

}  // namespace zarn
