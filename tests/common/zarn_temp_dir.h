// A scratch folder for one test: made fresh under the system's temporary folder (or a
// given one) and removed with everything in it when the object goes, so also when the
// test fails or throws. Qt-free, for every test program.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zarn::test {

class TempDir {
  public:
    // The folder is named prefix_XXXXXX with a unique suffix (mkdtemp), so that test
    // programs running side by side never share one.
    explicit TempDir(std::string_view prefix = "zarn",
                     const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / (std::string(prefix) + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder under " + base.string());
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken away the write permission to provoke a failure.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of name inside the folder; nothing is made.
    std::string path(std::string_view name) const { return (path_ / name).string(); }
    // Writes content (bytes as given) to name inside the folder and gives its path.
    std::string file(std::string_view name, std::string_view content) const {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace zarn::test
