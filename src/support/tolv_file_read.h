// Safe readers: every file is opened by name through open_regular_file, which refuses what is
// no regular file, and read no further than the size it had when opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zarn {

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

// The size of an open regular file. Throws FileError.
std::uint64_t open_file_size(const UniqueFd& fd, const std::string& path);

// Why a file of this mode is not a regular file ("is a directory"), for a message; nullptr
// for a regular file.
const char* not_regular_reason(mode_t mode);

// Lines of an open file, read a block at a time up to the size the file had when opened.
// Lines end at LF, CR LF or a lone CR; the terminators are not part of the lines, and the
// text after the last terminator is a line only when it is not empty.
class LineReader {
  public:
    LineReader(int fd, std::uint64_t size, std::string path)
        : fd_(fd), left_(size), path_(std::move(path)) {}

    // The next line, valid until the next call; nullopt at the end. Throws FileError.
    std::optional<std::string_view> next();

  private:
    static constexpr std::size_t BLOCK = 64 * 1024;

    // Drops the lines already given and appends the next block.
    void more();

    int fd_;
    std::uint64_t left_;
    std::string path_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::size_t searched_ = 0;
    bool eof_ = false;
};

// Calls on_line for each line of a regular file (ends: LF, CR LF or a lone CR; the text after
// the last end only when not empty), read a block at a time, until it returns false. Throws
// FileError when path is no regular file or cannot be read.
void for_each_line(const std::string& path, const std::function<bool(std::string_view)>& on_line);

// True when path is a regular file that can be opened for reading (a pipe never blocks it).
bool is_readable(const std::string& path);

}  // namespace zarn
