#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

#include "fuzz_entries.h"
#include "support/tolv_file_tools.h"
#include "toolkit/tolv_ml_tools.h"
#include "zarn_temp_dir.h"

namespace zarn::fuzz {

namespace {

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
const test::TempDir& scratch() {
    static const test::TempDir dir = [] {
        std::error_code ec;
        const std::filesystem::path shm("/dev/shm");
        if (std::filesystem::is_directory(shm, ec) && ::access("/dev/shm", W_OK) == 0)
            return test::TempDir("zarn_fuzz", shm);
        return test::TempDir("zarn_fuzz");
    }();
    return dir;
}

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Reads path with the given columns; when that works, writes the set and reads it back.
void read_and_round_trip(const std::string& path, int lndx, int nfeats) {
    std::optional<MLToolData> d;
    try {
        d.emplace(path, lndx, nfeats);
    } catch (const std::runtime_error&) {  // unknown file or data format
        return;
    } catch (const std::invalid_argument&) {  // labels that cannot be ordered or made classes
        return;
    }
    if (d->labels.size() != static_cast<std::size_t>(d->data.rows())) __builtin_trap();
    if (d->labels.empty()) return;  // label index out of range

    // One copy at a time: the copies are what is tested, not the memory they add up to.
    {
        const MLToolData sorted = d->sort();
        (void)sorted.group_by_class();
    }
    {
        MLToolData mapped = *d;
        (void)mapped.map_label();
    }

    // Spreadsheets keep 16 digits and no NaN: only text is expected to come back exactly.
    if (MLToolData::is_excel(path)) return;
    const std::string out = scratch().path("out.csv");
    if (!d->write(out, d->labels)) __builtin_trap();
    const MLToolData back(out);
    if (back.labels.size() != d->labels.size() || back.data.rows() != d->data.rows() ||
        back.data.cols() != d->data.cols())
        __builtin_trap();
    for (std::size_t i = 0; i < d->labels.size(); ++i)
        if (!labels_equal(back.labels[i], d->labels[i])) __builtin_trap();
    for (Eigen::Index r = 0; r < d->data.rows(); ++r)
        for (Eigen::Index c = 0; c < d->data.cols(); ++c)
            if (!same_number(back.data(r, c), d->data(r, c))) __builtin_trap();
}

}  // namespace

void fuzz_param_file(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string path = scratch().file("params.txt", as_text(data, size));
    (void)get_version(path);
    for (const char* keyword : {"ALGS", "LDA", "KNN", ""})
        (void)load_parameters(path, keyword);
    const std::string_view text = as_text(data, size);
    (void)get_kv_pair(text.substr(0, text.find('\n')));
}

void fuzz_csv(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string path = scratch().file("data.csv", as_text(data, size));
    read_and_round_trip(path, 0, -1);
    read_and_round_trip(path, 1, 1);
}

}  // namespace zarn::fuzz
