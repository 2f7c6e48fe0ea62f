// A fixture for running zarn-ml in a scratch folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "support/tolv_text_tools.h"
#include "zarn_temp_dir.h"

namespace zarn::testing {

// The result of one run. A status of -1 means that the shell did not end by an ordinary exit; it
// cannot be confused with an exit code, which lies between 0 and 255.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own folder, made in SetUp and released in TearDown. path, run and write_data
// use dir_, so they may be called only between the two, and a derived class that overrides SetUp
// must call this one first.
class CliFixture : public ::testing::Test {
  protected:
    void SetUp() override { dir_.emplace("zarn_cli"); }
    void TearDown() override { dir_.reset(); }

    std::string path(const std::string& name) const { return dir_->path(name); }

    static std::string slurp(const std::string& file) {
        // A file that cannot be opened gives an empty string, not an error.
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs zarn-ml with the given (shell-quoted) arguments.
    Outcome run(const std::string& args) const {
        // Each run overwrites out.txt and err.txt; their contents are copied into the Outcome
        // before returning.
        const std::string cmd = std::string("'") + ZARN_BIN_DIR + "/zarn-ml' " + args + " > '" +
                                path("out.txt") + "' 2> '" + path("err.txt") + "'";
        const int raw = std::system(cmd.c_str());
        return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out.txt")),
                       slurp(path("err.txt"))};
    }

    // Two Gaussian classes labelled 5 and 9, the label in column 2, after a comment line.
    std::string write_data(const std::string& name, int per_class, unsigned seed) const {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 0.3);
        std::string text = "# x, y, label\n";
        for (int i = 0; i < per_class; ++i) {
            // Each pass adds one row per class, around (-0.5, 0.5) for 5 and (0.5, -0.5) for 9, so
            // per_class 50 gives 100 rows.
            text += format_number(-0.5 + noise(rng)) + "," + format_number(0.5 + noise(rng)) +
                    ",5\n" + format_number(0.5 + noise(rng)) + "," +
                    format_number(-0.5 + noise(rng)) + ",9\n";
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    static std::string catalogue() {
        return std::string(ZARN_BIN_DIR) + "/config/zarn_alg_params.txt";
    }

    std::optional<test::TempDir> dir_;
};

}  // namespace zarn::testing
