#pragma once

// What a run leaves behind when it is killed before it can tidy up: the hidden
// part file of a save (SafeFile), written beside its target, and the private
// work folder of a long task in the temporary folder. Both carry the id of the
// process that made them in their names; the part files are also recorded in
// a register in the user's state folder, since they lie wherever the user
// saves. When the program starts it removes the leftovers of processes that
// have ended, never those of a process that still runs. Plain C++17 over
// POSIX: no Qt.

#include <string>
#include <sys/types.h>
#include <vector>

namespace Leftovers
{
/// Whether a process of this id runs (a process of another user counts).
bool processRuns(pid_t pid);

/// The register's folder: $XDG_STATE_HOME/feln/unfinished, else
/// $HOME/.local/state/feln/unfinished; empty when neither is set.
std::string registerFolder();

/// Records `path`, a part file of this process, in the register; returns the
/// entry to forget once the file has taken its place or is gone ("" when it
/// could not be recorded: the save goes on, only the clean-up would miss it).
std::string record(const std::string& path);
/// Removes an entry made by record ("" is ignored).
void forget(const std::string& entry);

/// The name of a part file of this process for the file name `stem`:
/// ".<stem>.part-<pid>-<tag>".
std::string partName(const std::string& stem, const std::string& tag);
/// The name pattern of a work folder of this process: "<prefix><pid>_" to
/// be completed by a unique ending (QTemporaryDir's XXXXXX).
std::string workFolderStem(const std::string& prefix);

/// Removes the leftovers of processes that have ended: each part file named
/// by a register entry of such a process (only when it is a regular file,
/// not a link, whose name is a part name of that process), with its entry;
/// and each folder of `temporaryFolder` named workFolderStem(prefix) of such
/// a process for a prefix of `workFolderPrefixes`, owned by this user and not
/// a link, with everything in it. Returns the paths removed.
std::vector<std::string> removeOfEndedProcesses(const std::string& temporaryFolder,
                                                const std::vector<std::string>& workFolderPrefixes);
} // namespace Leftovers
