/*
 * Marks unfinished files and folders with the id of the process that makes them, and lets a later
 * process delete those whose id no longer runs. A part file also gets a register entry, named by
 * process id and holding the file's absolute path, which lasts until forget or the clean-up
 * unlinks it. The clean-up goes through the register first and the temporary folder second. It
 * parses the names that record, partName and workFolderStem build, so the two sides must change
 * together.
 */
#include "utilities/Leftovers.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Leftovers
{
namespace
{
std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id that `text` starts with, followed by `end`; 0 when there is none.
pid_t leadingPid(const std::string& text, char end)
{
    // With '-' as `end`, "1234-77-0" gives 1234, while "1234" gives 0 because nothing follows the
    // digits. An eleventh digit fails the test for `end`.
    std::size_t digits = 0;
    while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits >= text.size() || text[digits] != end)
        return 0;
    const long value = std::strtol(text.substr(0, digits).c_str(), nullptr, 10);
    return value > 0 && value <= 0x3FFFFFFF ? pid_t(value) : 0;
}

bool makeFolders(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && std::filesystem::is_directory(folder, error);
}

// The names are gathered and the directory closed before callers delete anything, because POSIX
// does not say whether readdir still shows entries removed during a scan. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

// The process that reads the register later may have another working directory. If getcwd fails
// the path stays relative, and removeRecordedParts will not delete a file by such a path.
std::string absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr)
        return path;
    return std::string(here) + "/" + path;
}

// The part files named in the register by entries of ended processes.
void removeRecordedParts(std::vector<std::string>& removed)
{
    const std::string folder = registerFolder();
    if (folder.empty())
        return;
    for (const std::string& name : namesIn(folder))
    {
        const pid_t pid = leadingPid(name, '-');
        if (pid == 0 || processRuns(pid))
            continue;
        const std::string entry = folder + "/" + name;
        std::ifstream in(entry);
        std::string path;
        std::getline(in, path);
        in.close();
        // Only what that process itself named as its part file.
        const std::string file = baseName(path);
        // For process 1234 the file name must contain ".part-1234-", as partName writes it. The
        // trailing dash keeps 12345 from matching.
        const std::string mark = ".part-" + std::to_string(pid) + "-";
        struct stat info{};
        // lstat examines a link itself, so a link is not taken for a regular file. The entry is
        // unlinked afterwards whether or not the file was.
        if (!path.empty() && path.front() == '/' && file.size() > 1 && file.front() == '.' &&
            file.find(mark) != std::string::npos && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink(path.c_str()) == 0)
            removed.push_back(path);
        ::unlink(entry.c_str());
    }
}

// The work folders of ended processes in the temporary folder.
void removeWorkFolders(const std::string& temporaryFolder, const std::vector<std::string>& prefixes,
                       std::vector<std::string>& removed)
{
    for (const std::string& name : namesIn(temporaryFolder))
        for (const std::string& prefix : prefixes)
        {
            if (prefix.empty() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            // For the prefix "job_" and the name "job_1234_Ab", the text parsed is "1234_Ab",
            // which gives 1234.
            const pid_t pid = leadingPid(name.substr(prefix.size()), '_');
            if (pid == 0 || processRuns(pid))
                continue;
            const std::string path = temporaryFolder + "/" + name;
            struct stat info{};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
                continue;
            std::error_code error;
            std::filesystem::remove_all(path, error); // links inside are removed, never followed
            if (!error)
                removed.push_back(path);
        }
}
} // namespace

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but may
// not be signalled. Ids of 0 and below address process groups in kill, so they are turned away
// first.
bool processRuns(pid_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string registerFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/feln/unfinished";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/feln/unfinished";
    return std::string();
}

std::string record(const std::string& path)
{
    const std::string folder = registerFolder();
    if (folder.empty() || !makeFolders(folder))
        return std::string();
    // The counter separates the entries of one process; the salt makes a clash unlikely with
    // entries left by an ended process whose id has been reused.
    static std::atomic<unsigned> counter{0};
    static const unsigned long long salt = std::random_device{}();
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const std::string entry = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(salt % 1000003) +
                                  "-" + std::to_string(counter++);
        // O_EXCL refuses an existing name, so no earlier entry is overwritten. EEXIST moves on to
        // the next counter value; other errors give up at once.
        const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return std::string();
        }
        const std::string text = absolute(path) + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        // A short write would leave a cut-off path in the register, so such an entry is removed
        // again.
        if (written)
            return entry;
        ::unlink(entry.c_str());
        return std::string();
    }
    return std::string();
}

void forget(const std::string& entry)
{
    if (!entry.empty())
        ::unlink(entry.c_str());
}

std::string partName(const std::string& stem, const std::string& tag)
{
    return "." + stem + ".part-" + std::to_string(::getpid()) + "-" + tag;
}

std::string workFolderStem(const std::string& prefix)
{
    return prefix + std::to_string(::getpid()) + "_";
}

std::vector<std::string> removeOfEndedProcesses(const std::string& temporaryFolder,
                                                const std::vector<std::string>& workFolderPrefixes)
{
    std::vector<std::string> removed;
    removeRecordedParts(removed);
    // An empty folder name skips only this scan; the register has been worked through by then.
    if (!temporaryFolder.empty())
        removeWorkFolders(temporaryFolder, workFolderPrefixes, removed);
    return removed;
}
} // namespace Leftovers
