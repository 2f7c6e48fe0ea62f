// zarn-ml and the files it reads and writes: what is no regular file is refused with the
// reason, and the labels of predict --output are replaced whole or not at all, even when the
// program is killed while it writes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "cli_test_support.h"
#include "support/tolv_text_tools.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class CliFilesTest : public testing::CliFixture {
  protected:
    std::string train_model() const {
        const std::string model = path("m.pkl");
        const testing::Outcome t =
            run("train --algorithm LDA --params '" + catalogue() + "' --data '" +
                write_data("train.csv", 50, 1) + "' --label-column 2 --model '" + model + "'");
        EXPECT_EQ(t.status, 0) << t.err;
        return model;
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_->path()))
            out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(CliFilesTest, ReadsRefuseWhatIsNoRegularFile) {
    const std::string model = train_model();
    const std::string data = write_data("d.csv", 20, 2);
    ASSERT_EQ(::mkfifo(path("fifo.pkl").c_str(), 0600), 0);
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"predict --model /dev/zero --data '" + data + "'",
         "error loading model file (/dev/zero is a device)"},
        {"predict --model '" + path("fifo.pkl") + "' --data '" + data + "'",
         "error loading model file (" + path("fifo.pkl") + " is a named pipe (FIFO))"},
        {"predict --model '" + model + "' --data /dev/urandom",
         "unable to read file (/dev/urandom is a device)"},
        {"predict --model '" + model + "' --data '" + dir_->path().string() + "'",
         "unable to read file (" + dir_->path().string() + " is a directory)"},
        {"train --algorithm LDA --params '" + path("fifo.pkl") + "' --data '" + data +
             "' --label-column 2 --model '" + path("new.pkl") + "'",
         "cannot read parameter file (" + path("fifo.pkl") + " is a named pipe (FIFO))"},
    };
    for (const auto& c : cases) {
        const testing::Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(fs::exists(path("new.pkl")));
}

// A model or labels destination that is a pipe or a device is left as it is. The device is
// made in the scratch folder (as the superuser only), never the real /dev/null.
TEST_F(CliFilesTest, WritesReplaceOnlyRegularFiles) {
    const std::string model = train_model();
    const std::string data = write_data("d.csv", 20, 2);
    ASSERT_EQ(::mkfifo(path("fifo.out").c_str(), 0600), 0);
    std::vector<std::pair<std::string, fs::file_type>> targets{
        {path("fifo.out"), fs::file_type::fifo}};
    if (::mknod(path("null.out").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        targets.emplace_back(path("null.out"), fs::file_type::character);
    for (const auto& [target, kind] : targets) {
        const testing::Outcome t =
            run("train --algorithm LDA --params '" + catalogue() + "' --data '" + data +
                "' --label-column 2 --model '" + target + "'");
        EXPECT_EQ(t.status, 1) << target;
        EXPECT_NE(t.err.find("only a regular file is replaced"), std::string::npos) << t.err;
        EXPECT_EQ(fs::symlink_status(target).type(), kind) << target;

        const testing::Outcome p = run("predict --model '" + model + "' --data '" + data +
                                       "' --label-column 2 --output '" + target + "'");
        EXPECT_EQ(p.status, 1) << target;
        EXPECT_NE(p.err.find("cannot write " + target), std::string::npos) << p.err;
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(fs::symlink_status(target).type(), kind) << target;
    }
}

// The outcome of one run of zarn-ml that may be killed: its status and whether the kill came
// after the labels file had been opened.
struct KilledRun {
    int status = 0;
    bool killed_while_writing = false;
};

class KillTest : public CliFilesTest {
  protected:
    // Whether pid holds a file of the scratch folder open for writing the labels: the labels
    // file itself or an unnamed or hidden temporary file beside it.
    bool writing(pid_t pid) const {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            const std::string target = fs::read_symlink(e.path(), ec).string();
            if (ec || target.rfind(dir_->path().string(), 0) != 0) continue;
            if (target.find("labels") != std::string::npos ||
                target.find("(deleted)") != std::string::npos)
                return true;
        }
        return false;
    }

    // Runs argv; kills it after `after` or, when on_write, `after` once it writes the labels;
    // never when after is absent.
    KilledRun run_killed(const std::vector<std::string>& argv,
                         std::optional<std::chrono::microseconds> after, bool on_write) const {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        KilledRun out;
        int status = 0;
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        bool seen = false;
        auto kill_at = on_write || !after ? Clock::time_point::max() : Clock::now() + *after;
        while (Clock::now() < give_up) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                out.status = status;
                return out;
            }
            if (!seen && writing(pid)) {
                seen = true;
                if (on_write && after) kill_at = Clock::now() + *after;
            }
            if (Clock::now() >= kill_at) break;
            if (!on_write) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        out.status = status;
        out.killed_while_writing = seen;
        return out;
    }
};

// Killed at any moment, predict --output leaves the labels of the run before or the complete
// new ones, never a part; nothing else stays in the folder but the one recognisable name a
// save may leave between naming its new content and the rename, which the next save clears.
TEST_F(KillTest, KilledPredictLeavesOldOrNewLabelsWhole) {
    const std::string model = train_model();
    const std::string data = write_data("big.csv", 100000, 3);
    const std::string labels = path("labels.txt");
    const std::vector<std::string> argv{std::string(ZARN_BIN_DIR) + "/zarn-ml",
                                        "predict",
                                        "--model",
                                        model,
                                        "--data",
                                        data,
                                        "--label-column",
                                        "2",
                                        "--output",
                                        labels};

    const auto started = Clock::now();
    ASSERT_EQ(run_killed(argv, std::nullopt, false).status, 0);
    const auto whole_run =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    const std::string fresh = slurp(labels);
    ASSERT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 200000);
    const std::set<std::string> before = names();
    const std::string old = "labels of an earlier run\n";

    std::mt19937 rng(99);
    int during_write = 0;
    int leftovers = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::ofstream(labels, std::ios::binary | std::ios::trunc) << old;
        const bool on_write = trial % 2 == 1;
        // Spread over the whole run, or over the moments the labels are written.
        const auto after = std::chrono::microseconds(
            on_write ? std::uniform_int_distribution<long>(0, 100)(rng)
                     : std::uniform_int_distribution<long>(0, whole_run.count() * 11 / 10)(rng));
        const KilledRun r = run_killed(argv, after, on_write);
        during_write += r.killed_while_writing && WIFSIGNALED(r.status);
        const std::string now = slurp(labels);
        EXPECT_TRUE(now == old || now == fresh)
            << "trial " << trial << ": " << now.size() << " bytes of labels";
        std::set<std::string> left = names();
        if (left.erase(".labels.txt.zarn-tmp") == 1) {
            ++leftovers;
            EXPECT_EQ(slurp(path(".labels.txt.zarn-tmp")), fresh) << trial;
        }
        EXPECT_EQ(left, before) << "trial " << trial;
    }
    EXPECT_GT(during_write, 0);
    // A complete save clears what a killed one may have left.
    ASSERT_EQ(run_killed(argv, std::nullopt, false).status, 0);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(slurp(labels), fresh);
    RecordProperty("leftovers", leftovers);
}

}  // namespace
}  // namespace zarn
