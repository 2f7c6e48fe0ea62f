// Parameter files: the version finder, the key = value splitter and the block reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zarn {

inline constexpr const char* DELIM_VERSION = "version";
inline constexpr const char* PFILE_VERSION = "param_v1.0.0";
inline constexpr const char* DELIM_EQUAL = "=";
inline constexpr const char* DELIM_BOPEN = "{";
inline constexpr const char* DELIM_BCLOSE = "}";
inline constexpr const char* DELIM_COMMENT = "#";
inline constexpr const char* DELIM_COMMA = ",";

// One parameter value: a single text or a sequence of texts.
using ParamValue = std::variant<std::string, std::vector<std::string>>;

// One block of a parameter file: an insertion-ordered map. A key set twice keeps its first
// place and takes the last value. Keys are indexed, so that a block of n entries is built in
// time linear in n.
class ParamBlock {
  public:
    using Entry = std::pair<std::string, ParamValue>;

    ParamBlock() = default;
    ParamBlock(std::initializer_list<Entry> entries);

    void set(const std::string& key, ParamValue value);
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    const ParamValue* find(const std::string& key) const;
    bool erase(const std::string& key);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const ParamBlock& other) const { return entries_ == other.entries_; }

  private:
    std::vector<Entry> entries_;
    // Key to its place in entries_.
    std::unordered_map<std::string, std::size_t> index_;
};

// A value as one text: a sequence joined with ", " (the form the writer uses).
std::string param_text(const ParamValue& value);
// The value of key as one text; a missing key is an empty text.
std::string param_text(const ParamBlock& params, const std::string& key);
// A value as a sequence: a single text is a sequence of one.
std::vector<std::string> param_items(const ParamValue& value);

// The version word of a parameter file, lower case, or nullopt (also when unreadable: a
// missing file is traced, one that is no regular file or cannot be read is an error line).
// The file is read a block at a time up to its first version line.
std::optional<std::string> get_version(const std::string& fname);
// Splits one "key = value" line.
std::pair<std::string, ParamValue> get_kv_pair(std::string_view input_str);
// The block (or single entry) named by keyword, or nullopt. The file is read a block at a
// time, so memory follows the longest line and the block, not the file.
std::optional<ParamBlock> load_parameters(const std::string& pfile, const std::string& keyword);

// Calls on_line for each line of a regular file (ends: LF, CR LF or a lone CR; the text after
// the last end only when not empty), read a block at a time, until it returns false. Throws
// FileError when path is no regular file or cannot be read.
void for_each_line(const std::string& path, const std::function<bool(std::string_view)>& on_line);

// True when path is a regular file that can be opened for reading (a pipe never blocks it).
bool is_readable(const std::string& path);

// A file that cannot be opened or read as a regular file; what() is the path and the reason
// ("/data/x.csv is a directory"), reason() the reason alone.
class FileError : public std::runtime_error {
  public:
    enum class Kind { Missing, NotRegular, Unreadable, TooLarge };
    FileError(const std::string& path, const std::string& reason, Kind kind)
        : std::runtime_error(path + " " + reason), reason_(reason), kind_(kind) {}
    explicit FileError(const std::string& what)
        : std::runtime_error(what), reason_(what), kind_(Kind::Unreadable) {}
    const std::string& reason() const { return reason_; }
    Kind kind() const { return kind_; }

    // A file of size bytes where at most limit are read.
    static FileError too_large(const std::string& path, std::uint64_t size, std::uint64_t limit) {
        return FileError(path,
                         "is too large: " + std::to_string(size) +
                             " bytes, more than the limit of " + std::to_string(limit) + " bytes",
                         Kind::TooLarge);
    }

  private:
    std::string reason_;
    Kind kind_;
};

// An open file descriptor, closed when the holder goes; -1 holds nothing.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Opens path for reading when it is a regular file (a link is followed). The check is made on
// the opened descriptor, so the path cannot be swapped between check and use, and the open
// never blocks on a named pipe. Throws FileError naming the path and what is wrong.
UniqueFd open_regular_file(const std::string& path);

// The whole of a regular file, read through open_regular_file. At most the size the file had
// when it was opened is read (a file that grows meanwhile is cut there); a size above
// max_bytes is refused. Throws FileError.
std::string read_regular_file(const std::string& path, std::size_t max_bytes);

// Replaces path as a whole or not at all. The new content is written to a file in the
// destination's folder (so that the rename stays within one file system), synced and renamed
// over the destination. Where the file system allows, that file has no name while it is
// written (O_TMPFILE), so a process killed meanwhile leaves nothing; it is named
// ".<name>.zarn-tmp" only for the rename (or, on other file systems, all along), and the next
// save of the same destination removes such a leftover. write(temp_path) gets a name that
// reaches the file (/proc/self/fd/N, or the hidden name) and may open it afresh, truncating.
//
// The destination is path, or the end of the links path names: a link to an existing file
// replaces that file and keeps the link; a dangling link is written through, creating its
// target in the target's folder. Only a regular file or nothing is replaced: a directory,
// named pipe, device or socket (also at the end of a link) is refused. The file is private
// while it is written; the result gets the permissions of the file it replaces, or those of
// a new file under the umask.
//
// False on any failure, with an error line saying why (none when write returns false); write
// is not called when no file could be made. Nothing stays behind, not even when write
// throws (the exception passes on).
bool write_file_atomic(const std::string& path,
                       const std::function<bool(const std::string& temp_path)>& write);
// The same for a text (any bytes) already in memory.
bool write_file_atomic(const std::string& path, std::string_view content);

}  // namespace zarn
