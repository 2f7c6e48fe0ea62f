// The configuration folder: beside the program in a build, ../share/zarn when installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/tolv_config_dir.h"
#include "zarn_temp_dir.h"

namespace fs = std::filesystem;

// Every row gets its own prefix with bin and share inside, so no row sees what an earlier one
// made. The lookup starts from prefix/bin. An entry counts when it is a directory, and bin/config
// is the answer both when it exists and when neither folder does.
TEST(ConfigDir, BesideTheProgramFirstThenTheInstalledShareFolder) {
    enum class Made { Nothing, Folder, File };
    struct Case {
        const char* what;
        Made beside;     // bin/config
        Made installed;  // share/zarn
        const char* expected;
    };
    const Case cases[] = {
        {"a build", Made::Folder, Made::Nothing, "bin/config"},
        {"a build wins over an installation", Made::Folder, Made::Folder, "bin/config"},
        {"an installation", Made::Nothing, Made::Folder, "share/zarn"},
        {"a file named config is no folder", Made::File, Made::Folder, "share/zarn"},
        {"neither: the folder a build expects", Made::Nothing, Made::Nothing, "bin/config"},
        {"a file named zarn is no folder", Made::Nothing, Made::File, "bin/config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zarn::test::TempDir tmp("zarn_config_dir");
        const fs::path prefix = tmp.path();
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share");
        // Made::Nothing matches neither condition, so the path stays absent and the lookup meets a
        // missing entry.
        const auto make = [](const fs::path& p, Made m) {
            if (m == Made::Folder) fs::create_directories(p);
            if (m == Made::File) std::ofstream(p) << "x";
        };
        make(prefix / "bin" / "config", c.beside);
        make(prefix / "share" / "zarn", c.installed);
        const std::string found = zarn::config_dir_for((prefix / "bin").string());
        // Both sides are normalised as text, so a result spelled bin/../share/zarn equals
        // share/zarn. Nothing has to exist for this, which the row without any folder needs.
        EXPECT_EQ(fs::path(found).lexically_normal(), (prefix / c.expected).lexically_normal());
    }
}

TEST(ConfigDir, UserGuideIsTheInstalledCopyWhenThereIsOne) {
    const zarn::test::TempDir tmp("zarn_user_guide");
    const fs::path prefix = tmp.path();
    fs::create_directories(prefix / "bin");
    const std::string bin = (prefix / "bin").string();
    // Asked before the installed guide exists, so the second argument must come back unchanged.
    // The same call after the file is written must give the installed path instead.
    EXPECT_EQ(zarn::user_guide_for(bin, "/src/docs/USER_GUIDE.md"), "/src/docs/USER_GUIDE.md");
    const fs::path installed = prefix / "share" / "doc" / "zarn" / "USER_GUIDE.md";
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "# guide\n";
    EXPECT_EQ(fs::path(zarn::user_guide_for(bin, "/src/docs/USER_GUIDE.md")).lexically_normal(),
              installed.lexically_normal());
}
