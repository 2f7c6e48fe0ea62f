/*
 * Finds the configuration folder and the user guide from the place of the running executable,
 * testing on each call what exists on disk.
 */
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

std::string config_dir_for(const std::string& dir) {
    const std::string beside = dir + "/config";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    // For dir "/opt/z/bin" the parent is "/opt/z", so this tries "/opt/z/share/zarn". With ec
    // passed, a failed test counts as "no folder" instead of throwing.
    const std::filesystem::path installed =
        std::filesystem::path(dir).parent_path() / "share" / "zarn";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
    return beside;
}

std::string config_dir() {
    const std::string dir = program_dir();
    return dir.empty() ? std::string("config") : config_dir_for(dir);
}

std::string user_guide_for(const std::string& dir, const std::string& source_copy) {
    const std::filesystem::path installed =
        std::filesystem::path(dir).parent_path() / "share" / "doc" / "zarn" / "USER_GUIDE.md";
    std::error_code ec;
    // Without the test for an empty dir, the relative path "share/doc/zarn/USER_GUIDE.md" would be
    // looked up in the working folder.
    if (!dir.empty() && std::filesystem::is_regular_file(installed, ec)) return installed.string();
    return source_copy;
}

std::string user_guide_path() {
    return user_guide_for(program_dir(), ZARN_SOURCE_DIR "/docs/USER_GUIDE.md");
}

}  // namespace zarn
