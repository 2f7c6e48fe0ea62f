// The model file: every value type survives a round trip, and malformed bytes are
// rejected with an error, never a crash or an oversized allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "toolkit/tolv_model_file.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

Value sample_tree() {
    Eigen::MatrixXd m(2, 3);
    m << 1.5, -2.25, 3e-300, std::numeric_limits<double>::infinity(), 0.0, -0.0;
    Value nested = Value::list();
    nested.as_list().push_back(Value(Eigen::MatrixXd(0, 0)));
    nested.as_list().push_back(Value::map());
    return Value::map({{"null", Value()},
                       {"yes", true},
                       {"no", false},
                       {"int", std::int64_t{-9'000'000'000'000}},
                       {"real", 0.1},
                       {"text", "naïve, \"quoted\"\n"},
                       {"bytes", Value::Bytes{0, 255, 7}},
                       {"matrix", m},
                       {"list", nested},
                       {"empty text", ""}});
}

std::string patch_u64(std::string bytes, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i)
        bytes.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
}

TEST(ModelFile, RoundTripKeepsEveryTypeAndOrder) {
    const Value v = sample_tree();
    const Value back = decode_model_file(encode_model_file(v));
    EXPECT_EQ(back, v);
    ASSERT_TRUE(back.is_map());
    std::vector<std::string> keys;
    for (const auto& [k, item] : back.as_map())
        keys.push_back(k);
    EXPECT_EQ(keys.front(), "null");
    EXPECT_EQ(keys.back(), "empty text");
    // NaN is kept bit for bit, although it never compares equal.
    const Value nan =
        decode_model_file(encode_model_file(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(nan.as_real()));
}

TEST(ModelFile, FileRoundTripAndAtomicReplace) {
    const test::TempDir dir("zarn_model_file");
    const auto path = dir.path("m.pkl");
    ASSERT_TRUE(write_model_file(path, sample_tree()));
    EXPECT_EQ(read_model_file(path), sample_tree());
    ASSERT_TRUE(write_model_file(path, Value(42)));
    EXPECT_EQ(read_model_file(path), Value(42));
    // Writing into a missing folder fails and leaves nothing behind.
    EXPECT_FALSE(write_model_file(dir.path("missing/m.pkl"), Value(1)));
    EXPECT_THROW(read_model_file(dir.path("absent.pkl")), std::runtime_error);
}

// A list of n nulls: one byte each in the file, a few dozen in memory.
std::string list_of_nulls(std::size_t n) {
    return encode_model_file(Value(Value::List(n)));
}

TEST(ModelFile, MalformedInputsAreErrors) {
    const std::string good = encode_model_file(sample_tree());
    const std::size_t body = MODEL_FILE_MAGIC.size() + 4;  // magic and version
    const std::string list_of_one = encode_model_file(Value(Value::List{Value(1)}));
    const std::string text = encode_model_file(Value("abc"));
    const std::string matrix = encode_model_file(Value(Eigen::MatrixXd::Zero(2, 2)));
    const std::string empty_matrix = encode_model_file(Value(Eigen::MatrixXd(0, 0)));

    std::string deep;
    {
        // 100 nested lists of one item.
        std::string v;
        for (int i = 0; i < 100; ++i)
            v += std::string("\x08", 1) + std::string("\x01\0\0\0\0\0\0\0", 8);
        v += std::string("\0", 1);
        deep = encode_model_file(Value()).substr(0, body) + v;
    }

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"other magic", "PK\x03\x04 not a model at all"},
        {"header only", good.substr(0, body)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"unknown tag", good.substr(0, body) + "\x63"},
        {"wrong version", patch_u64(good, MODEL_FILE_MAGIC.size(), 7)},
        {"list count beyond the file", patch_u64(list_of_one, body + 1, 1'000'000'000'000ULL)},
        {"text length beyond the file", patch_u64(text, body + 1, ~0ULL)},
        {"matrix rows beyond the file", patch_u64(matrix, body + 1, 1ULL << 40)},
        {"matrix size overflowing",
         patch_u64(patch_u64(matrix, body + 1, 1ULL << 33), body + 9, 1ULL << 33)},
        {"nesting too deep", deep},
        // Holds no value, yet whoever reads it loops over its rows.
        {"matrix of 2^62 rows and no column", patch_u64(empty_matrix, body + 1, 1ULL << 62)},
        {"matrix of no row and 2^40 columns", patch_u64(empty_matrix, body + 9, 1ULL << 40)},
        {"list of nulls", list_of_nulls(100'000)},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(decode_model_file(c.bytes), ModelFileError) << c.what;
    }
}

// The values of a file may take 8 bytes of memory per byte of the file: lists of numbers,
// short texts and empty matrices stay well within that, a long list of nulls does not.
TEST(ModelFile, MemoryIsBoundedByTheFileSize) {
    Value::List numbers(100'000, Value(0.5));
    Value::List texts(100'000, Value("ab"));
    Value::List empties(100'000, Value(Eigen::MatrixXd(0, 3)));
    for (const Value& v : {Value(numbers), Value(texts), Value(empties),
                           Value::map({{"a", Value(Value::List(40))}})})
        EXPECT_EQ(decode_model_file(encode_model_file(v)), v);
    try {
        decode_model_file(list_of_nulls(1'000'000));
        ADD_FAILURE() << "decoded";
    } catch (const ModelFileError& e) {
        EXPECT_NE(std::string(e.what()).find("more memory than a file of its size allows"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ModelFile, RepeatedMapKeyIsRejected) {
    std::string bytes = encode_model_file(Value::map({{"aa", 1}, {"ab", 2}}));
    const auto pos = bytes.rfind("ab");
    bytes[pos + 1] = 'a';
    EXPECT_THROW(decode_model_file(bytes), ModelFileError);
}

}  // namespace
}  // namespace zarn
