#include "support/tolv_config_dir.h"

#include <filesystem>
#include <system_error>

namespace zarn {

std::string program_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

std::string config_dir() {
    const std::string dir = program_dir();
    return dir.empty() ? std::string("config") : dir + "/config";
}

}  // namespace zarn
