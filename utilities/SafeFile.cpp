#include "utilities/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile
{
namespace
{
std::string systemReason(int error) { return std::strerror(error); }

std::string kindRefusal(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISFIFO(mode))
        return "it is a named pipe, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The file to be replaced: `path`, or for a link the regular file it leads to.
/// Returns false with a reason when the target must not be written over.
bool resolveTarget(const std::string& path, std::string& target, bool& exists, struct stat& info, std::string& reason)
{
    target = path;
    exists = false;
    if (path.empty())
    {
        reason = "no file name was given";
        return false;
    }
    if (::lstat(path.c_str(), &info) != 0)
    {
        if (errno == ENOENT)
            return true; // a new file; a missing folder is reported when the file is created
        reason = systemReason(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode))
    {
        if (::stat(path.c_str(), &info) != 0)
        {
            reason = errno == ENOENT ? "it is a link to a file that does not exist" : systemReason(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode))
        {
            reason = kindRefusal(info.st_mode);
            return false;
        }
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
        {
            reason = systemReason(errno);
            return false;
        }
        target = resolved;
    }
    else if (!S_ISREG(info.st_mode))
    {
        reason = kindRefusal(info.st_mode);
        return false;
    }
    // A file its owner made read-only stays as it is, as when it was written in place.
    if (::access(target.c_str(), W_OK) != 0)
    {
        reason = systemReason(errno);
        return false;
    }
    exists = true;
    return true;
}

/// A new, empty file in `folder` whose name starts with `stem`; -1 and errno on failure.
int createBeside(const std::string& folder, const std::string& stem, std::string& created)
{
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        created = folder + "/." + stem + ".part-" + std::to_string(::getpid()) + "-" +
                  std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL) + "-" +
                  std::to_string(counter++);
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

/// A rename reaches the disk with the folder that holds the file.
void syncFolderOf(const std::string& file)
{
    const int folder = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
} // namespace

std::string refusal(const std::string& path)
{
    std::string target, reason;
    bool exists = false;
    struct stat info{};
    if (!resolveTarget(path, target, exists, info, reason))
        return reason;
    return std::string();
}

namespace
{
/// A file whose new bytes are written beside its target, not yet moved over it.
struct Staged
{
    std::string target;     // the file that takes the bytes (a link's file)
    std::string temporary;  // the finished bytes, beside it
    bool exists = false;    // the target is there (to be replaced, not created)
};

/// Writes the bytes beside the target `path` resolves to and flushes them;
/// false with `reason` (and nothing left behind) on failure.
bool stage(const std::string& path, const void* data, std::size_t size, Staged& staged, std::string& reason)
{
    struct stat info{};
    if (!resolveTarget(path, staged.target, staged.exists, info, reason))
        return false;

    // Short enough that the stem and its suffix fit in one name.
    const std::string stem = lastComponent(staged.target).substr(0, 160);
    const int fd = createBeside(folderOf(staged.target), stem, staged.temporary);
    if (fd < 0)
    {
        reason = systemReason(errno);
        return false;
    }
    auto fail = [&](int error) {
        ::unlink(staged.temporary.c_str());
        reason = systemReason(error);
        return false;
    };
    if (staged.exists)
    {
        // The new file keeps the old one's permissions (and, where allowed, its owner).
        if (::fchmod(fd, info.st_mode & 07777) != 0)
        {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (::geteuid() == 0 && ::fchown(fd, info.st_uid, info.st_gid) != 0)
        {
            // Kept by root's own account: the file is still written.
        }
    }
    if (!writeAll(fd, static_cast<const char*>(data), size) || ::fsync(fd) != 0)
    {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0)
        return fail(errno);
    return true;
}

/// Moves a staged file over its target; false with `reason` (the staged file
/// removed, the target as it was) on failure.
bool commit(const Staged& staged, std::string& reason)
{
    // The target may have changed kind since it was looked at: look again right before.
    if (const std::string late = refusal(staged.target); !late.empty())
    {
        ::unlink(staged.temporary.c_str());
        reason = late;
        return false;
    }
    if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0)
    {
        reason = systemReason(errno);
        ::unlink(staged.temporary.c_str());
        return false;
    }
    syncFolderOf(staged.target);
    return true;
}

/// A second name for the existing file `target`, beside it, under which its
/// bytes stay while the set replaces it; false with errno set on failure.
bool keepAside(const std::string& target, std::string& aside)
{
    const std::string stem = lastComponent(target).substr(0, 160);
    // createBeside's names, so that one left by a killed run is cleared as its
    // other leftovers are: made and then replaced by a hard link.
    const int fd = createBeside(folderOf(target), stem, aside);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(aside.c_str());
    return ::link(target.c_str(), aside.c_str()) == 0;
}
} // namespace

bool write(const std::string& path, const void* data, std::size_t size, std::string& reason)
{
    reason.clear();
    Staged staged;
    return stage(path, data, size, staged, reason) && commit(staged, reason);
}

bool writeSet(const std::vector<std::pair<std::string, std::string>>& files, std::string& reason)
{
    reason.clear();
    std::vector<Staged> staged(files.size());
    auto dropStaged = [&](std::size_t from) {
        for (std::size_t i = from; i < staged.size(); ++i)
            if (!staged[i].temporary.empty())
                ::unlink(staged[i].temporary.c_str());
    };
    // Every target is looked at first, and every new file written in full,
    // before any old file is touched.
    for (const auto& [path, bytes] : files)
    {
        std::string target, why;
        bool exists = false;
        struct stat info{};
        if (!resolveTarget(path, target, exists, info, why))
        {
            reason = path + ": " + why;
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        std::string why;
        if (!stage(files[i].first, files[i].second.data(), files[i].second.size(), staged[i], why))
        {
            staged[i].temporary.clear();
            dropStaged(0);
            reason = files[i].first + ": " + why;
            return false;
        }
    }
    // The old files stay reachable under a second name until the last new
    // one is in place, so that a failed move can put every one of them back.
    std::vector<std::string> aside(files.size());
    auto dropAside = [&] {
        for (const std::string& name : aside)
            if (!name.empty())
                ::unlink(name.c_str());
    };
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        if (!staged[i].exists)
            continue;
        if (!keepAside(staged[i].target, aside[i]))
        {
            const int error = errno;
            aside[i].clear();
            dropAside();
            dropStaged(0);
            reason = files[i].first + ": the old file cannot be kept aside while the set is replaced (" +
                     systemReason(error) + ")";
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        std::string why;
        if (commit(staged[i], why))
            continue;
        // Back to the old set: the files already moved give way to what was there.
        reason = files[i].first + ": " + why;
        for (std::size_t k = 0; k < i; ++k)
        {
            if (aside[k].empty())
                ::unlink(staged[k].target.c_str());
            else if (::rename(aside[k].c_str(), staged[k].target.c_str()) == 0)
                aside[k].clear();
            else // never dropped: the old bytes stay under the second name
                reason += "; the old " + staged[k].target + " could not be put back and is kept as " + aside[k];
            syncFolderOf(staged[k].target);
        }
        for (std::size_t k = i; k < files.size(); ++k)
            if (!aside[k].empty())
                ::unlink(aside[k].c_str());
        dropStaged(i + 1);
        return false;
    }
    dropAside();
    return true;
}

bool moveOver(const std::string& finished, const std::string& path, std::string& reason)
{
    reason.clear();
    std::string target;
    bool exists = false;
    struct stat info{};
    if (!resolveTarget(path, target, exists, info, reason))
        return false;
    if (::rename(finished.c_str(), target.c_str()) == 0)
    {
        syncFolderOf(target);
        return true;
    }
    if (errno != EXDEV)
    {
        reason = systemReason(errno);
        return false;
    }
    // Another file system: the bytes are copied beside the target first.
    std::ifstream in(finished, std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    if (!in || in.bad())
    {
        reason = "the finished file " + finished + " cannot be read";
        return false;
    }
    if (!write(path, bytes.str(), reason))
        return false;
    ::unlink(finished.c_str());
    return true;
}

} // namespace SafeFile
