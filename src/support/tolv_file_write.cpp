#include "support/tolv_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <source_location>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"

namespace zarn {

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
            throw SaveError(at + " " + not_regular_reason(st.st_mode) +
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
