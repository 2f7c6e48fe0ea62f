/*
 * Gathers snapshots of a model while it trains and later predicts the same data with each of them.
 * Training code finds its recorder through a pointer that a scope object sets for the current
 * thread, then calls begin, wants and record. Afterwards finish adds the end state and take hands
 * the history over, leaving the recorder blank. Steps stay strictly ascending from the spacing
 * list through to the stored snapshots, because lookup and replacement both rely on that order.
 */
#include "toolkit/tolv_training_replay.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_alg_library.h"

namespace zarn {

namespace {

// One pointer per thread: a recorder set on the training thread is not seen by worker threads it
// starts.
thread_local TrainingRecorder* current = nullptr;

}  // namespace

// The total stays 0 until finish sets it, so names read properly only after that: step 5 with last
// 40 gives "5 of 40" after the unit.
std::string TrainingHistory::step_name(std::size_t i) const {
    if (i >= snapshots.size())
        throw std::out_of_range(error_text("no such snapshot", std::to_string(i)));
    return unit + " " + std::to_string(snapshots[i].step) + " of " + std::to_string(last);
}

std::vector<std::size_t> spaced_steps(SnapshotSpacing spacing, std::size_t bound) {
    std::vector<std::size_t> steps;
    switch (spacing) {
        case SnapshotSpacing::Every:
            for (std::size_t s = 1; s <= bound; ++s)
                steps.push_back(s);
            break;
        case SnapshotSpacing::Fibonacci:
            // Starting from 1 and 2 avoids a double 1: the pair goes (1, 2), (2, 3), (3, 5), so a
            // bound of 6 gives 1, 2, 3, 5.
            for (std::size_t a = 1, b = 2; a <= bound; b += a, a = b - a)
                steps.push_back(a);
            break;
        case SnapshotSpacing::Logarithmic: {
            // sqrt 2 apart, or wider when a bound that large would give too many steps.
            const double most = static_cast<double>(MAX_LOGARITHMIC_SNAPSHOTS - 2);
            // With the wider ratio, the power number most lands on bound itself.
            const double ratio =
                std::max(std::sqrt(2.0), std::pow(static_cast<double>(bound), 1.0 / most));
            for (double k = 0.0;; ++k) {
                const double value = std::round(std::pow(ratio, k));
                if (value > static_cast<double>(bound)) break;
                const auto step = static_cast<std::size_t>(value);
                // Small powers can round alike: 1, 1.41, 2, 2.83, 4 become 1, 1, 2, 3, 4, and the
                // second 1 is dropped.
                if (steps.empty() || steps.back() != step) steps.push_back(step);
            }
            break;
        }
    }
    return steps;
}

// Calling this again replaces the history, so snapshots not yet taken are lost.
void TrainingRecorder::begin(std::string unit, std::string measure_name, SnapshotSpacing spacing,
                             std::size_t bound) {
    started_ = true;
    spacing_ = spacing;
    // Every step needs no list, whatever the bound.
    wanted_ = spacing == SnapshotSpacing::Every ? std::vector<std::size_t>{}
                                                : spaced_steps(spacing, bound);
    history_ = TrainingHistory{std::move(unit), std::move(measure_name), 0, {}, spacing};
}

// The binary search needs wanted_ sorted, which spaced_steps ensures.
bool TrainingRecorder::wants(std::size_t step) const noexcept {
    if (!started_ || step == 0) return false;
    if (spacing_ == SnapshotSpacing::Every) return true;
    return std::binary_search(wanted_.begin(), wanted_.end(), step);
}

// Recording the last step again replaces its snapshot; an earlier step throws.
void TrainingRecorder::record(TrainingSnapshot snapshot) {
    auto& snapshots = history_.snapshots;
    if (!snapshots.empty() && snapshots.back().step >= snapshot.step) {
        if (snapshots.back().step != snapshot.step)
            throw std::logic_error(error_text(
                "snapshots out of step order",
                std::to_string(snapshot.step) + " after " + std::to_string(snapshots.back().step)));
        snapshots.back() = std::move(snapshot);
        return;
    }
    snapshots.push_back(std::move(snapshot));
}

// Snapshots past the final step are dropped first, so record cannot throw for order: 1, 2, 4, 8
// finished at 5 becomes 1, 2, 4, 5.
void TrainingRecorder::finish(TrainingSnapshot final_snapshot) {
    auto& snapshots = history_.snapshots;
    while (!snapshots.empty() && snapshots.back().step > final_snapshot.step)
        snapshots.pop_back();
    history_.last = final_snapshot.step;
    record(std::move(final_snapshot));
}

// The spacing and started state remain, so recording can go on without a new begin.
void TrainingRecorder::discard() noexcept {
    history_.snapshots.clear();
    history_.last = 0;
}

TrainingHistory TrainingRecorder::take() {
    TrainingHistory out = std::move(history_);
    history_ = TrainingHistory{};
    // Until the next begin, wants answers false.
    started_ = false;
    wanted_.clear();
    return out;
}

bool predicts_snapshots_together(const AlgBase& alg) {
    return dynamic_cast<const SnapshotPredictor*>(&alg) != nullptr;
}

std::vector<PredictResult> predict_snapshots(AlgBase& alg, const MLToolData& data,
                                             const std::vector<const ModelRecord*>& models,
                                             int threads) {
    const auto rows = static_cast<std::size_t>(data.data.rows());
    // One missing result or wrong label count fails the whole call.
    const auto check = [&](const std::optional<PredictResult>& result) {
        if (!result || result->labels.size() != rows)
            throw std::runtime_error(error_text("a snapshot could not predict the data",
                                                std::to_string(rows) + " rows"));
    };
    std::vector<PredictResult> out;
    if (auto* together = dynamic_cast<SnapshotPredictor*>(&alg)) {
        cancellation_point();
        out = together->predict_snapshots(data, models);
        if (out.size() != models.size())
            throw std::runtime_error(error_text("the snapshots predicted are not the snapshots"));
        for (const PredictResult& result : out)
            check(result);
        return out;
    }
    const auto count = static_cast<int>(models.size());
    out.resize(models.size());
    // Calls on one instance never overlap: the other threads predict on copies of their own,
    // under the run control of this one, so that a cancel reaches every one.
    RunControl* control = current_run_control();
    std::vector<std::unique_ptr<AlgBase>> copies;
    // The caller's instance serves slot 0, so 4 threads and 3 models need 2 copies.
    for (int t = 1; t < std::min(threads, count); ++t)
        copies.push_back(alg.clone());
    libalg::on_threads(count, static_cast<int>(copies.size()) + 1, [&](int i, int slot) {
        const RunControlScope scope(control);
        cancellation_point();
        const auto m = static_cast<std::size_t>(i);
        AlgBase& on = slot == 0 ? alg : *copies[static_cast<std::size_t>(slot - 1)];
        auto result = on.predict(data, models[m]);
        check(result);
        // Each call writes only its own element of the presized vector, so no lock is needed and
        // the order follows models.
        out[m] = std::move(*result);
    });
    return out;
}

TrainingRecorder* current_training_recorder() noexcept {
    return current;
}

TrainingRecorderScope::TrainingRecorderScope(TrainingRecorder* recorder) noexcept
    : previous_(current) {
    current = recorder;
}

TrainingRecorderScope::~TrainingRecorderScope() {
    // Restoring the previous pointer lets scopes nest, provided they end in reverse order on the
    // same thread.
    current = previous_;
}

}  // namespace zarn
