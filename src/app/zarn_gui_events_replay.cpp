// The training replay: after a Train with View > Training Replay on, a timeline under the
// Train display moves its surface, Show Model, Mark Errors and the read-out through the
// snapshots of the training; the last one is the final model.
#include "app/zarn_gui_events.h"
#include "demo/zarn_model.h"

namespace zarn {

void EventHandler::show_replay(const RunJob& job, const std::string& name) {
    if (!ui->menu_bar->views().training_replay) return;
    const auto kept = results.find(TRAIN);
    if (job.replay.empty() || kept == results.end()) {
        // Said once for each algorithm, not after every training.
        if (!job.want_replay && replay_told.insert(name).second)
            ui->notify(ui->notice->text() +
                       QString::fromStdString("; " + name + " has no training replay"));
        return;
    }
    replay_shots = job.replay;
    replay_final = kept->second;
    const TrainingHistory& recorded = job.history;
    ReplayView view;
    view.algorithm = QString::fromStdString(name);
    view.unit = QString::fromStdString(recorded.unit);
    view.measure_name = QString::fromStdString(recorded.measure_name);
    // Steps spaced geometrically (epochs sqrt 2 apart, trees 1, 2, 3, 5, 8, ...: what changes
    // most at the start) read best on a logarithmic axis.
    view.logarithmic = recorded.spacing != SnapshotSpacing::Every;
    for (std::size_t i = 0; i < replay_shots.size(); ++i) {
        const TrainingSnapshot& snapshot = recorded.snapshots[i];
        view.steps.push_back(
            {static_cast<double>(snapshot.step), QString::fromStdString(recorded.step_name(i)),
             replay_shots[i].train_error, replay_shots[i].eval_error, snapshot.measure});
    }
    // It opens at the last step, the final model that the display shows already.
    ui->replay->show_replay(view);
}

void EventHandler::replay_step(int step) {
    const auto kept = results.find(TRAIN);
    if (replay_shots.empty() || !replay_final || kept == results.end() || step < 0 ||
        step >= static_cast<int>(replay_shots.size()))
        return;
    const ReplayShot& shot = replay_shots[static_cast<std::size_t>(step)];
    DisplayResult& shown = kept->second;
    shown.model = shot.model;
    shown.predicted = shot.labels;
    shown.regions = shot.surface;
    shown.description = shot.description;
    // The confidence grid is the final model's: only the last step has it.
    const bool last = step + 1 == static_cast<int>(replay_shots.size());
    shown.confidence = last ? replay_final->confidence : std::nullopt;
    shown.confidence_unusable = last && replay_final->confidence_unusable;
    render(TRAIN);
}

void EventHandler::leave_replay(bool keep_timeline) {
    if (replay_shots.empty() && ui->replay->isHidden()) return;
    if (!keep_timeline) ui->replay->leave();
    const auto kept = results.find(TRAIN);
    const bool back = replay_final && kept != results.end();
    if (back) kept->second = std::move(*replay_final);
    replay_shots.clear();
    replay_final.reset();
    if (back && !keep_timeline) render(TRAIN);
}

}  // namespace zarn
