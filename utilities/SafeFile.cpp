#include "utilities/SafeFile.h"

#include "utilities/Leftovers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

/// A new, empty part file in `folder` for the file name `stem`, recorded in
/// the leftovers' register under `entry`; -1 and errno on failure.
int createBeside(const std::string& folder, const std::string& stem, std::string& created, std::string& entry)
{
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        created = folder + "/" +
                  Leftovers::partName(stem, std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL) + "-" +
                                                std::to_string(counter++));
        // Recorded before it exists: a process killed in between leaves an
        // entry that names no file, never a file that no entry names.
        entry = Leftovers::record(created);
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        const int error = errno;
        Leftovers::forget(entry);
        entry.clear();
        if (error != EEXIST)
        {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

/// Forgets a part's register entry when it goes out of scope.
struct Recorded
{
    std::string entry;
    ~Recorded() { Leftovers::forget(entry); }
};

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

bool write(const std::string& path, const void* data, std::size_t size, std::string& reason)
{
    reason.clear();
    std::string target;
    bool exists = false;
    struct stat info{};
    if (!resolveTarget(path, target, exists, info, reason))
        return false;

    // Short enough that the stem and its suffix fit in one name.
    const std::string stem = lastComponent(target).substr(0, 160);
    std::string temporary;
    Recorded recorded;
    const int fd = createBeside(folderOf(target), stem, temporary, recorded.entry);
    if (fd < 0)
    {
        reason = systemReason(errno);
        return false;
    }
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        reason = systemReason(error);
        return false;
    };
    if (exists)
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
    // The target may have changed kind since it was looked at: look again right before.
    if (const std::string late = refusal(target); !late.empty())
    {
        ::unlink(temporary.c_str());
        reason = late;
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno);
    syncFolderOf(target);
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

namespace
{
/// Copies the bytes of `source` into the open file `fd` and flushes them to the disk.
bool copyInto(int fd, const std::string& source, int& error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        error = errno;
        return false;
    }
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = errno;
            ::close(in);
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(fd, buffer, static_cast<std::size_t>(n)))
        {
            error = errno;
            ::close(in);
            return false;
        }
    }
    ::close(in);
    if (::fsync(fd) != 0)
    {
        error = errno;
        return false;
    }
    return true;
}

/// One file of a set: where its bytes wait beside the target, and where the
/// old file is kept until the whole set has been replaced.
struct SetMember
{
    std::string finished;
    std::string path;
    std::string target;
    bool existed = false;
    mode_t mode = 0;
    std::string part;
    std::string backup;
    Recorded partRecord;
    Recorded backupRecord;
    bool replaced = false;
};

/// A new part beside `member`'s target that holds the bytes of `source`: a
/// rename when `move` and both lie on one file system, else a copy.
bool partWith(SetMember& member, const std::string& source, bool move, std::string& part, Recorded& record,
              int& error)
{
    const std::string stem = lastComponent(member.target).substr(0, 160);
    const int fd = createBeside(folderOf(member.target), stem, part, record.entry);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    if (move && ::rename(source.c_str(), part.c_str()) == 0)
    {
        ::close(fd);
        return true;
    }
    // A hard link keeps the old file's bytes without a copy.
    if (!move && ::unlink(part.c_str()) == 0 && ::link(source.c_str(), part.c_str()) == 0)
    {
        ::close(fd);
        return true;
    }
    if (!move)
    {
        // The name was given up for the link: taken again for the copy.
        ::close(fd);
        const int again = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (again < 0)
        {
            error = errno;
            return false;
        }
        const bool copied = copyInto(again, source, error);
        ::close(again);
        if (!copied)
            ::unlink(part.c_str());
        return copied;
    }
    const bool copied = copyInto(fd, source, error);
    ::close(fd);
    if (!copied)
        ::unlink(part.c_str());
    else
        ::unlink(source.c_str());
    return copied;
}
} // namespace

bool replaceTogether(const std::vector<std::pair<std::string, std::string>>& moves, std::string& reason)
{
    reason.clear();
    std::vector<SetMember> set(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i)
    {
        SetMember& member = set[i];
        member.finished = moves[i].first;
        member.path = moves[i].second;
        struct stat info{};
        std::string why;
        if (!resolveTarget(member.path, member.target, member.existed, info, why))
        {
            reason = member.path + ": " + why;
            return false;
        }
        member.mode = info.st_mode & 07777;
    }
    // Gives up the set: the parts made so far go, and every target already
    // replaced gets its old file back (or goes, when it was new).
    auto giveUp = [&](const std::string& path, int error) {
        reason = path + ": " + systemReason(error);
        for (SetMember& member : set)
        {
            if (member.replaced)
            {
                if (!member.existed)
                    ::unlink(member.target.c_str());
                else if (::rename(member.backup.c_str(), member.target.c_str()) != 0)
                {
                    // Never dropped: the old bytes stay under the keeper's name.
                    reason += "; the old " + member.target + " could not be put back and is kept as " + member.backup;
                    member.backup.clear();
                }
                syncFolderOf(member.target);
            }
            else if (!member.part.empty())
                ::unlink(member.part.c_str());
            if (!member.backup.empty())
                ::unlink(member.backup.c_str());
        }
        return false;
    };
    // Every new file and every old one's keeper beside its target before any target changes.
    for (SetMember& member : set)
    {
        int error = 0;
        if (!partWith(member, member.finished, true, member.part, member.partRecord, error))
        {
            member.part.clear();
            return giveUp(member.path, error);
        }
        if (member.existed && ::chmod(member.part.c_str(), member.mode) != 0)
            return giveUp(member.path, errno);
        if (member.existed && !partWith(member, member.target, false, member.backup, member.backupRecord, error))
        {
            member.backup.clear();
            return giveUp(member.path, error);
        }
    }
    for (SetMember& member : set)
    {
        // The target may have changed kind since it was looked at.
        if (const std::string late = refusal(member.target); !late.empty())
        {
            giveUp(member.path, 0);
            reason = member.path + ": " + late;
            return false;
        }
        if (::rename(member.part.c_str(), member.target.c_str()) != 0)
            return giveUp(member.path, errno);
        member.replaced = true;
    }
    for (SetMember& member : set)
    {
        syncFolderOf(member.target);
        if (!member.backup.empty())
            ::unlink(member.backup.c_str());
    }
    return true;
}

bool writeSet(const std::vector<std::pair<std::string, std::string>>& files, std::string& reason)
{
    reason.clear();
    // Every target is looked at before anything is written.
    std::vector<std::string> targets(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        std::string why;
        bool exists = false;
        struct stat info{};
        if (!resolveTarget(files[i].first, targets[i], exists, info, why))
        {
            reason = files[i].first + ": " + why;
            return false;
        }
    }
    // Each file's bytes, written in full and flushed, in a part beside its
    // target; replaceTogether then puts the whole set in place or none of it.
    std::vector<Recorded> records(files.size());
    std::vector<std::pair<std::string, std::string>> moves;
    auto dropWritten = [&] {
        for (const auto& move : moves)
            ::unlink(move.first.c_str());
    };
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const auto& [path, bytes] = files[i];
        const std::string& target = targets[i];
        std::string part;
        const int fd = createBeside(folderOf(target), lastComponent(target).substr(0, 160), part, records[i].entry);
        if (fd < 0)
        {
            reason = path + ": " + systemReason(errno);
            dropWritten();
            return false;
        }
        const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        const int error = errno;
        if (::close(fd) != 0 || !written)
        {
            reason = path + ": " + systemReason(written ? errno : error);
            ::unlink(part.c_str());
            dropWritten();
            return false;
        }
        moves.emplace_back(part, path);
    }
    const bool replaced = replaceTogether(moves, reason);
    // The parts replaceTogether did not take are gone with a failed set.
    if (!replaced)
        dropWritten();
    return replaced;
}

} // namespace SafeFile
