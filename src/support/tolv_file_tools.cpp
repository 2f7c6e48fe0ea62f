// Parameter files: the version finder, the key = value splitter, the block reader and the
// atomic file writer.
#include "support/tolv_file_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

// The whole file, or nullopt when it is not a readable regular file. Devices and pipes
// are refused so that a stray path can never block or read without end.
std::optional<std::string> read_file(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

// Lines end at LF, CR LF or a lone CR; the terminators are not part of the lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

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

std::optional<std::string> get_version(const std::string& fname) {
    if (dbgl > BRIEF) print_trace("opening file (" + fname + ")");

    const auto content = read_file(fname);
    if (!content) {
        print_trace("file not found (" + fname + ")");
        return std::nullopt;
    }

    for (const auto raw : split_lines(*content)) {
        const std::string line = to_lower(raw);
        if (!starts_with(line, DELIM_VERSION) && !starts_with(line, "<?xml version=") &&
            !starts_with(line, "# version"))
            continue;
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

    const auto content = read_file(pfile);
    if (!content) {
        print_error("file not found", pfile);
        return std::nullopt;
    }

    ParamBlock result;
    bool in_block = false;
    for (const auto line : split_lines(*content)) {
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

namespace {

// Removes the temporary file unless it was renamed into place.
class TempFile {
  public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    std::string path_;
};

// The permissions of the file being replaced, or the usual ones for a new file.
mode_t mode_for(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whatever a writer left in the page cache reaches the disk before the rename.
bool sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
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

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

std::string file_error_text(const std::string& path, std::string_view what) {
    return path + " " + std::string(what);
}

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

}  // namespace

UniqueFd open_regular_file(const std::string& path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        const int err = errno;
        if (err == ENOENT) throw FileError(file_error_text(path, "does not exist"));
        // A socket cannot be opened at all; name it rather than the bare error.
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && not_regular_reason(st))
            throw FileError(file_error_text(path, not_regular_reason(st)));
        throw FileError(file_error_text(path, errno_reason(err)));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(file_error_text(path, errno_reason(errno)));
    if (const char* reason = not_regular_reason(st)) throw FileError(file_error_text(path, reason));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw FileError(file_error_text(path, errno_reason(errno)));
    return fd;
}

std::string read_regular_file(const std::string& path, std::size_t max_bytes) {
    const UniqueFd fd = open_regular_file(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(file_error_text(path, errno_reason(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes) {
        throw FileError(file_error_text(path, "is too large: " + std::to_string(size) +
                                                  " bytes, more than the limit of " +
                                                  std::to_string(max_bytes) + " bytes"));
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // Up to the size seen at the start: what is appended meanwhile is not read, and a file
    // that shrinks ends early.
    while (got < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(file_error_text(path, errno_reason(errno)));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return content;
}

bool is_readable(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

bool write_file_atomic(const std::string& path,
                       const std::function<bool(const std::string& temp_path)>& write) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // Replace the file a link points to, not the link.
    if (fs::is_symlink(target, ec)) {
        const auto resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name beside the target.
    std::string hidden(".");
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string tmpl = (folder / hidden).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    TempFile temp(tmpl);
    if (::close(fd) != 0) return false;

    if (!write(temp.path())) return false;
    if (::chmod(temp.path().c_str(), mode_for(target)) != 0) return false;
    if (!sync_file(temp.path())) return false;
    // A directory at path makes the rename fail and stays as it was.
    if (std::rename(temp.path().c_str(), target.c_str()) != 0) return false;
    temp.keep();
    return true;
}

bool write_file_atomic(const std::string& path, std::string_view content) {
    return write_file_atomic(path, [content](const std::string& temp_path) {
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = write_all(fd, content);
        return ::close(fd) == 0 && written;
    });
}

}  // namespace zarn
