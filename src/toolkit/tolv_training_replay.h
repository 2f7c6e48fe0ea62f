// Recording a training as it goes, for a replay: the models an algorithm held after some of
// its steps (epochs, iterations, trees), each with its loss or inertia where there is one.
//
// The thread that trains installs a TrainingRecorder for the training's lifetime
// (TrainingRecorderScope, like RunControlScope). An algorithm that records asks
// current_training_recorder(); when there is one, it says once what a step is (begin), then
// asks wants(step) before it builds a snapshot's model, so that recording costs nothing when
// it is off and little when a step is not wanted. Without a recorder the training computes
// exactly what it computes without this file.
//
// The snapshots are the training itself: the model after step s is what a training stopped
// after s steps would give (MLP: max_iter = s with the same random_state; RNF: the forest's
// first s trees; KMEANS: the centres after iteration s of the attempt that is kept), and the
// last snapshot is the final model.
//
// A TrainingHistory is plain data: it may go from the worker to another thread, and each
// snapshot's model predicts through any clone of the algorithm (predict(data, &model)). A
// training that throws (a cancel) leaves what it recorded so far in the recorder: drop it.
//
// Custom algorithms (tolv_plugin.h) record through the same functions: the custom algorithm
// file calls the program's current_training_recorder() (the programs export the toolkit's
// symbols) and answers records_training() with true.
//
// Changes of this interface (say them here; add, never rename):
//   - first version;
//   - TrainingHistory::spacing (how the algorithm chose its steps);
//   - SnapshotPredictor and predict_snapshots (the snapshots predicted together).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

// One snapshot of a training as it went: the model after `step` units of it.
struct TrainingSnapshot {
    std::size_t step = 0;           // epochs, iterations or trees done (1-based)
    ModelRecord model;              // predictable by a clone of the algorithm that recorded it
    std::optional<double> measure;  // loss (MLP) or inertia (KMEANS); none for RNF
};

// Which steps an algorithm records, besides the last one, which it always records.
enum class SnapshotSpacing {
    Every,        // every step (k-means iterations)
    Logarithmic,  // 1, 2, 3, 4, 6, 8, 11, 16, ... (sqrt 2 apart, rounded; MLP epochs), at
                  // most MAX_LOGARITHMIC_SNAPSHOTS of them below the bound
    Fibonacci,    // 1, 2, 3, 5, 8, 13, ... (trees)
};

struct TrainingHistory {
    std::string unit;                         // "epoch", "iteration", "trees"
    std::string measure_name;                 // "loss", "inertia", or empty
    std::size_t last = 0;                     // the final step (e.g. 200 epochs run, 9 iterations)
    std::vector<TrainingSnapshot> snapshots;  // in step order; the last one is the final model
    // How the steps were chosen: a chart of Logarithmic steps reads best on a log axis.
    SnapshotSpacing spacing = SnapshotSpacing::Every;

    bool empty() const { return snapshots.empty(); }
    // "epoch 34 of 200", "iteration 5 of 9", "trees 8 of 100" for snapshot i (i < size).
    std::string step_name(std::size_t i) const;
};

// The most snapshots the logarithmic spacing takes, the last step included.
inline constexpr std::size_t MAX_LOGARITHMIC_SNAPSHOTS = 60;

// The steps of a spacing up to bound (inclusive), in order; the last step is not added.
// For Logarithmic the ratio widens beyond sqrt 2 when that would give more than
// MAX_LOGARITHMIC_SNAPSHOTS - 1 steps up to bound.
std::vector<std::size_t> spaced_steps(SnapshotSpacing spacing, std::size_t bound);

class TrainingRecorder {
  public:
    TrainingRecorder() = default;
    TrainingRecorder(const TrainingRecorder&) = delete;
    TrainingRecorder& operator=(const TrainingRecorder&) = delete;

    // Said by the algorithm before its first step: the unit's name ("epoch"), the measure's
    // name ("loss", or empty), the spacing and the most steps the training may take (its
    // max_iter or tree count; the training may end sooner). Starts the history afresh.
    void begin(std::string unit, std::string measure_name, SnapshotSpacing spacing,
               std::size_t bound);
    // True when begin was said and the spacing takes this step.
    bool wants(std::size_t step) const noexcept;
    // Adds a snapshot; steps come in ascending order. One of a step already recorded replaces
    // it.
    void record(TrainingSnapshot snapshot);
    // The final model at the final step: recorded (replacing one of the same step) as the
    // last snapshot, and its step becomes the history's last. Snapshots past it are dropped.
    void finish(TrainingSnapshot final_snapshot);
    // Drops the snapshots (an attempt that is not kept), keeping what begin said.
    void discard() noexcept;

    // True once begin was said (an algorithm that does not record never says it).
    bool started() const noexcept { return started_; }
    // The history so far, moved out; the recorder is empty afterwards.
    TrainingHistory take();
    const TrainingHistory& history() const noexcept { return history_; }

  private:
    bool started_ = false;
    std::vector<std::size_t> wanted_;  // ascending
    SnapshotSpacing spacing_ = SnapshotSpacing::Every;
    TrainingHistory history_;
};

// An algorithm whose snapshots share work when they predict together (the forest after t
// trees is the first t trees of the one after more, so each tree is walked once for all of
// them) derives from this besides AlgBase. It is optional: predict_snapshots asks for it with
// a cast, so AlgBase and the custom algorithm interface stay as they are.
class SnapshotPredictor {
  public:
    // For each model, bit for bit what predict(data, model) gives, and it throws where predict
    // would.
    virtual std::vector<PredictResult> predict_snapshots(
        const MLToolData& data, const std::vector<const ModelRecord*>& models) = 0;

  protected:
    SnapshotPredictor() = default;
    SnapshotPredictor(const SnapshotPredictor&) = default;
    SnapshotPredictor& operator=(const SnapshotPredictor&) = default;
    ~SnapshotPredictor() = default;
};

// True when alg predicts its snapshots together (a SnapshotPredictor).
bool predicts_snapshots_together(const AlgBase& alg);

// What alg.predict(data, models[i]) gives for every i (nullptr: alg's own model): together
// where alg is a SnapshotPredictor, otherwise model by model on up to `threads` threads (alg
// itself on this one, a copy of it on each other, all under this thread's run control, a
// cancellation point before each model). Throws std::runtime_error when a model predicts
// nothing or not one label per row.
std::vector<PredictResult> predict_snapshots(AlgBase& alg, const MLToolData& data,
                                             const std::vector<const ModelRecord*>& models,
                                             int threads = 2);

// The recorder of the training on this thread, or nullptr.
TrainingRecorder* current_training_recorder() noexcept;

// Installs a recorder for this thread for its lifetime (nullptr: none), restoring the one
// before.
class TrainingRecorderScope {
  public:
    explicit TrainingRecorderScope(TrainingRecorder* recorder) noexcept;
    ~TrainingRecorderScope();
    TrainingRecorderScope(const TrainingRecorderScope&) = delete;
    TrainingRecorderScope& operator=(const TrainingRecorderScope&) = delete;

  private:
    TrainingRecorder* previous_;
};

}  // namespace zarn
