// Paths that name no regular file, for the tests of every reader: each must be refused at
// once, without blocking on a pipe or reading a device without end.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zarn_temp_dir.h"

namespace zarn::test {

struct HostilePath {
    std::string name;
    std::string path;
    // What the message says about it.
    std::string reason;
};

// Made inside dir: a folder, a named pipe with no writer, a socket, a link to a device; and
// the devices that never end or never stop giving bytes. The path of each ends in suffix so
// that readers choosing by extension take it for one of theirs.
inline std::vector<HostilePath> hostile_paths(const TempDir& dir, const std::string& suffix) {
    std::vector<HostilePath> paths;
    const std::string folder = dir.path("folder" + suffix);
    std::filesystem::create_directory(folder);
    paths.push_back({"directory", folder, "is a directory"});

    const std::string fifo = dir.path("fifo" + suffix);
    if (::mkfifo(fifo.c_str(), 0600) == 0)
        paths.push_back({"fifo", fifo, "is a named pipe (FIFO)"});

    const std::string sock = dir.path("sock" + suffix);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd >= 0 && sock.size() < sizeof(addr.sun_path)) {
        std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
            paths.push_back({"socket", sock, "is a socket"});
    }
    if (fd >= 0) ::close(fd);

    paths.push_back({"zero device", "/dev/zero", "is a device"});
    paths.push_back({"random device", "/dev/urandom", "is a device"});
    const std::string link = dir.path("device_link" + suffix);
    std::filesystem::create_symlink("/dev/zero", link);
    paths.push_back({"link to a device", link, "is a device"});
    paths.push_back({"missing", dir.path("missing" + suffix), "does not exist"});
    return paths;
}

}  // namespace zarn::test
