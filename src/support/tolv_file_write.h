// The atomic writer: every file the programs write is replaced as a whole or not at all.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zarn {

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
