// The regular-file readers and the atomic writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"
#include "zarn_hostile_paths.h"
#include "zarn_temp_dir.h"

namespace fs = std::filesystem;
using namespace zarn;

namespace {

using Seq = std::vector<std::string>;

using zarn::test::TempDir;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a comparison with expected content still fails.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs f with standard output captured.
template <class F>
std::string captured(F&& f) {
    // GoogleTest allows one capture of standard output at a time, so f must not start another one.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Atomic writer

TEST(WriteFileAtomic, CreatesAndReplacesWithoutLeftovers) {
    const TempDir dir;
    const std::string path = (dir.path() / "out.txt").string();
    ASSERT_TRUE(write_file_atomic(path, "first\n"));
    EXPECT_EQ(read_all(path), "first\n");
    // These bits are 0640, unlike the 0644 a new file gets under a umask of 022, so a replacement
    // that merely used the defaults would show.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The length is given because construction from the plain literal would stop at the zero byte
    // and keep just "a".
    const std::string binary("a\0b\r\n", 5);
    ASSERT_TRUE(write_file_atomic(path, binary));
    EXPECT_EQ(read_all(path), binary);
    // The replaced file keeps its permissions.
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Writing through a link replaces the linked file and keeps the link.
    const auto link = dir.path() / "link.txt";
    fs::create_symlink(path, link);
    ASSERT_TRUE(write_file_atomic(link.string(), "via link"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_all(path), "via link");
    // The two entries are out.txt and link.txt; a forgotten temporary file would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(WriteFileAtomic, FailureKeepsTheOldContent) {
    const TempDir dir;
    const std::string path = dir.file("keep.txt", "old content");

    // The target is a directory.
    const auto sub = dir.path() / "sub";
    // The folder is given content, so the checks below can tell an untouched folder from one
    // removed and made again.
    fs::create_directory(sub);
    dir.file("sub/inner.txt", "inner");
    EXPECT_FALSE(write_file_atomic(sub.string(), "new"));
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(read_all((sub / "inner.txt").string()), "inner");

    // The folder does not exist.
    EXPECT_FALSE(write_file_atomic((dir.path() / "nowhere" / "x.txt").string(), "new"));

    // The write itself fails half way (file size limit), also for the superuser.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write call returns an error instead, and that is the path under test.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Just the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
    // one again afterwards. Of the 4096 bytes below at most 4 fit.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked after the limit is restored, since the limit covers the
    // whole process and would also cut a failure report going to a file.
    const bool written = write_file_atomic(path, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_all(path), "old content");

    // The folder is not writable (meaningless for the superuser, who may write anyway).
    if (::geteuid() != 0) {
        // Without write permission on the folder no entry can be created or renamed in it,
        // although keep.txt itself is still writable. The permission is given back at once,
        // because removing the folder's entries needs it too.
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(write_file_atomic(path, "new"));
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_EQ(read_all(path), "old content");
    }

    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    // A directory iterator yields entries in no particular order, so the names are sorted before
    // the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Seq{"keep.txt", "sub"}));
}

// In this form the caller supplies a function that fills a file by name. It receives the name of a
// temporary file, and its return value decides whether that file replaces the target.
TEST(WriteFileAtomic, WriterByNameGetsAPrivateFileThatBecomesTheTarget) {
    const TempDir dir;
    const std::string path = dir.file("book.bin", "old content");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string seen;
    ASSERT_TRUE(write_file_atomic(path, [&](const std::string& temp) {
        seen = temp;
        EXPECT_NE(temp, path);
        // While being written the file is open to its owner alone, although the target is 0640.
        // The target's permissions must be back after the replacement, as checked below.
        EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // Opened afresh by name and truncated, as file writers of libraries do.
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << "new content";
        return true;
    }));
    // Stays empty if the writer was never called, in which case the checks inside it would not
    // have run either.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(read_all(path), "new content");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One entry means the temporary file became the target and was not copied beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A new file gets the usual permissions, not the private ones of the temporary file.
    const std::string fresh = dir.path("fresh.bin");
    ASSERT_TRUE(write_file_atomic(fresh, [](const std::string& temp) {
        return std::ofstream(temp, std::ios::binary | std::ios::trunc).put('x').good();
    }));
    // umask can be read only by setting it, so a value is set and the old one put back at once.
    // With a mask of 022 the expected permissions are 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions()), 0666 & ~mask);
}

TEST(WriteFileAtomic, WriterFailuresLeaveTheOldFileAndNoTemporary) {
    const TempDir dir;
    const std::string path = dir.file("keep.txt", "old content");
    // The bytes do reach the temporary file; it is the returned false that must stop the
    // replacement.
    const auto half_written = [](const std::string& temp) {
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << "half";
        return false;
    };
    EXPECT_FALSE(write_file_atomic(path, half_written));
    // An exception from the writer must reach the caller unchanged, but the temporary file has to
    // be removed on the way. The directory listing at the end checks this for both kinds of
    // failure.
    EXPECT_THROW(write_file_atomic(path,
                                   [](const std::string& temp) -> bool {
                                       std::ofstream(temp) << "half";
                                       throw std::runtime_error("writer failed");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(read_all(path), "old content");

    // No file can be made: the writer is not called.
    bool called = false;
    // The folder "nowhere" does not exist, so no temporary file can be created in it, and the save
    // must fail before the writer has anything to fill.
    EXPECT_FALSE(write_file_atomic(dir.path("nowhere/x.txt"), [&](const std::string&) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, Seq{"keep.txt"});
}

// ---------------------------------------------------------------------------------------
// Regular-file reader

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileNamingPathAndReason) {
    const TempDir dir;
    for (const auto& c : zarn::test::hostile_paths(dir, ".txt")) {
        // The catch is written out because the exact text matters: the path, a space and the
        // reason. A read that succeeds is reported by ADD_FAILURE, since nothing would be thrown
        // to compare.
        try {
            (void)read_regular_file(c.path, 1 << 20);
            ADD_FAILURE() << c.name << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), c.path + " " + c.reason) << c.name;
        }
    }
    // Without the right to read (meaningless for the superuser).
    const std::string locked = dir.file("locked.txt", "x");
    fs::permissions(locked, fs::perms::none);
    if (::geteuid() != 0) {
        // The inner catch looks at the message and throws the exception on, because EXPECT_THROW
        // has to see it leave the block. The system's own explanation follows the colon and is not
        // compared.
        EXPECT_THROW(
            {
                try {
                    (void)read_regular_file(locked, 10);
                } catch (const FileError& e) {
                    EXPECT_NE(std::string(e.what()).find(locked + " cannot be read: "),
                              std::string::npos)
                        << e.what();
                    throw;
                }
            },
            FileError);
    }
}

TEST(ReadRegularFile, ReadsTheWholeFileUpToTheLimit) {
    const TempDir dir;
    const std::string bytes("a\0b\r\n", 5);
    const auto path = dir.file("data.bin", bytes);
    // The limit is inclusive: 5 bytes pass with a limit of 5 and fail with 4, and an empty file
    // passes with 0.
    EXPECT_EQ(read_regular_file(path, 5), bytes);
    EXPECT_EQ(read_regular_file(dir.file("empty.bin", ""), 0), "");
    // Through a link to a regular file.
    fs::create_symlink(path, dir.path("link.bin"));
    EXPECT_EQ(read_regular_file(dir.path("link.bin"), 100), bytes);
    try {
        (void)read_regular_file(path, 4);
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  path + " is too large: 5 bytes, more than the limit of 4 bytes");
    }
}

TEST(OpenRegularFile, GivesABlockingDescriptorThatMoves) {
    const TempDir dir;
    const auto path = dir.file("plain.txt", "12345");
    UniqueFd fd = open_regular_file(path);
    ASSERT_TRUE(fd);
    // O_NONBLOCK must be off in the descriptor handed out, so that later reads behave as usual.
    // FD_CLOEXEC must be on, so that a program started with exec does not inherit the file.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    UniqueFd moved = std::move(fd);
    // Looking at fd after the move is intended: a moved-from UniqueFd must be empty, otherwise two
    // objects would own one descriptor.
    EXPECT_FALSE(fd);
    EXPECT_TRUE(moved);
    char c = 0;
    // Reading '1' shows that the descriptor survived the move and still stands at the start of the
    // file.
    EXPECT_EQ(::read(moved.get(), &c, 1), 1);
    EXPECT_EQ(c, '1');
}

// What is not a regular file is never replaced: the save fails, says why and leaves the node
// as it was. A device is made in the scratch folder (only the superuser can), so that even a
// wrong writer could never replace a real one.
TEST(WriteFileAtomic, RefusesDestinationsThatAreNoRegularFiles) {
    const TempDir dir;
    // One destination that must be refused, with the reason the message has to contain.
    struct Case {
        std::string name;
        std::string path;
        std::string reason;
        fs::file_type kind;  // of what the path names, afterwards
    };
    std::vector<Case> cases;
    for (const auto& h : zarn::test::hostile_paths(dir, ".out")) {
        // rfind with position 0 finds the prefix at the very start or not at all, so this skips
        // paths outside the scratch folder, which the test must not try to overwrite. A missing
        // file is skipped because the writer may create it.
        if (h.path.rfind(dir.path().string(), 0) != 0 || h.name == "missing") continue;
        // symlink_status does not follow links, so for a link the recorded type is that of the
        // link itself. The same call after the save shows whether the node was replaced.
        cases.push_back({h.name, h.path, h.reason, fs::symlink_status(h.path).type()});
    }
    const std::string device = dir.path("null.out");
    // Without the right to create a device, mknod fails and both device rows are left out; the
    // other rows still run.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        cases.push_back({"device", device, "is a device", fs::file_type::character});
        fs::create_symlink(device, dir.path("to_device.out"));
        cases.push_back(
            {"link to a device", dir.path("to_device.out"), "is a device", fs::file_type::symlink});
    }
    // Guards against a loop with too few rows, which would pass while checking next to nothing.
    ASSERT_GE(cases.size(), 4U);
    for (const auto& c : cases) {
        std::string out;
        // The refusal is reported on the diagnostic stream, here standard output, so the call runs
        // inside the capture and its text is searched afterwards.
        const auto written = captured([&] { EXPECT_FALSE(write_file_atomic(c.path, "new")); });
        EXPECT_NE(written.find(c.reason + "; only a regular file is replaced"), std::string::npos)
            << c.name << ": " << written;
        EXPECT_EQ(fs::symlink_status(c.path).type(), c.kind) << c.name;
        bool called = false;
        (void)captured([&] {
            // The writer form must refuse as well, and before calling the writer. The lambda sets
            // called and returns true, so if it did run, it would ask for the replacement.
            EXPECT_FALSE(
                write_file_atomic(c.path, [&](const std::string&) { return called = true; }));
        });
        EXPECT_FALSE(called) << c.name;
    }
    // No temporary file anywhere in the folder.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("zarn-tmp"), std::string::npos) << e.path();
}

TEST(WriteFileAtomic, WritesThroughADanglingLinkIntoTheTargetsFolder) {
    const TempDir dir;
    fs::create_directory(dir.path("real"));
    // Relative to the link's folder, absolute, and through a second link.
    fs::create_symlink("real/rel.txt", dir.path("rel_link.txt"));
    fs::create_symlink(dir.path("real/abs.txt"), dir.path("abs_link.txt"));
    fs::create_symlink("real/chain_end.txt", dir.path("real_chain.txt"));
    // The save has to follow two steps here: chain.txt names real_chain.txt, which names
    // real/chain_end.txt. Both links must survive.
    fs::create_symlink("real_chain.txt", dir.path("chain.txt"));
    const struct {
        const char* link;
        const char* target;
    } cases[] = {{"rel_link.txt", "real/rel.txt"},
                 {"abs_link.txt", "real/abs.txt"},
                 {"chain.txt", "real/chain_end.txt"}};
    // The targets do not exist yet, so each save creates one. The text holds the link's name, so
    // content that landed in the wrong target would be noticed: rel_link.txt must put "via
    // rel_link.txt" into real/rel.txt.
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file_atomic(dir.path(c.link), std::string("via ") + c.link)) << c.link;
        EXPECT_TRUE(fs::is_symlink(dir.path(c.link))) << c.link;
        EXPECT_EQ(read_all(dir.path(c.target)), std::string("via ") + c.link);
    }
    std::vector<std::string> names;
    // The walk goes into subfolders because the new files belong in "real", and a leftover could
    // lie there as well as beside the links.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        names.push_back(e.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Seq{"abs_link.txt", "chain.txt", "real", "real/abs.txt", "real/chain_end.txt",
                          "real/rel.txt", "real_chain.txt", "rel_link.txt"}));
    // A loop of links names no file.
    fs::create_symlink("loop_b", dir.path("loop_a"));
    // Each link names the other, so resolving them never arrives at a file. The save must fail and
    // leave the link in place.
    fs::create_symlink("loop_a", dir.path("loop_b"));
    (void)captured([&] { EXPECT_FALSE(write_file_atomic(dir.path("loop_a"), "x")); });
    EXPECT_TRUE(fs::is_symlink(dir.path("loop_a")));
}

// A save that died after naming its new content leaves ".<name>.zarn-tmp"; the next save of
// the same file clears it.
TEST(WriteFileAtomic, NextSaveRemovesTheLeftoverOfADeadOne) {
    const TempDir dir;
    const std::string path = dir.file("data.csv", "old");
    // The leftover's name is built from the target's: a dot, data.csv, then .zarn-tmp. It must
    // match exactly to be taken for an earlier save of this file.
    dir.file(".data.csv.zarn-tmp", "half of a dead save");
    ASSERT_TRUE(write_file_atomic(path, "new"));
    // The second save uses the writer form, so both forms run in the same folder and neither may
    // leave a temporary file behind.
    ASSERT_TRUE(write_file_atomic(path, [](const std::string& temp) {
        return std::ofstream(temp, std::ios::binary | std::ios::trunc).write("newer", 5).good();
    }));
    EXPECT_EQ(read_all(path), "newer");
    EXPECT_FALSE(fs::exists(dir.path(".data.csv.zarn-tmp")));
    // data.csv must be the one entry left, which also rules out a temporary file under some other
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
