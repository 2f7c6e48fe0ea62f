/*
 * Turns a tree of values into the bytes of a model file and back. Encoding writes the magic, a
 * 32-bit version and then the tree, depth first: one tag byte for each value, followed by its
 * payload, with every length as a 64-bit count. Decoding walks the same layout with a cursor that
 * moves forward only, and checks each count against the bytes left and a memory budget before it
 * allocates. The writer and the reader must change together, since nothing but their matching
 * order of fields describes the layout.
 */
#include "toolkit/tolv_model_file.h"

#include <bit>
#include <cstring>
#include <limits>

#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"

namespace zarn {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the model file is written little-endian; add byte swapping for this platform");

// These numbers are stored in the files. Renumbering one would make existing files decode as other
// types, so a new type needs a new number.
enum Tag : std::uint8_t {
    TAG_NULL = 0,
    TAG_FALSE = 1,
    TAG_TRUE = 2,
    TAG_INT = 3,
    TAG_REAL = 4,
    TAG_TEXT = 5,
    TAG_BYTES = 6,
    TAG_MATRIX = 7,
    TAG_LIST = 8,
    TAG_MAP = 9,
};

// Appends to a string it only refers to, so that string must outlive the writer.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    void value(const Value& v) {
        switch (v.type()) {
            case Value::Type::Null:
                tag(TAG_NULL);
                break;
            case Value::Type::Bool:
                // A bool has no payload: its tag is its value.
                tag(v.as_bool() ? TAG_TRUE : TAG_FALSE);
                break;
            case Value::Type::Int:
                tag(TAG_INT);
                raw(v.as_int());
                break;
            case Value::Type::Real:
                tag(TAG_REAL);
                raw(v.as_real());
                break;
            case Value::Type::Text:
                tag(TAG_TEXT);
                text(v.as_text());
                break;
            case Value::Type::Bytes: {
                tag(TAG_BYTES);
                const auto& b = v.as_bytes();
                raw(static_cast<std::uint64_t>(b.size()));
                out_.append(reinterpret_cast<const char*>(b.data()), b.size());
                break;
            }
            case Value::Type::Matrix: {
                tag(TAG_MATRIX);
                const auto& m = v.as_matrix();
                raw(static_cast<std::uint64_t>(m.rows()));
                raw(static_cast<std::uint64_t>(m.cols()));
                // The cells go out as they lie in memory, and the reader copies them back into the
                // same matrix type, so neither side has to convert the storage order.
                out_.append(reinterpret_cast<const char*>(m.data()),
                            static_cast<std::size_t>(m.size()) * sizeof(double));
                break;
            }
            case Value::Type::List:
                tag(TAG_LIST);
                raw(static_cast<std::uint64_t>(v.as_list().size()));
                for (const auto& item : v.as_list())
                    value(item);
                break;
            case Value::Type::Map:
                tag(TAG_MAP);
                raw(static_cast<std::uint64_t>(v.as_map().size()));
                for (const auto& [key, item] : v.as_map()) {
                    text(key);
                    value(item);
                }
                break;
        }
    }

    // The width in the file is the width of T. That is why sizes are cast to std::uint64_t before
    // they come here: the layout must not depend on the platform's size type.
    template <class T>
    void raw(T x) {
        char buf[sizeof(T)];
        std::memcpy(buf, &x, sizeof(T));
        out_.append(buf, sizeof(T));
    }

  private:
    void tag(Tag t) { out_.push_back(static_cast<char>(t)); }
    void text(const std::string& s) {
        raw(static_cast<std::uint64_t>(s.size()));
        out_.append(s);
    }

    std::string& out_;
};

// What the decoded values may take in memory, per byte of the file (and a little for the
// smallest files). A value costs a few dozen bytes and may be stored in one (a null), so a
// file of nothing but such values would otherwise take far more memory than its size.
constexpr std::size_t MEMORY_PER_FILE_BYTE = 8;
constexpr std::size_t MEMORY_FLOOR = 4096;

class Reader {
  public:
    // A file of 100 bytes gets a budget of 8 * 100 + 4096 = 4896 bytes.
    explicit Reader(std::string_view in)
        : in_(in), budget_(MEMORY_PER_FILE_BYTE * in.size() + MEMORY_FLOOR) {}

    // The top value; nested ones are charged where their container is read.
    Value top() {
        charge(1, sizeof(Value));
        return value(0);
    }

    // Reads one value at the cursor, calling itself for the items of lists and maps. The top value
    // has depth 0, so depth 64 is still read and depth 65 fails. The limit keeps a deeply nested
    // file from exhausting the stack.
    Value value(int depth) {
        if (depth > MODEL_FILE_MAX_DEPTH) fail("nesting too deep");
        switch (byte()) {
            case TAG_NULL:
                return Value();
            case TAG_FALSE:
                return Value(false);
            case TAG_TRUE:
                return Value(true);
            case TAG_INT:
                return Value(raw<std::int64_t>());
            case TAG_REAL:
                return Value(raw<double>());
            case TAG_TEXT:
                return Value(text());
            case TAG_BYTES: {
                const std::size_t n = length(1);
                charge(n, 1);
                const auto* p = reinterpret_cast<const std::uint8_t*>(take(n));
                return Value(Value::Bytes(p, p + n));
            }
            case TAG_MATRIX: {
                const std::uint64_t rows = raw<std::uint64_t>();
                const std::uint64_t cols = raw<std::uint64_t>();
                constexpr auto max_index =
                    static_cast<std::uint64_t>(std::numeric_limits<Eigen::Index>::max());
                // Checked while both are still unsigned: a larger number would turn negative in
                // the cast to Eigen::Index.
                if (rows > max_index || cols > max_index) fail("matrix too large");
                // Divides instead of multiplying, as rows * cols * 8 could wrap around and pass.
                // With 80 bytes left and 3 rows, 80 / 8 / 3 = 3 columns are allowed; 4 would need
                // 96 bytes. Zero rows are kept out of the division.
                if (rows != 0 && cols > remaining() / sizeof(double) / rows)
                    fail("matrix larger than the file");
                // A matrix with a side of 0 holds no value, yet its other side is looped over
                // by whoever reads it: no side may be longer than the file.
                if (rows > in_.size() || cols > in_.size())
                    fail("a matrix side longer than the file");
                // Cannot overflow: the check above bounds the product by the bytes that remain, or
                // rows is 0.
                const std::size_t n = static_cast<std::size_t>(rows * cols);
                charge(n, sizeof(double));
                Value::Matrix m(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
                // An empty matrix may have a null data pointer, which memcpy must not be given
                // even for 0 bytes.
                if (n > 0) std::memcpy(m.data(), take(n * sizeof(double)), n * sizeof(double));
                return Value(std::move(m));
            }
            case TAG_LIST: {
                // Every item takes at least its tag byte.
                const std::size_t n = length(1);
                // Pays for the item objects before reserve allocates them. The nested calls then
                // charge only for their own payloads, so no item is counted twice.
                charge(n, sizeof(Value));
                Value::List list;
                list.reserve(n);
                for (std::size_t i = 0; i < n; ++i)
                    list.push_back(value(depth + 1));
                return Value(std::move(list));
            }
            case TAG_MAP: {
                // Every entry takes at least a key length and a tag byte.
                const std::size_t n = length(sizeof(std::uint64_t) + 1);
                // Covers the key and value objects of the entries; the characters of each key are
                // charged on top of this in text().
                charge(n, sizeof(Value::Entry));
                Value map = Value::map();
                map.as_map().reserve(n);
                for (std::size_t i = 0; i < n; ++i) {
                    std::string key = text();
                    // Tested before the item is read, so a repeated key fails without decoding its
                    // value. Entries keep the order they have in the file.
                    if (map.find(key)) fail("repeated map key");
                    Value item = value(depth + 1);
                    map.as_map().emplace_back(std::move(key), std::move(item));
                }
                return map;
            }
            default:
                fail("unknown value tag");
        }
    }

    // Never wraps, because take() is the only place that moves pos_ and it stops at the end of the
    // input.
    std::size_t remaining() const { return in_.size() - pos_; }

    template <class T>
    T raw() {
        T x;
        // Copied rather than read through a cast pointer, since a number may start at any offset
        // and need not be aligned.
        std::memcpy(&x, take(sizeof(T)), sizeof(T));
        return x;
    }

    // Each read from the input passes through here. The pointer returned leads into the input
    // itself and is valid only as long as the caller's bytes are.
    const char* take(std::size_t n) {
        if (n > remaining()) fail("truncated");
        const char* p = in_.data() + pos_;
        pos_ += n;
        return p;
    }

    [[noreturn]] static void fail(const char* why) {
        throw ModelFileError(std::string("malformed model file: ") + why);
    }

  private:
    std::uint8_t byte() { return static_cast<std::uint8_t>(*take(1)); }

    // A count of items each at least min_item bytes long, checked against what remains.
    std::size_t length(std::size_t min_item) {
        const std::uint64_t n = raw<std::uint64_t>();
        // Dividing avoids the overflow that n * min_item could have. For map entries of at least 9
        // bytes, 90 remaining bytes allow a count of 10 at most. The bound also makes the cast to
        // std::size_t lossless.
        if (n > remaining() / min_item) fail("length beyond the end of the file");
        return static_cast<std::size_t>(n);
    }

    std::string text() {
        const std::size_t n = length(1);
        charge(n, 1);
        return std::string(take(n), n);
    }

    // Counts n items of size bytes against the budget before they are made.
    void charge(std::size_t n, std::size_t size) {
        // Compared by division so that n * size cannot overflow below. A budget of 4896 allows 612
        // items of 8 bytes. The budget is never given back, so it limits the sum over the whole
        // tree.
        if (n > budget_ / size)
            fail("its values would take more memory than a file of its size allows");
        budget_ -= n * size;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::size_t budget_;
};

}  // namespace

std::string encode_model_file(const Value& value) {
    std::string out(MODEL_FILE_MAGIC);
    Writer w(out);
    // The type of the constant fixes the field at 4 bytes, which decoding reads as std::uint32_t.
    w.raw(MODEL_FILE_VERSION);
    w.value(value);
    return out;
}

Value decode_model_file(std::string_view bytes) {
    Reader r(bytes);
    // The size is tested first: on a shorter input take() would report a truncated model file
    // instead of one that is no model file at all.
    if (bytes.size() < MODEL_FILE_MAGIC.size() ||
        std::string_view(r.take(MODEL_FILE_MAGIC.size()), MODEL_FILE_MAGIC.size()) !=
            MODEL_FILE_MAGIC)
        throw ModelFileError("not a model file");
    const auto version = r.raw<std::uint32_t>();
    // Must come before the tree is read, as the tags and payloads are only known for this version.
    if (version != MODEL_FILE_VERSION)
        throw ModelFileError("unsupported model file version " + std::to_string(version));
    Value v = r.top();
    // The tree marks its own end, so leftover bytes mean that the content is not what the encoder
    // wrote.
    if (r.remaining() != 0) throw ModelFileError("malformed model file: data after the end");
    return v;
}

bool write_model_file(const std::string& fname, const Value& value) {
    // The content is complete in memory before the file is touched, so an exception while encoding
    // leaves the file as it was.
    return write_file_atomic(fname, encode_model_file(value));
}

Value read_model_file(const std::string& fname) {
    // Texts, bytes and matrices are copied out while decoding, so the result does not depend on
    // the content read here.
    return decode_model_file(read_regular_file(fname, MODEL_FILE_MAX_BYTES));
}

}  // namespace zarn
