#include "support/tolv_run_control.h"

#include <algorithm>
#include <cstdint>

namespace zarn {

namespace {

thread_local RunControl* current = nullptr;

constexpr std::uint64_t HALF = 32;
constexpr std::uint64_t LOW = (std::uint64_t{1} << HALF) - 1;

}  // namespace

void RunControl::set_progress(std::size_t done, std::size_t total) noexcept {
    const std::uint64_t t = std::min<std::uint64_t>(total, LOW);
    const std::uint64_t d = std::min<std::uint64_t>(done, t ? t : LOW);
    progress_.store((d << HALF) | t, std::memory_order_relaxed);
}

std::pair<std::size_t, std::size_t> RunControl::progress() const noexcept {
    const std::uint64_t v = progress_.load(std::memory_order_relaxed);
    return {static_cast<std::size_t>(v >> HALF), static_cast<std::size_t>(v & LOW)};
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

}  // namespace zarn
