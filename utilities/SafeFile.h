#pragma once

// The one way the program writes a file the user named: the bytes go to a new
// file beside the target, are flushed to the disk, and only then is that file
// renamed over the target. A failure at any step leaves the old file as it
// was and says why in the system's words. A save killed before it ends leaves
// its hidden part file, which the next start removes (utilities/Leftovers). A target that exists and is not a
// regular file (a device, a named pipe, a socket, a folder) is refused before
// anything is written. Plain C++17 over POSIX: no Qt.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace SafeFile
{
/// Writes `size` bytes to `path` as described above. On failure returns false
/// and sets `reason` to why (for example "No space left on device", or "it is
/// a device, not a regular file"); the target is then unchanged and no
/// temporary file is left behind. A link to a regular file replaces the file
/// it points to and keeps the link.
bool write(const std::string& path, const void* data, std::size_t size, std::string& reason);
inline bool write(const std::string& path, const std::string& bytes, std::string& reason)
{
    return write(path, bytes.data(), bytes.size(), reason);
}

/// Replaces a set of files that belong together (path, bytes), all or
/// nothing: every target is checked and every new file written in full
/// beside its target before any old file is replaced; the old files are
/// kept under a second name until the last new one is in place, and a
/// failure puts back the ones already replaced (and removes the ones that
/// were new). On failure returns false and sets `reason` to the file that
/// failed and why ("a.roi: it is a folder, not a file"); the files are then
/// as they were. Each file follows write()'s rules.
bool writeSet(const std::vector<std::pair<std::string, std::string>>& files, std::string& reason);

/// Moves the finished file `finished` over `path` under the same rules: a
/// target that is not a regular file is refused, a link keeps pointing at the
/// file that takes the new bytes, and the old file stays as it was on any
/// failure. Within one file system the move is a rename; across file systems
/// the bytes are written beside the target as write() does and `finished`
/// is removed. On failure `finished` stays where it was.
bool moveOver(const std::string& finished, const std::string& path, std::string& reason);

/// Replaces files that belong together (a series and its gradient files)
/// all or nothing: each pair is a finished file and the file it replaces,
/// under moveOver's rules. Every target is checked, and every new file and a
/// keeper of every old one are placed beside their targets, before any
/// target changes; then the targets are replaced one by one, and should one
/// replacement fail, those already replaced get their old files back (a
/// target that did not exist goes again). On failure returns false with the
/// file and the reason; the targets are then as they were. The finished
/// files are used up either way.
bool replaceTogether(const std::vector<std::pair<std::string, std::string>>& moves, std::string& reason);

/// Why `path` cannot be written over, or "" when it is missing or a regular
/// file (directly or through links).
std::string refusal(const std::string& path);

} // namespace SafeFile
