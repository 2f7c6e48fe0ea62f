// A fixture for running zarn-ml in a scratch folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zarn::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CliFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("zarn_cli_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string slurp(const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs zarn-ml with the given (shell-quoted) arguments.
    Outcome run(const std::string& args) const {
        const std::string cmd = std::string("'") + ZARN_BIN_DIR + "/zarn-ml' " + args + " > '" +
                                path("out.txt") + "' 2> '" + path("err.txt") + "'";
        const int raw = std::system(cmd.c_str());
        return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out.txt")),
                       slurp(path("err.txt"))};
    }

    std::filesystem::path dir_;
};

}  // namespace zarn::testing
