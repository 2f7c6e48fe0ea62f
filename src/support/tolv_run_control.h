// Cancelling and following a long computation from another thread, without any GUI: the
// thread that runs the work installs a RunControl; the work asks cancellation_point() at its
// safe points (between epochs, trees, iterations, blocks) and tells report_progress() how far
// it is. The other thread requests the cancel and reads the progress.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

namespace zarn {

// Thrown at a cancellation point once the run was asked to stop.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// How far the current step is, as far as the work knows it: done units of total, where total
// is either the end (trees to grow) or only a bound (epochs a solver may take before it
// converges), and the unit's name and a short note ("loss 0.231") for a person to read.
struct Progress {
    static constexpr std::size_t NOTE_SIZE = 40;

    std::size_t done = 0;
    std::size_t total = 0;  // 0: the work cannot tell
    bool at_most = false;   // total bounds the step, which may end sooner
    std::string_view unit;  // "epoch", "tree": a literal that outlives the run; empty: none
    std::array<char, NOTE_SIZE> note_text{};

    // The note, cut to NOTE_SIZE - 1 characters.
    void set_note(std::string_view note) noexcept;
    std::string_view note() const noexcept { return note_text.data(); }

    // A step of known length, and a step that ends at the latest after `most` units.
    static Progress known(std::size_t done, std::size_t total, std::string_view unit) noexcept;
    static Progress bounded(std::size_t done, std::size_t most, std::string_view unit,
                            std::string_view note = {}) noexcept;
};

class RunControl {
  public:
    void request_cancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }
    bool cancel_requested() const noexcept { return cancel_.load(std::memory_order_relaxed); }

    // done of total units of the current step; total 0 means the work cannot tell.
    void set_progress(std::size_t done, std::size_t total) noexcept;
    void set_progress(const Progress& progress) noexcept;
    std::pair<std::size_t, std::size_t> progress() const noexcept;
    // The whole report, read as one (never done of one step with total of another).
    Progress report() const noexcept;

  private:
    std::atomic<bool> cancel_{false};
    mutable std::mutex mutex_;
    Progress progress_;
};

// The control of the run on this thread, or nullptr.
RunControl* current_run_control() noexcept;

// Installs a control for this thread for its lifetime (nullptr: none), restoring the one
// before.
class RunControlScope {
  public:
    explicit RunControlScope(RunControl* control) noexcept;
    ~RunControlScope();
    RunControlScope(const RunControlScope&) = delete;
    RunControlScope& operator=(const RunControlScope&) = delete;

  private:
    RunControl* previous_;
};

// Throws Cancelled when this thread's run was asked to stop; nothing without a control.
void cancellation_point();
// A cancellation point for work spread over helper threads, which have no control of their
// own: they pass the control of the thread that started them.
void cancellation_point(const RunControl* control);

// Tells this thread's control (if any) how far the current step is.
void report_progress(std::size_t done, std::size_t total) noexcept;
void report_progress(const Progress& progress) noexcept;

}  // namespace zarn
