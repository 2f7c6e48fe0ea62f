// Running a training under a RunControl as the window's worker does, and cancelling it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "support/tolv_run_control.h"

namespace zarn::cancel_test {

// Runs work on this thread under a control while another thread watches the progress and asks
// for the cancel once one unit of `total` is done. Expects Cancelled; gives the units done by
// then.
inline std::size_t expect_cancelled_after_progress(const std::function<void()>& work,
                                                   std::size_t total) {
    RunControl control;
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        while (!finished.load()) {
            const auto [done, all] = control.progress();
            if (done >= 1 && all == total) {
                control.request_cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    bool cancelled = false;
    {
        const RunControlScope scope(&control);
        try {
            work();
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (...) {
            finished = true;
            watcher.join();
            throw;
        }
    }
    finished = true;
    watcher.join();
    EXPECT_TRUE(cancelled) << "the work ended without being cancelled";
    return control.progress().first;
}

// A cancel asked for before the work starts ends it at its first cancellation point.
inline void expect_cancelled_before_start(const std::function<void()>& work) {
    RunControl control;
    control.request_cancel();
    const RunControlScope scope(&control);
    EXPECT_THROW(work(), Cancelled);
}

}  // namespace zarn::cancel_test
