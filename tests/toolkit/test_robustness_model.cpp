// Truncated, bit-flipped and random bytes fed to the model-file loader: it must answer
// with an error or a value, never crash or hang, and never allocate much beyond the size
// of its input.
#include <gtest/gtest.h>

// GCC 12 sees the replaced global operator new inline and then warns, wrongly, that the
// value tree's variant members may be used uninitialized when moved.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <random>

#include "../fuzz/alloc_tracker.h"
#include "../fuzz/fuzz_model_entry.h"
#include "toolkit/tolv_model_file.h"

namespace zarn {
namespace {

// Live heap growth allowed per input byte: a decoded value node is a few dozen bytes and
// may stand for a single input byte.
constexpr long long kBytesPerInputByte = 64;
constexpr long long kSlack = 64 * 1024;

std::string sample_file() {
    Value inner = Value::list();
    for (int i = 0; i < 5; ++i)
        inner.as_list().push_back(Value(i * 0.5));
    Value model = Value::map();
    model.set("prior", inner);
    model.set("means", Value(Eigen::MatrixXd(Eigen::MatrixXd::Random(3, 4))));
    model.set("label", Value("class A"));
    model.set("flag", Value(true));
    model.set("raw", Value(Value::Bytes{1, 2, 3}));
    Value record = Value::map();
    record.set("name", Value("LDA"));
    record.set("model", model);
    return encode_model_file(record);
}

void check(const std::string& bytes) {
    const long long base = fuzz::AllocTracker::live.load();
    fuzz::AllocTracker::reset();
    fuzz::fuzz_model_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const long long used = fuzz::AllocTracker::peak_above(base);
    ASSERT_LE(used, kBytesPerInputByte * static_cast<long long>(bytes.size()) + kSlack)
        << "input of " << bytes.size() << " bytes";
}

TEST(ModelFileRobustness, TruncatedAtEveryLength) {
    const std::string good = sample_file();
    for (std::size_t n = 0; n <= good.size(); ++n)
        check(good.substr(0, n));
}

TEST(ModelFileRobustness, EveryBitFlipped) {
    const std::string good = sample_file();
    for (std::size_t i = 0; i < good.size() * 8; ++i) {
        std::string bad = good;
        bad[i / 8] = static_cast<char>(bad[i / 8] ^ (1 << (i % 8)));
        check(bad);
    }
}

TEST(ModelFileRobustness, RandomBytesAfterAValidHeader) {
    std::mt19937 rng(12345);
    const std::string header = sample_file().substr(0, MODEL_FILE_MAGIC.size() + 4);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = header;
        const int n = std::uniform_int_distribution<int>(0, 200)(rng);
        for (int k = 0; k < n; ++k) {
            // Small tag values and lengths make deeper parses more likely than pure noise.
            const int r = std::uniform_int_distribution<int>(0, 15)(rng);
            bytes.push_back(
                static_cast<char>(r < 10 ? r : std::uniform_int_distribution<int>(0, 255)(rng)));
        }
        check(bytes);
    }
}

}  // namespace
}  // namespace zarn
