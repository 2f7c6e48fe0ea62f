// The model file: a magic header, a format version and one typed value tree.
//
// Loading executes nothing and trusts nothing: every length is checked against the bytes
// that remain, no matrix side may be longer than the file, the memory the values take is
// held to 8 bytes per byte of the file and the nesting depth is bounded, so a malformed file
// is an error, never a crash or a huge allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/tolv_value.h"

namespace zarn {

inline constexpr std::string_view MODEL_FILE_MAGIC{"ZARNMDL\x1a", 8};
inline constexpr std::uint32_t MODEL_FILE_VERSION = 1;
inline constexpr int MODEL_FILE_MAX_DEPTH = 64;
// The largest model file read: it is held whole while its value is decoded.
inline constexpr std::size_t MODEL_FILE_MAX_BYTES = std::size_t{1} << 30;

class ModelFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole file content for a value (header included).
std::string encode_model_file(const Value& value);
// The value of a whole file content; throws ModelFileError when malformed.
Value decode_model_file(std::string_view bytes);

// Atomic write; false on failure.
bool write_model_file(const std::string& fname, const Value& value);
// Throws ModelFileError (malformed) or FileError, a std::runtime_error (no regular file,
// unreadable, larger than MODEL_FILE_MAX_BYTES).
Value read_model_file(const std::string& fname);

}  // namespace zarn
