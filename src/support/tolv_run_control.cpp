/*
 * Lets a computation be followed and cancelled without handing a control through its calls: a
 * thread-local pointer names the control, and the free functions look it up. RunControlScope sets
 * the pointer and puts the former one back, so nested scopes must end in reverse order. Progress
 * goes in and out as a whole copy under the mutex, while a cancel takes effect only when the work
 * reaches cancellation_point, which throws.
 */
#include "support/tolv_run_control.h"

#include <algorithm>
#include <cstdint>

namespace zarn {

namespace {

// Not owned: a control must outlive the scope that installed it.
thread_local RunControl* current = nullptr;

}  // namespace

void Progress::set_note(std::string_view note) noexcept {
    // One place is kept for the ending zero that note() stops at, so 50 characters are cut to 39.
    const std::size_t n = std::min(note.size(), NOTE_SIZE - 1);
    std::copy_n(note.data(), n, note_text.data());
    note_text[n] = '\0';
}

Progress Progress::known(std::size_t done, std::size_t total, std::string_view unit) noexcept {
    Progress p;
    p.done = done;
    p.total = total;
    p.unit = unit;
    return p;
}

Progress Progress::bounded(std::size_t done, std::size_t most, std::string_view unit,
                           std::string_view note) noexcept {
    Progress p = known(done, most, unit);
    p.at_most = true;
    p.set_note(note);
    return p;
}

void RunControl::set_progress(std::size_t done, std::size_t total) noexcept {
    set_progress(Progress::known(done, total, {}));
}

void RunControl::set_progress(const Progress& progress) noexcept {
    const std::lock_guard lock(mutex_);
    progress_ = progress;
    // With a known total, 12 of 10 is stored as 10 of 10; a total of 0 leaves done alone.
    if (progress_.total) progress_.done = std::min(progress_.done, progress_.total);
}

std::pair<std::size_t, std::size_t> RunControl::progress() const noexcept {
    const Progress p = report();
    return {p.done, p.total};
}

Progress RunControl::report() const noexcept {
    const std::lock_guard lock(mutex_);
    return progress_;
}

RunControl* current_run_control() noexcept {
    return current;
}

RunControlScope::RunControlScope(RunControl* control) noexcept : previous_(current) {
    current = control;
}

RunControlScope::~RunControlScope() {
    current = previous_;
}

void cancellation_point() {
    cancellation_point(current);
}

void cancellation_point(const RunControl* control) {
    if (control && control->cancel_requested()) throw Cancelled();
}

void report_progress(std::size_t done, std::size_t total) noexcept {
    if (current) current->set_progress(done, total);
}

void report_progress(const Progress& progress) noexcept {
    if (current) current->set_progress(progress);
}

}  // namespace zarn
