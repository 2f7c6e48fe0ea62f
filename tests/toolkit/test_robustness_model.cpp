// Truncated, bit-flipped and random bytes fed to the model-file loader: it must answer
// with an error or a value, never crash or hang, and never allocate much beyond the size
// of its input.
#include <gtest/gtest.h>

// GCC 12 sees the replaced global operator new inline and then warns, wrongly, that the
// value tree's variant members may be used uninitialized when moved.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "../fuzz/alloc_tracker.h"
#include "../fuzz/fuzz_entries.h"
#include "../fuzz/fuzz_model_entry.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_model_file.h"
#include "zarn_temp_dir.h"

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

// Every committed corpus input, among them what the fuzzers once found, runs through its
// entry again: the fuzz targets' own short runs are built with clang only.
TEST(FuzzCorpora, EveryCommittedInputRunsCleanly) {
    using Entry = void (*)(const std::uint8_t*, std::size_t);
    const std::map<std::string, Entry> entries{{"fuzz_model_file", fuzz::fuzz_model_file},
                                               {"fuzz_model_predict", fuzz::fuzz_model_predict},
                                               {"fuzz_param_file", fuzz::fuzz_param_file},
                                               {"fuzz_csv", fuzz::fuzz_csv},
                                               {"fuzz_xlsx_members", fuzz::fuzz_xlsx_members},
                                               {"fuzz_catalogue", fuzz::fuzz_catalogue}};
    const std::filesystem::path corpora = ZARN_TEST_DATA_DIR "/../fuzz/corpus";
    int inputs = 0;
    for (const auto& folder : std::filesystem::directory_iterator(corpora)) {
        // The class data reader belongs to the window's layer: its inputs run in the window's
        // test of that reader (test_gui_data_file_robustness).
        if (folder.path().filename() == "fuzz_class_data") continue;
        const auto entry = entries.find(folder.path().filename().string());
        ASSERT_NE(entry, entries.end()) << "a corpus without an entry: " << folder.path();
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            std::ifstream in(file.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const std::string b = bytes.str();
            SCOPED_TRACE(file.path().string());
            entry->second(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
            ++inputs;
        }
    }
    EXPECT_GE(inputs, 10);
}

// A random forest stored in OpenCV's older format without feature indices made its reader
// read address 0, in the window's Load Model and in zarn-ml predict alike. It is refused by
// name now, with the model file's own loading path.
TEST(ModelFixtures, AnOlderForestFormatIsRefusedWithAMessage) {
    std::ifstream in(ZARN_TEST_DATA_DIR
                     "/../fuzz/corpus/fuzz_model_predict/rnf_format1_without_var_idx",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string fixture = bytes.str();
    ASSERT_GT(fixture.size(), 1u);
    const test::TempDir dir("zarn_model_fixture");
    const std::string path = dir.file("rnf.pkl", fixture.substr(1));  // the first byte picks RNF
    Alg alg;
    ::testing::internal::CaptureStdout();
    const auto record = alg.load_model(path);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "RNF");
    Eigen::MatrixXd rows(2, 2);
    rows << 0, 0, 5, 5;
    try {
        (void)alg.predict(MLToolData::from_zarn({rows}));
        ADD_FAILURE() << "predicted with the crafted forest";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(
            std::string(e.what()).find("malformed model (the forest text is not as its writer "
                                       "makes it: 'format' does not fit the model)"),
            std::string::npos)
            << e.what();
    }
}

// A "means" matrix of 2^62 rows and no column made describe and predict of the own
// classifiers loop over its rows, taking gigabytes; the file is refused now, and a matrix
// without columns made in memory is refused by the reader of the means.
TEST(ModelFixtures, MeansWithoutColumnsAreRefused) {
    std::ifstream in(ZARN_TEST_DATA_DIR "/../fuzz/corpus/fuzz_model_file/zero_side_means",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const test::TempDir dir("zarn_model_fixture");
    const std::string path = dir.file("zero.pkl", bytes.str());
    Alg alg;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(alg.load_model(path));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("error loading model file (" + path + ")"), std::string::npos) << out;
    EXPECT_NE(out.find("a matrix side longer than the file"), std::string::npos) << out;

    const Value prior = Value::row(Eigen::RowVectorXd::Constant(2, 0.5));
    for (const char* key : {"EUCLIDEAN", "PCA", "LDA", "QDA", "QLDA"}) {
        SCOPED_TRACE(key);
        const ModelRecord record{
            key, Value::map({{"prior", prior}, {"means", Value(Eigen::MatrixXd(100000, 0))}})};
        Alg picked;
        ASSERT_TRUE(picked.set(key));
        for (int describe = 0; describe < 2; ++describe) {
            try {
                if (describe)
                    (void)picked.alg_d->describe(&record);
                else
                    (void)picked.predict(MLToolData::from_zarn({Eigen::MatrixXd::Zero(2, 2)}),
                                         &record);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("malformed model (\"means\" is empty)"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

}  // namespace
}  // namespace zarn
