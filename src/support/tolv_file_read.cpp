/*
 * Reads regular files through POSIX descriptors, either whole or line by line, and reports
 * failures as FileError with the path and a reason. Every read starts in open_regular_file, which
 * checks the kind of file; the size is then taken from the open descriptor. LineReader::next cuts
 * lines out of a buffer that more() refills.
 */
#include "support/tolv_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace zarn {

namespace {

std::string errno_reason(int err) {
    return "cannot be read: " + std::system_category().message(err);
}

}  // namespace

// Returns null for a regular file, so callers use the result both as the test and as the message
// text.
const char* not_regular_reason(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

std::uint64_t open_file_size(const UniqueFd& fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
    return static_cast<std::uint64_t>(st.st_size);
}

// The returned view points into buf_, which the next call may shift or reallocate, so a caller
// must copy what it keeps. CR, LF and CR LF each end a line: "a\r\nb" gives "a", then "b", then
// nullopt. A terminator at the very end adds no empty line.
std::optional<std::string_view> LineReader::next() {
    for (;;) {
        // Only bytes not searched before are searched, so a long line costs its length once.
        const std::size_t from = std::max(pos_, searched_);
        const std::size_t end = buf_.find_first_of("\r\n", from);
        if (end != std::string::npos) {
            // A CR at the end of what is held may be the first half of CR LF.
            if (buf_[end] == '\r' && end + 1 == buf_.size() && !eof_) {
                // Stops at the CR, not past it, so the next pass finds it again with the following
                // byte held or eof_ set. Otherwise the LF of a split CR LF would come out as an
                // extra empty line.
                searched_ = end;
                more();
                continue;
            }
            const std::string_view line(buf_.data() + pos_, end - pos_);
            pos_ = end + 1;
            if (buf_[end] == '\r' && pos_ < buf_.size() && buf_[pos_] == '\n') ++pos_;
            searched_ = pos_;
            return line;
        }
        searched_ = buf_.size();
        if (eof_) {
            if (pos_ >= buf_.size()) return std::nullopt;
            const std::string_view line(buf_.data() + pos_, buf_.size() - pos_);
            pos_ = buf_.size();
            return line;
        }
        more();
    }
}

void LineReader::more() {
    // Drops the lines already handed out and moves both positions back by the same amount.
    // searched_ is never below pos_ here, so the subtraction cannot wrap.
    buf_.erase(0, pos_);
    searched_ -= pos_;
    pos_ = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, left_));
    const std::size_t held = buf_.size();
    buf_.resize(held + want);
    ssize_t n = 0;
    do {
        n = want == 0 ? 0 : ::read(fd_, buf_.data() + held, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        throw FileError(path_, errno_reason(errno), FileError::Kind::Unreadable);
    }
    buf_.resize(held + static_cast<std::size_t>(n));
    left_ -= static_cast<std::uint64_t>(n);
    // A read of 0 with bytes still due means the file has shrunk; left_ at 0 ends the input
    // without another read, ignoring anything appended.
    if (n == 0 || left_ == 0) eof_ = true;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd open_regular_file(const std::string& path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // Saved at once, because the stat call below can overwrite errno.
        const int err = errno;
        if (err == ENOENT) throw FileError(path, "does not exist", FileError::Kind::Missing);
        // A socket cannot be opened at all; name it rather than give the bare error.
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && not_regular_reason(st.st_mode))
            throw FileError(path, not_regular_reason(st.st_mode), FileError::Kind::NotRegular);
        throw FileError(path, errno_reason(err), FileError::Kind::Unreadable);
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the answer holds for the file actually opened even if
    // the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
    if (const char* reason = not_regular_reason(st.st_mode))
        throw FileError(path, reason, FileError::Kind::NotRegular);
    // The flag served only the open; the caller gets a descriptor in ordinary blocking mode.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
    return fd;
}

std::string read_regular_file(const std::string& path, std::size_t max_bytes) {
    const UniqueFd fd = open_regular_file(path);
    const std::uint64_t size = open_file_size(fd, path);
    // Checked before the buffer is allocated; a file of exactly max_bytes is accepted.
    if (size > max_bytes) throw FileError::too_large(path, size, max_bytes);
    std::string content(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // Up to the size seen at the start: what is appended meanwhile is not read, and a file
    // that shrinks ends early.
    while (got < content.size()) {
        // One read may deliver less than asked, so each pass continues at got.
        const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return content;
}

// on_line returns false to stop early. Its view is good only during the call, and fd must outlive
// lines, which holds just the raw number.
void for_each_line(const std::string& path, const std::function<bool(std::string_view)>& on_line) {
    const UniqueFd fd = open_regular_file(path);
    LineReader lines(fd.get(), open_file_size(fd, path), path);
    while (const auto line = lines.next())
        if (!on_line(*line)) return;
}

// True only for a regular file that opens, so a directory gives false. The answer covers this
// moment only; a later open can still throw.
bool is_readable(const std::string& path) {
    try {
        (void)open_regular_file(path);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace zarn
