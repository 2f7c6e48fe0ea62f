#include "gui/zarn_gui_common.h"

#include <exception>

#include "support/tolv_debug_tools.h"

namespace zarn {

void run_guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        print_error("command failed", e.what());
    } catch (...) {
        print_error("command failed with an unknown exception");
    }
}

}  // namespace zarn
