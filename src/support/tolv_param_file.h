// Parameter files: the version finder, the key = value splitter and the block reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/tolv_param_block.h"

namespace zarn {

inline constexpr const char* DELIM_VERSION = "version";
inline constexpr const char* PFILE_VERSION = "param_v1.0.0";
inline constexpr const char* DELIM_EQUAL = "=";
inline constexpr const char* DELIM_BOPEN = "{";
inline constexpr const char* DELIM_BCLOSE = "}";
inline constexpr const char* DELIM_COMMENT = "#";
inline constexpr const char* DELIM_COMMA = ",";

// The version word of a parameter file, lower case, or nullopt (also when unreadable: a
// missing file is traced, one that is no regular file or cannot be read is an error line).
// The file is read a block at a time up to its first version line.
std::optional<std::string> get_version(const std::string& fname);
// Splits one "key = value" line.
std::pair<std::string, ParamValue> get_kv_pair(std::string_view input_str);
// The block (or single entry) named by keyword, or nullopt. The file is read a block at a
// time, so memory follows the longest line and the block, not the file.
std::optional<ParamBlock> load_parameters(const std::string& pfile, const std::string& keyword);

}  // namespace zarn
