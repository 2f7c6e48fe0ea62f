// Helpers shared by the widgets and the controller.
#pragma once

#include <functional>

namespace zarn {

// Runs a command so that no exception leaves a Qt slot: a failure is printed as an error line.
void run_guarded(const std::function<void()>& command);

}  // namespace zarn
