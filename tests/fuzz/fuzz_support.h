// What the fuzz entries share: quiet standard output and a scratch folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <streambuf>

#include "zarn_temp_dir.h"

namespace zarn::fuzz {

// The readers' diagnostics would flood the output; they are not what is tested here.
class QuietCout {
  public:
    QuietCout() : old_(std::cout.rdbuf(&null_)) {}
    ~QuietCout() { std::cout.rdbuf(old_); }
    QuietCout(const QuietCout&) = delete;
    QuietCout& operator=(const QuietCout&) = delete;

  private:
    struct NullBuf : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } null_;
    std::streambuf* old_;
};

// Scratch files of this process, removed at exit; memory-backed when possible, since the
// writer syncs every file it writes.
inline const test::TempDir& scratch() {
    static const test::TempDir dir = [] {
        std::error_code ec;
        const std::filesystem::path shm("/dev/shm");
        if (std::filesystem::is_directory(shm, ec) && ::access("/dev/shm", W_OK) == 0)
            return test::TempDir("zarn_fuzz", shm);
        return test::TempDir("zarn_fuzz");
    }();
    return dir;
}

}  // namespace zarn::fuzz
