// Parameter files: the version finder, the key = value splitter, the block reader and the
// atomic file writer.
#include "support/tolv_file_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

// What kind of file st is, for a message; nullptr for a regular file.
const char* not_regular_reason(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return nullptr;
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISFIFO(st.st_mode)) return "is a named pipe (FIFO)";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    return "is not a regular file";
}

std::string errno_reason(int err) {
    return "cannot be read: " + std::system_category().message(err);
}

// The size of an open regular file.
std::uint64_t size_of(const UniqueFd& fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
    return static_cast<std::uint64_t>(st.st_size);
}

// Lines of an open file, read a block at a time up to the size the file had when opened.
// Lines end at LF, CR LF or a lone CR; the terminators are not part of the lines, and the
// text after the last terminator is a line only when it is not empty.
class LineReader {
  public:
    LineReader(int fd, std::uint64_t size, std::string path)
        : fd_(fd), left_(size), path_(std::move(path)) {}

    // The next line, valid until the next call; nullopt at the end.
    std::optional<std::string_view> next() {
        for (;;) {
            // Only bytes not searched before are searched, so a long line costs its length once.
            const std::size_t from = std::max(pos_, searched_);
            const std::size_t end = buf_.find_first_of("\r\n", from);
            if (end != std::string::npos) {
                // A CR at the end of what is held may be the first half of CR LF.
                if (buf_[end] == '\r' && end + 1 == buf_.size() && !eof_) {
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

  private:
    static constexpr std::size_t BLOCK = 64 * 1024;

    // Drops the lines already given and appends the next block.
    void more() {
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
        if (n == 0 || left_ == 0) eof_ = true;
    }

    int fd_;
    std::uint64_t left_;
    std::string path_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::size_t searched_ = 0;
    bool eof_ = false;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_quoted(std::string_view v) {
    if (v.empty()) return false;
    return (v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'');
}

std::string_view strip_chars(std::string_view v, char c) {
    while (!v.empty() && v.front() == c)
        v.remove_prefix(1);
    while (!v.empty() && v.back() == c)
        v.remove_suffix(1);
    return v;
}

// The text between the first and the second "=" of a line (or its end), trimmed.
std::string value_part(std::string_view line) {
    const auto first = line.find(DELIM_EQUAL);
    if (first == std::string_view::npos) return {};
    const auto rest = line.substr(first + 1);
    return trim(rest.substr(0, rest.find(DELIM_EQUAL)));
}

}  // namespace

namespace {

// Whether a line is a version line, judged on its first characters only, so that a long line
// that is none is not copied.
bool is_version_line(std::string_view line) {
    const std::string head = to_lower(line.substr(0, 14));
    return starts_with(head, DELIM_VERSION) || starts_with(head, "<?xml version=") ||
           starts_with(head, "# version");
}

}  // namespace

std::optional<std::string> get_version(const std::string& fname) {
    if (dbgl > BRIEF) print_trace("opening file (" + fname + ")");

    try {
        const UniqueFd fd = open_regular_file(fname);
        LineReader lines(fd.get(), size_of(fd, fname), fname);
        while (const auto raw = lines.next()) {
            if (!is_version_line(*raw)) continue;
            const std::string line = to_lower(*raw);
            std::string rest =
                line.substr(line.find(DELIM_VERSION) + std::string_view(DELIM_VERSION).size());
            std::erase(rest, '=');
            std::istringstream words(rest);
            std::string word;
            // The first version line counts; one without a word names no version.
            if (!(words >> word)) return std::nullopt;
            std::erase(word, '"');
            return word;
        }
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Missing) {
            print_trace("file not found (" + fname + ")");
        } else {
            print_error("cannot read parameter file", e.what());
        }
    }
    return std::nullopt;
}

std::pair<std::string, ParamValue> get_kv_pair(std::string_view input_str) {
    const auto pieces = split(input_str, '=');
    std::string key = trim(pieces[0]);
    const std::string raw = pieces.size() > 1 ? trim(pieces[1]) : std::string();

    if (is_quoted(raw)) {
        return {std::move(key), std::string(strip_chars(strip_chars(raw, '\''), '"'))};
    }

    // Cut at each comma (and the blanks after it) whose next parenthesis is not ")".
    std::vector<std::string> items;
    std::size_t start = 0;
    // The first parenthesis after the current comma; searched again only once passed, so
    // that a long value is cut in linear time.
    std::size_t paren = 0;
    bool paren_known = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != ',') continue;
        if (!paren_known || (paren != std::string::npos && paren <= i)) {
            paren = raw.find_first_of("()", i + 1);
            paren_known = true;
        }
        if (paren != std::string::npos && raw[paren] == ')') continue;
        items.push_back(trim(std::string_view(raw).substr(start, i - start)));
        std::size_t next = i + 1;
        while (next < raw.size() && is_space(raw[next]))
            ++next;
        start = next;
        i = next - 1;
    }
    items.push_back(trim(std::string_view(raw).substr(std::min(start, raw.size()))));

    if (items.size() == 1) return {std::move(key), std::move(items.front())};
    return {std::move(key), std::move(items)};
}

std::optional<ParamBlock> load_parameters(const std::string& pfile, const std::string& keyword) {
    if (dbgl == FULL) print_trace("loading (" + pfile + " " + keyword + ")");

    const auto version = get_version(pfile);
    if (!version || *version != PFILE_VERSION) return std::nullopt;

    std::optional<UniqueFd> fd;
    std::uint64_t size = 0;
    try {
        fd.emplace(open_regular_file(pfile));
        size = size_of(*fd, pfile);
    } catch (const FileError&) {
        print_error("file not found", pfile);
        return std::nullopt;
    }

    ParamBlock result;
    bool in_block = false;
    LineReader lines(fd->get(), size, pfile);
    for (;;) {
        std::optional<std::string_view> next;
        try {
            next = lines.next();
        } catch (const FileError& e) {
            print_error("cannot read parameter file", e.what());
            return std::nullopt;
        }
        if (!next) break;
        const std::string_view line = *next;
        // Blank lines are common and mean nothing: skipped before any copy is made.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        // A quoted value keeps its blanks; everything else loses them.
        std::string work(line);
        if (!is_quoted(value_part(line))) {
            std::erase_if(work, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        }
        if (work.empty() || starts_with(work, DELIM_COMMENT)) continue;

        if (starts_with(work, keyword)) {
            if (work.find(DELIM_BOPEN) != std::string::npos) {
                in_block = true;
            } else if (work.find(DELIM_EQUAL) != std::string::npos) {
                // A single-line entry (such as ALGS) is the whole answer.
                auto [key, value] = get_kv_pair(work);
                ParamBlock single;
                single.set(key, std::move(value));
                return single;
            }
            continue;
        }

        if (!in_block) continue;
        if (work.find(DELIM_BCLOSE) != std::string::npos) return result;
        // A line without "=" means nothing inside a block.
        if (work.find(DELIM_EQUAL) == std::string::npos) continue;
        auto [key, value] = get_kv_pair(work);
        result.set(key, std::move(value));
    }

    if (!in_block) {
        print_error("invalid parameter file", pfile);
        return std::nullopt;
    }
    // A block that is never closed still gives what it held.
    return result;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd open_regular_file(const std::string& path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        const int err = errno;
        if (err == ENOENT) throw FileError(path, "does not exist", FileError::Kind::Missing);
        // A socket cannot be opened at all; name it rather than give the bare error.
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && not_regular_reason(st))
            throw FileError(path, not_regular_reason(st), FileError::Kind::NotRegular);
        throw FileError(path, errno_reason(err), FileError::Kind::Unreadable);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
    if (const char* reason = not_regular_reason(st))
        throw FileError(path, reason, FileError::Kind::NotRegular);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw FileError(path, errno_reason(errno), FileError::Kind::Unreadable);
    return fd;
}

std::string read_regular_file(const std::string& path, std::size_t max_bytes) {
    const UniqueFd fd = open_regular_file(path);
    const std::uint64_t size = size_of(fd, path);
    if (size > max_bytes) throw FileError::too_large(path, size, max_bytes);
    std::string content(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // Up to the size seen at the start: what is appended meanwhile is not read, and a file
    // that shrinks ends early.
    while (got < content.size()) {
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

void for_each_line(const std::string& path, const std::function<bool(std::string_view)>& on_line) {
    const UniqueFd fd = open_regular_file(path);
    LineReader lines(fd.get(), size_of(fd, path), path);
    while (const auto line = lines.next())
        if (!on_line(*line)) return;
}

bool is_readable(const std::string& path) {
    try {
        (void)open_regular_file(path);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Atomic writer

namespace {

// A save that cannot go on; what the writer callback throws is not one and passes through.
class SaveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string errno_text(int err) {
    return std::system_category().message(err);
}

// The folder and name of a path ("." for a bare name).
std::pair<std::string, std::string> split_path(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a save of path writes: path itself, or at the end of the links it names. A link
// whose target does not exist yet is written through: the target is made. Throws a reason
// when the end is not a regular file (or nothing).
std::string destination(const std::string& path) {
    std::string at = path;
    // As many links as the system itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            const int err = errno;
            if (err == ENOENT) return at;
            throw SaveError(at + " cannot be examined: " + errno_text(err));
        }
        if (S_ISREG(st.st_mode)) return at;
        if (!S_ISLNK(st.st_mode))
            throw SaveError(at + " " + not_regular_reason(st) +
                            "; only a regular file is replaced");
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) throw SaveError(at + " cannot be examined: " + errno_text(errno));
        target.resize(static_cast<std::size_t>(n));
        // A relative target is relative to the link's folder.
        if (target.empty() || target.front() != '/') {
            const auto [folder, name] = split_path(at);
            target = folder + "/" + target;
        }
        at = std::move(target);
    }
    throw SaveError(path + " names a chain of links too long to follow");
}

// The permissions of the file being replaced, or the usual ones for a new file.
mode_t mode_for(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The new content of one destination while it is written. Where the file system can, it is
// an unnamed file (O_TMPFILE) that vanishes by itself when the process dies; it is given a
// name only for the moment before the rename. Elsewhere it is the one hidden name
// ".<name>.zarn-tmp" beside the destination, which the next save of it removes first.
class PendingFile {
  public:
    explicit PendingFile(const std::string& target) : target_(target) {
        const auto [folder, name] = split_path(target);
        folder_ = folder;
        temp_ = folder + "/." + name + ".zarn-tmp";
        fd_.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_) return;
        const int err = errno;
        // Only a file system without unnamed files gets the named form.
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            throw SaveError("cannot create a file in " + folder + ": " + errno_text(err));
        (void)::unlink(temp_.c_str());
        fd_.reset(
            ::open(temp_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_) throw SaveError("cannot create " + temp_ + ": " + errno_text(errno));
        named_ = true;
    }
    ~PendingFile() {
        if (named_) ::unlink(temp_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_.get(); }

    // A name through which a writer that opens files by name reaches this file.
    std::string writer_path() const {
        if (named_) return temp_;
        std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
        if (::access(proc.c_str(), W_OK) == 0) return proc;
        return {};
    }

    // Synced, given its permissions, and renamed over the destination.
    void commit(mode_t mode) {
        if (::fchmod(fd_.get(), mode) != 0)
            throw SaveError("cannot set the permissions of " + target_ + ": " + errno_text(errno));
        if (::fsync(fd_.get()) != 0)
            throw SaveError("cannot write " + target_ + ": " + errno_text(errno));
        if (!named_) {
            // A leftover of an earlier save that died in this step.
            (void)::unlink(temp_.c_str());
            const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
            if (::linkat(fd_.get(), "", AT_FDCWD, temp_.c_str(), AT_EMPTY_PATH) != 0 &&
                ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                throw SaveError("cannot create " + temp_ + ": " + errno_text(errno));
            named_ = true;
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw SaveError("cannot replace " + target_ + ": " + errno_text(errno));
        named_ = false;
        // The rename itself reaches the disk with the folder.
        const UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) (void)::fsync(dir.get());
    }

  private:
    std::string target_;
    std::string folder_;
    std::string temp_;
    UniqueFd fd_;
    bool named_ = false;
};

// Runs one save: fill writes the pending file (false: the writer failed and said nothing).
template <class Fill>
bool save_atomic(const std::string& path, Fill&& fill,
                 const std::source_location& loc = std::source_location::current()) {
    try {
        const std::string target = destination(path);
        PendingFile pending(target);
        if (!fill(pending)) return false;
        pending.commit(mode_for(target));
        return true;
    } catch (const SaveError& e) {
        print_error("cannot write file", e.what(), loc);
        return false;
    }
}

}  // namespace

bool write_file_atomic(const std::string& path,
                       const std::function<bool(const std::string& temp_path)>& write) {
    return save_atomic(path, [&](const PendingFile& pending) {
        const std::string name = pending.writer_path();
        if (name.empty()) throw SaveError("no name for the new content of " + path);
        return write(name);
    });
}

bool write_file_atomic(const std::string& path, std::string_view content) {
    return save_atomic(path, [&](const PendingFile& pending) {
        if (!write_all(pending.fd(), content))
            throw SaveError("cannot write " + path + ": " + errno_text(errno));
        return true;
    });
}

}  // namespace zarn
