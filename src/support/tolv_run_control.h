// Cancelling and following a long computation from another thread, without any GUI: the
// thread that runs the work installs a RunControl; the work asks cancellation_point() at its
// safe points (between epochs, trees, iterations, blocks) and tells report_progress() how far
// it is. The other thread requests the cancel and reads the progress.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace zarn {

// Thrown at a cancellation point once the run was asked to stop.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

class RunControl {
  public:
    void request_cancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }
    bool cancel_requested() const noexcept { return cancel_.load(std::memory_order_relaxed); }

    // done of total units of the current step; total 0 means the work cannot tell.
    void set_progress(std::size_t done, std::size_t total) noexcept;
    std::pair<std::size_t, std::size_t> progress() const noexcept;

  private:
    std::atomic<bool> cancel_{false};
    // One word, so that a reader never sees done of one step with total of another.
    std::atomic<std::uint64_t> progress_{0};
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

}  // namespace zarn
