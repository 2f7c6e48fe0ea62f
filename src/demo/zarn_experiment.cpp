/*
 * Runs an experiment with its decision surfaces under the job's run control, and words its
 * progress from the task count, with cancellation and failures recorded in the job instead of
 * thrown.
 */
#include "demo/zarn_experiment.h"

#include <algorithm>
#include <exception>

namespace zarn {

void execute_experiment(ExperimentJob& job) {
    RunControlScope scope(&job.control);
    try {
        job.result = run_experiment(job.setup);
        job.drawing = true;
        for (PicturedStep& p : job.result.pictured) {
            // Both lists grow together for each pictured step, even a failed one, so the same
            // index fits all three lists.
            job.surfaces.emplace_back();
            job.surface_failures.push_back(p.failure);
            if (!p.failure.empty()) continue;
            try {
                job.surfaces.back() = Model::predict_decision_surface(p.trained, job.grid);
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception& e) {
                job.surface_failures.back() = e.what();
            }
        }
    } catch (const Cancelled&) {
        job.cancelled = true;
    } catch (const std::exception& e) {
        // A cancel request can also end the run through another exception.
        job.cancelled = job.control.cancel_requested();
        job.failure = e.what();
    }
}

std::string experiment_stage(const ExperimentJob& job) {
    if (job.drawing) return "decision surfaces";
    const std::size_t steps = job.setup.values.size();
    const std::size_t tasks = experiment_tasks(job.setup);
    const std::size_t pictures = std::min(job.setup.pictures, steps);
    // With 5 steps, 23 tasks and 3 pictures, each step has 4 tasks; 9 done means step 3, and from
    // 20 on the pictures.
    const std::size_t per_step = steps > 0 ? (tasks - pictures) / steps : 1;
    const std::size_t done = job.control.progress().first;
    if (done >= tasks - pictures) return "pictures";
    return "step " + std::to_string(done / std::max<std::size_t>(per_step, 1) + 1) + " of " +
           std::to_string(steps);
}

}  // namespace zarn
