// Every kind of file the program saves, written where writing must fail
// (onto a device node, a named pipe and a folder, onto a full file system,
// into a read-only folder) and over an existing file: a failure names the
// system's reason and leaves what was there byte for byte, a success replaces
// the old file and keeps its permissions. The full and read-only file systems
// are small tmpfs mounts in a mount namespace of this process only (root).

#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/TransferFunctionFile.h"
#include "renderer/QWidgetOpenGL.h"
#include "shell/core/StateManager.h"
#include "utilities/Leftovers.h"
#include "utilities/SafeFile.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include <fcntl.h>
#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A missing or unreadable file comes back as an empty string, not as an error. Checks that a
// target was never created rely on this, as do those comparing against kOld, since kOld is not
// empty.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is truncated and rewritten in place, so its permissions and inode stay. Stream
// errors are not reported; a test notices them only when it reads the file back.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lists one level only, with hidden names included, so a forgotten part file beside a target shows
// up in the comparison. A folder that does not exist makes the iterator throw.
std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

/// One kind of saved file: the file name it is saved under in a folder, and
/// its save through the program's own code; false with the message shown.
struct Kind
{
    const char* name;
    const char* fileName;
    // Returns the saver's own verdict and puts its error text into `message`. The path must end in
    // this kind's `fileName`, because the fiber export cuts a suffix of fixed length from it.
    std::function<bool(const std::string& path, std::string& message)> save;
};

// Builds the smallest set worth exporting: two fibers from the same seed point, one running to x =
// 0.4 and the other to x = 0.6.
std::shared_ptr<FiberClusterSet> oneFiber()
{
    using Vec = FiberCluster::my_vec4;
    auto cluster = std::make_shared<FiberCluster>();
    cluster->setSeedPositions(std::unique_ptr<Vec[]>(new Vec[2]{{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}}), 2);
    cluster->setNumFibers(2);
    // The counts must agree with the arrays handed over: 2 fibers with 2 vertices each make the 4
    // segment points, and `setFiberVertices` receives exactly 4 vectors.
    cluster->setNumVerticesPerFiber(std::unique_ptr<unsigned[]>(new unsigned[2]{2, 2}));
    cluster->setNumFiberSegmentPoints(4);
    cluster->setFiberVertices(std::unique_ptr<Vec[]>(
        new Vec[4]{{0.5f, 0.5f, 0.5f, 1}, {0.4f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.6f, 0.5f, 0.5f, 1}}));
    auto set = std::make_shared<FiberClusterSet>();
    const float extent[3] = {10, 20, 30};
    set->setPhysicalDimension(extent);
    set->add(cluster);
    return set;
}

/// The six kinds, each through the code the program saves it with.
class Kinds
{
public:
    // Fills every model with enough content for its save to have something to write, and connects
    // the CR controller to its two models before any save can use them.
    Kinds()
    {
        m_roi.setDataAcquisition(20, 10, 5, 1.0, 2.0, 2.0, "P-1");
        m_roi.newROI(ModelROI::TYPE_SEED, "seed", 1);
        m_uiState.setStateManager(&m_manager);
        m_cr.setModelCR(&m_crModel);
        m_cr.setModelCRUIState(&m_uiState);
        m_fibers = oneFiber();
        // This orientation gives the exported file its `_RAS.vtk` ending, which the "fiber export"
        // entry in `all()` counts on.
        m_fibers->setOutputFileOrientation(FiberClusterSet::RAS);
        m_image = QImage(32, 16, QImage::Format_RGB32);
        m_image.fill(Qt::darkCyan);
    }

    // Several of the lambdas capture `this`, so the Kinds object must outlive the returned list.
    // The tests therefore keep it in a local variable outside their loop.
    std::vector<Kind> all()
    {
        return {
            {"register", "pair.reg",
             [](const std::string& path, std::string& message) {
                 RegisterMatrices matrices;
                 matrices.matrix[3] = 5.0f;
                 matrices.inverse[3] = -5.0f;
                 return RegisterFile::write(path, matrices, message);
             }},
            {"transfer function", "colours.tff",
             [](const std::string& path, std::string& message) {
                 TransferFunctionFile::Curves curves;
                 for (auto& curve : curves)
                     curve = {0.0, 1.0, 1.0, 0.0};
                 QString error;
                 const bool ok = TransferFunctionFile::write(QString::fromStdString(path), curves, error);
                 message = error.toStdString();
                 return ok;
             }},
            {"ROI", "regions.roi",
             [this](const std::string& path, std::string& message) {
                 const bool ok = m_roi.save_v2(1, "bundle", path);
                 // `save_v2` has no message parameter, so the reason is fetched from the model
                 // straight after the call, before another save can change it.
                 message = m_roi.getLastSaveError();
                 return ok;
             }},
            {"view image", "view.png",
             [this](const std::string& path, std::string& message) {
                 QString error;
                 const bool ok = QWidgetOpenGL::writeImageFile(m_image, QString::fromStdString(path), error);
                 message = error.toStdString();
                 return ok;
             }},
            {"fiber export", "bundle_RAS.vtk",
             [this](const std::string& path, std::string& message) {
                 // The exporter's console output is captured and thrown away to keep the test log
                 // readable. The capture must be closed by `GetCapturedStdout` before the lambda
                 // returns, or the next capture would find one still open.
                 testing::internal::CaptureStdout();
                 // `saveFibers` adds the orientation and extension itself, so the 8 characters of
                 // `_RAS.vtk` are cut off first: "bundle_RAS.vtk" has 14 characters and leaves
                 // "bundle". Without the cut the file would land under another name than the one
                 // the tests look at.
                 const bool ok = m_fibers->saveFibers(path.substr(0, path.size() - 8), &message);
                 testing::internal::GetCapturedStdout();
                 return ok;
             }},
            {"CR settings", "crop.txt",
             [this](const std::string& path, std::string& message) { return m_cr.save(path, &message); }},
        };
    }

private:
    ModelROI m_roi;
    // The order of these members matters: each object that is given a pointer is declared after
    // what it points to. Destruction runs in reverse, so the controller goes before its models and
    // the UI state before its manager.
    StateManager m_manager;
    ModelCR m_crModel;
    ModelCRUIState m_uiState;
    ControllerCRTab m_cr;
    std::shared_ptr<FiberClusterSet> m_fibers;
    QImage m_image;
};

// Must differ from anything a saver writes and must not be empty, because tests tell "untouched"
// from "replaced" or "gone" by comparing with it.
const std::string kOld = "the file that was there before, which no failed save may touch\n";

/// A temporary folder; when `tmpfsOptions` is given, a tmpfs is mounted on it
/// in this process's own mount namespace.
class Folder
{
public:
    explicit Folder(const char* tag)
    {
        // `mkdtemp` overwrites the six X characters in place, so the pattern has to be a writable
        // string. It creates the folder for the owner only, under a name no other run has.
        std::string pattern = (fs::temp_directory_path() / (std::string("feln_saves_") + tag + "_XXXXXX")).string();
        // Thrown rather than asserted, since gtest's fatal assertions need a function returning
        // void and cannot be used in a constructor.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path = pattern;
    }
    ~Folder()
    {
        // The mount has to go first: a mount point cannot be removed, and a tmpfs remounted
        // read-only would refuse the deletion. MNT_DETACH lets it go even if something still holds
        // it open.
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
        std::error_code ignored;
        // The read-only test takes the owner's write permission away, and without it the entries
        // could not be deleted. Errors are ignored here because a destructor must not throw.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
    // Set by `mountTmpfs` once its mount has succeeded, and read by the destructor. Mounts made
    // directly by a test, such as the bind mounts, are not covered and must be undone by that
    // test.
    bool mounted = false;
};

/// Whether this process may mount file systems of its own: once per process,
/// it moves into a private mount namespace (so nothing it mounts is seen
/// outside it) and tries a tmpfs.
const std::string& mountNamespaceProblem()
{
    // A function-local static runs the lambda once and keeps its answer for every later caller, so
    // the process changes its namespace a single time. An empty string means mounting may be
    // tried; the tmpfs itself is mounted in `mountTmpfs`.
    static const std::string problem = [] {
        if (::geteuid() != 0)
            return std::string("mounting needs root");
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // A new namespace starts as a copy that may still share mount events with the old one, so
        // `unshare` alone is not enough. The order matters too: run before `unshare`, this call
        // would change the system's own mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making the mounts private: ") + std::strerror(errno);
        return std::string();
    }();
    return problem;
}

// On false, `problem` says why and the folder is still an ordinary one, so a caller may skip or go
// on without a mount. Call it before writing into the folder, because a mount hides whatever was
// there.
bool mountTmpfs(Folder& folder, const char* options, std::string& problem)
{
    problem = mountNamespaceProblem();
    if (!problem.empty())
        return false;
    if (::mount("tmpfs", folder.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
    {
        problem = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return false;
    }
    // Set only after the mount worked, so the destructor does not try to unmount a plain folder.
    folder.mounted = true;
    return true;
}

/// Fills the file system holding `folder` up to the last byte.
void fill(const Folder& folder)
{
    // The file stays in the folder, because deleting it would give the room back. Callers
    // therefore list the folder after filling it, so that "filler" counts among the entries
    // expected to be there.
    const int fd = ::open(folder.file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A fatal failure here leaves only this helper; the calling test goes on with a file system
    // that is not full.
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'x');
    // Whole blocks fill the space quickly. A short write still counts as progress, and the loop
    // ends at the first write that returns 0 or an error.
    while (::write(fd, block.data(), block.size()) > 0)
    {
    }
    // Single bytes then use up any rest smaller than a block, so that not even a tiny file finds
    // room for its data.
    while (::write(fd, block.data(), 1) > 0)
    {
    }
    ::close(fd);
}

/// The target holds the old bytes, no other file has appeared beside it, and
/// the message names `reason`.
void expectFailureLeftOldFile(const Kind& kind, const Folder& folder, const std::string& target,
                              const std::set<std::string>& before, bool ok, const std::string& message,
                              const std::string& reason)
{
    // The checks are non-fatal, so one failing kind reports everything that is wrong with it and
    // the loop still reaches the kinds after it.
    EXPECT_FALSE(ok) << kind.name << ": reported success";
    EXPECT_NE(message.find(reason), std::string::npos) << kind.name << ": \"" << message << "\" lacks \"" << reason << "\"";
    // The C library prints "Unknown error" for a number it does not know, which would mean that
    // the saver passed on something other than a real errno value.
    EXPECT_EQ(message.find("Unknown error"), std::string::npos) << kind.name << ": " << message;
    EXPECT_EQ(readFile(target), kOld) << kind.name << ": the old file changed";
    // `before` must be listed after all preparation and right before the save; then any extra name
    // is a temporary file the save left and any missing name is one it deleted.
    EXPECT_EQ(entries(folder.path), before) << kind.name << ": a file was left beside the target";
}
} // namespace

TEST(SaveFaults, OverAnExistingFileTheNewFileReplacesItAndKeepsItsPermissions)
{
    Kinds kinds;
    for (const Kind& kind : kinds.all())
    {
        Folder folder("existing");
        const std::string target = folder.file(kind.fileName);
        writeFile(target, kOld);
        // 0640 is chosen because a new file under the common umask 022 would get 0644. A saver
        // that forgets to carry the old mode over is therefore noticed.
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        std::string message;
        EXPECT_TRUE(kind.save(target, message)) << kind.name << ": " << message;
        const std::string written = readFile(target);
        EXPECT_FALSE(written.empty()) << kind.name;
        EXPECT_NE(written, kOld) << kind.name;
        struct stat info{};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << kind.name;
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
        // regular file's 0100640 becomes 0640.
        EXPECT_EQ(info.st_mode & 07777, 0640u) << kind.name;
        EXPECT_EQ(entries(folder.path), std::set<std::string>{kind.fileName}) << kind.name << ": a file was left";
        // A second save over the first one gives the same bytes.
        EXPECT_TRUE(kind.save(target, message)) << kind.name << ": " << message;
        // Equal bytes show that the output depends only on the data, and that saving neither
        // appends to the file nor changes the model.
        EXPECT_EQ(readFile(target), written) << kind.name;
    }
}

TEST(SaveFaults, ADeviceNodeIsRefusedAndStaysTheDevice)
{
    Kinds kinds;
    for (const Kind& kind : kinds.all())
    {
        Folder folder("device");
        // The node is created under the very name the kind saves to, so the saver meets it as an
        // existing target.
        const std::string target = folder.file(kind.fileName);
        // The node the always-full device is (c 1 7), made here: the real /dev is never touched.
        if (::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            GTEST_SKIP() << "making a device node: " << std::strerror(errno);
        std::string message;
        EXPECT_FALSE(kind.save(target, message)) << kind.name << ": reported success";
        EXPECT_NE(message.find("it is a device, not a regular file"), std::string::npos) << kind.name << ": " << message;
        struct stat info{};
        // `lstat` looks at the name itself, so a link put in the node's place would not pass for
        // the device.
        ASSERT_EQ(::lstat(target.c_str(), &info), 0) << kind.name;
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << kind.name << ": the device was replaced";
        // Comparing the device number as well catches a node that was replaced by a different
        // character device.
        EXPECT_EQ(info.st_rdev, makedev(1, 7)) << kind.name;
        EXPECT_EQ(entries(folder.path), std::set<std::string>{kind.fileName}) << kind.name << ": a file was left";
    }
}

TEST(SaveFaults, ANamedPipeAFolderAndALinkToADeviceAreRefused)
{
    Kinds kinds;
    for (const Kind& kind : kinds.all())
    {
        Folder folder("kinds");
        // This one path is used three times in turn, as a pipe, as a folder and as a link, so each
        // step removes its object before the next one creates its own.
        const std::string pipe = folder.file(kind.fileName);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
        std::string message;
        // A pipe nobody reads: opening it to write would block for ever.
        EXPECT_FALSE(kind.save(pipe, message)) << kind.name;
        EXPECT_NE(message.find("it is a named pipe"), std::string::npos) << kind.name << ": " << message;
        EXPECT_TRUE(fs::is_fifo(pipe)) << kind.name;
        fs::remove(pipe);

        fs::create_directory(pipe);
        // The file inside makes the folder non-empty and shows that a refused save does not touch
        // the contents either.
        writeFile(pipe + "/inside", kOld);
        EXPECT_FALSE(kind.save(pipe, message)) << kind.name;
        EXPECT_NE(message.find("it is a folder"), std::string::npos) << kind.name << ": " << message;
        EXPECT_EQ(readFile(pipe + "/inside"), kOld) << kind.name;
        fs::remove_all(pipe);

        const std::string node = folder.file("node");
        // Creating a node needs privileges. Without them only this last part is left out, since
        // the pipe and folder checks above have already run.
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        {
            // The link itself is no device, so the saver has to look at what it leads to.
            // Afterwards both the link and the node must still be there.
            fs::create_symlink(node, pipe);
            EXPECT_FALSE(kind.save(pipe, message)) << kind.name;
            EXPECT_NE(message.find("it is a device"), std::string::npos) << kind.name << ": " << message;
            EXPECT_TRUE(fs::is_symlink(pipe)) << kind.name;
            EXPECT_TRUE(fs::is_character_file(node)) << kind.name;
        }
    }
}

TEST(SaveFaults, OnAFullFileSystemTheOldFileStaysAndTheReasonIsNamed)
{
    Kinds kinds;
    for (const Kind& kind : kinds.all())
    {
        Folder folder("full");
        std::string problem;
        // The skip returns from the whole test at the first kind, which loses nothing: the reason
        // a mount is not possible holds for the other kinds too. The small size keeps the filling
        // quick.
        if (!mountTmpfs(folder, "size=64k,mode=0755", problem))
            GTEST_SKIP() << problem;
        const std::string target = folder.file(kind.fileName);
        // The old file has to be written before the filling, as there would be no room for it
        // afterwards.
        writeFile(target, kOld);
        fill(folder);
        const std::set<std::string> before = entries(folder.path);
        std::string message;
        const bool ok = kind.save(target, message);
        // The expected text comes from `strerror`, like the reason it is compared with, so the
        // test does not depend on the wording of the system's messages.
        expectFailureLeftOldFile(kind, folder, target, before, ok, message, std::strerror(ENOSPC));
    }
}

TEST(SaveFaults, InAReadOnlyFolderTheOldFileStaysAndTheReasonIsNamed)
{
    Kinds kinds;
    for (const Kind& kind : kinds.all())
    {
        Folder folder("readonly");
        std::string problem;
        const bool ownFileSystem = mountTmpfs(folder, "size=64k,mode=0755", problem);
        const std::string target = folder.file(kind.fileName);
        // Written while the folder still accepts files; both branches below take that away.
        writeFile(target, kOld);
        std::string reason;
        // There are three cases: with a tmpfs of its own the reason is EROFS, an ordinary user
        // gets EACCES from the folder's mode, and root without a mount has no way to be stopped,
        // so the test is skipped.
        if (ownFileSystem)
        {
            // Root writes into any folder whatever its mode: a file system mounted read-only stops it.
            ASSERT_EQ(::mount(nullptr, folder.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            reason = std::strerror(EROFS);
        }
        else if (::geteuid() != 0)
        {
            // Replaces the whole mode with 0500. The execute bit must stay, or the test itself
            // could not open the old file or compare the folder's entries. The Folder destructor
            // gives the write permission back.
            fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec);
            reason = std::strerror(EACCES);
        }
        else
            GTEST_SKIP() << problem;
        const std::set<std::string> before = entries(folder.path);
        std::string message;
        const bool ok = kind.save(target, message);
        expectFailureLeftOldFile(kind, folder, target, before, ok, message, reason);
    }
}

TEST(SafeFile, ALinkToARegularFileReplacesThatFileAndStaysALink)
{
    Folder folder("link");
    const std::string real = folder.file("real.txt");
    const std::string link = folder.file("link.txt");
    writeFile(real, kOld);
    // The link's target is relative and is resolved from the link's own folder, not from the
    // working directory of the test.
    fs::create_symlink("real.txt", link);
    std::string reason;
    ASSERT_TRUE(SafeFile::write(link, std::string("new\n"), reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "new\n");
    // Two names and no more: the new content went into the file behind the link, and no temporary
    // file stayed.
    EXPECT_EQ(entries(folder.path), (std::set<std::string>{"link.txt", "real.txt"}));

    const std::string dangling = folder.file("dangling.txt");
    fs::create_symlink("nowhere.txt", dangling);
    // Creating the missing file through the link would also be possible; the rule here is to
    // refuse, name the reason and leave "nowhere.txt" unmade.
    EXPECT_FALSE(SafeFile::write(dangling, std::string("x"), reason));
    EXPECT_EQ(reason, "it is a link to a file that does not exist");
    EXPECT_FALSE(fs::exists(folder.file("nowhere.txt")));
}

TEST(SafeFile, ANewFileGetsTheUsualPermissionsAndAMissingFolderItsReason)
{
    Folder folder("new");
    // Fixes the umask so that the expected mode is known: 0666 without the bits of 022 is 0644. It
    // belongs to the whole process, so it is put back before the first assertion that could leave
    // the test.
    const mode_t old = ::umask(022);
    std::string reason;
    const bool ok = SafeFile::write(folder.file("fresh.txt"), std::string("x"), reason);
    ::umask(old);
    ASSERT_TRUE(ok) << reason;
    struct stat info{};
    ASSERT_EQ(::stat(folder.file("fresh.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_FALSE(SafeFile::write(folder.file("missing/fresh.txt"), std::string("x"), reason));
    EXPECT_EQ(reason, std::strerror(ENOENT));
    // For an empty path only the refusal and some reason are required, not a particular text.
    EXPECT_FALSE(SafeFile::write("", std::string("x"), reason));
    EXPECT_FALSE(reason.empty());
}

TEST(SafeFile, AFileMadeReadOnlyIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every file";
    Folder folder("readonlyfile");
    const std::string target = folder.file("kept.txt");
    writeFile(target, kOld);
    // The folder stays writable, and there a rename over the file would succeed whatever the
    // file's own mode. The refusal must therefore come from a look at the file's permissions
    // before it is replaced.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    std::string reason;
    EXPECT_FALSE(SafeFile::write(target, std::string("new"), reason));
    EXPECT_EQ(reason, std::strerror(EACCES));
    EXPECT_EQ(readFile(target), kOld);
}

TEST(SafeFile, AFinishedFileMovesOverTheOldOneAndNeverOverADevice)
{
    Folder folder("move");
    const std::string target = folder.file("series.nii");
    writeFile(target, kOld);
    const std::string finished = folder.file("finished.nii");
    writeFile(finished, "new\n");
    std::string reason;
    ASSERT_TRUE(SafeFile::moveOver(finished, target, reason)) << reason;
    EXPECT_EQ(readFile(target), "new\n");
    // The finished file's name is gone as well, so it was moved and not just copied.
    EXPECT_EQ(entries(folder.path), std::set<std::string>{"series.nii"});

    // A device stays a device, and the finished file stays where it was.
    const std::string node = folder.file("node");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
    {
        // The first move took the finished file away, so it is made anew. It must survive the
        // refusal, because it may be the only copy of the result.
        writeFile(finished, "new\n");
        EXPECT_FALSE(SafeFile::moveOver(finished, node, reason));
        EXPECT_EQ(reason, "it is a device, not a regular file");
        EXPECT_TRUE(fs::is_character_file(node));
        EXPECT_EQ(readFile(finished), "new\n");
        ::unlink(finished.c_str());
    }

    // From another file system the bytes are copied beside the target and
    // moved over it; the finished file goes.
    struct stat here{}, shm{};
    // A plain rename works only within one file system. Different `st_dev` numbers prove that the
    // two folders are on separate ones; where they are equal or /dev/shm does not exist, this part
    // is left out.
    if (::stat(folder.path.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev)
    {
        // The process id keeps test runs going on at the same time from using each other's file.
        const std::string elsewhere = "/dev/shm/feln-move-test-" + std::to_string(::getpid());
        writeFile(elsewhere, "from another file system\n");
        ASSERT_TRUE(SafeFile::moveOver(elsewhere, target, reason)) << reason;
        EXPECT_EQ(readFile(target), "from another file system\n");
        EXPECT_FALSE(fs::exists(elsewhere));
        // "node" is allowed because the device part above may have created it. Any other name
        // would be a leftover of the copy.
        for (const std::string& name : entries(folder.path))
            EXPECT_TRUE(name == "series.nii" || name == "node") << "left behind: " << name;
    }
}

namespace
{
/// Points the leftovers' register at a folder of the test while it lives.
class OwnRegister
{
public:
    // The folder member is constructed before the variable is set to its path. The old value is
    // copied into a string, because `setenv` may invalidate the pointer that `getenv` returned.
    OwnRegister() : m_folder("register")
    {
        if (const char* previous = std::getenv("XDG_STATE_HOME"))
            m_previous = previous;
        ::setenv("XDG_STATE_HOME", m_folder.path.c_str(), 1);
    }
    // Runs before the members are destroyed, so the variable no longer points at the folder when
    // that is deleted. A variable that was empty before is left unset.
    ~OwnRegister()
    {
        if (m_previous.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", m_previous.c_str(), 1);
    }
    /// The register's entries.
    std::set<std::string> entries() const
    {
        // The register's folder need not exist as long as nothing has been recorded, and that
        // counts as no entries. The `::` is needed because this method hides the free function of
        // the same name.
        const std::string folder = Leftovers::registerFolder();
        return fs::is_directory(folder) ? ::entries(folder) : std::set<std::string>();
    }

private:
    Folder m_folder;
    std::string m_previous;
};

struct SetCase
{
    const char* name;
    bool thirdIsFolder;   // a folder of the third file's name
    bool thirdIsMounted;  // a file mounted on the third name: its replacement fails last
    // When false, no old "dwi.bvec" is written, so the replacement has to create that name.
    bool secondExists;
};

TEST(SafeFile, FilesThatBelongTogetherAreReplacedAllOrNone)
{
    OwnRegister ownRegister;
    const SetCase cases[] = {
        {"all replaced", false, false, true},
        {"one of them new", false, false, false},
        {"a folder of the third name", true, false, true},
        {"the third replacement fails after the first two", false, true, true},
    };
    for (const SetCase& c : cases)
    {
        Folder folder("set");
        Folder staging("staging");
        const std::vector<std::string> names = {"dwi.bval", "dwi.bvec", "dwi.nii"};
        std::vector<std::pair<std::string, std::string>> moves;
        for (const std::string& name : names)
        {
            const std::string target = folder.path + "/" + name;
            // Each old file carries its own name in its content, so files restored under each
            // other's names would be noticed.
            if (name != "dwi.bvec" || c.secondExists)
                writeFile(target, kOld + name);
            const std::string finished = staging.path + "/" + name;
            writeFile(finished, "new " + name);
            moves.emplace_back(finished, target);
        }
        // Holds the source of the bind mount and has to live until the unmount at the end of the
        // loop body. Its own `mounted` flag stays false, since the mount lies on the target and
        // not on this folder.
        std::unique_ptr<Folder> mounted;
        if (c.thirdIsFolder)
        {
            ::unlink(moves[2].second.c_str());
            ASSERT_EQ(::mkdir(moves[2].second.c_str(), 0755), 0);
        }
        if (c.thirdIsMounted)
        {
            // The case is passed over with a printed note instead of GTEST_SKIP, which would mark
            // the whole test as skipped although the other cases ran.
            const std::string& problem = mountNamespaceProblem();
            if (!problem.empty())
            {
                std::cout << c.name << ": skipped, " << problem << std::endl;
                continue;
            }
            // A rename over a mount point fails (EBUSY) although the name is a regular file.
            mounted = std::make_unique<Folder>("mounted");
            writeFile(mounted->file("file"), kOld + "mounted");
            ASSERT_EQ(::mount(mounted->file("file").c_str(), moves[2].second.c_str(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
        }
        const std::set<std::string> before = entries(folder.path);
        std::string reason;
        const bool ok = SafeFile::replaceTogether(moves, reason);
        const bool shouldFail = c.thirdIsFolder || c.thirdIsMounted;
        EXPECT_EQ(ok, !shouldFail) << c.name << ": " << reason;
        if (shouldFail)
        {
            // With several targets the reason alone is not enough, so the message must also
            // contain the path of the one that failed.
            EXPECT_NE(reason.find(moves[2].second), std::string::npos) << c.name << ": " << reason;
            EXPECT_NE(reason.find(c.thirdIsFolder ? "it is a folder, not a file" : std::strerror(EBUSY)),
                      std::string::npos)
                << c.name << ": " << reason;
            // In the mounted case the first two names may already hold new content when the third
            // fails, so these checks show that the old content was put back.
            EXPECT_EQ(readFile(moves[0].second), kOld + "dwi.bval") << c.name;
            // `readFile` gives an empty string for a missing file, so the line after it checks
            // separately whether the name exists.
            EXPECT_EQ(readFile(moves[1].second), c.secondExists ? kOld + "dwi.bvec" : "") << c.name;
            EXPECT_EQ(fs::exists(moves[1].second), c.secondExists) << c.name;
            if (c.thirdIsFolder)
                EXPECT_TRUE(fs::is_directory(moves[2].second)) << c.name;
            else
                EXPECT_EQ(readFile(moves[2].second), kOld + "mounted") << c.name;
            EXPECT_EQ(entries(folder.path), before) << c.name << ": files left beside the targets";
        }
        else
        {
            for (std::size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(readFile(moves[i].second), "new " + names[i]) << c.name;
            EXPECT_EQ(entries(folder.path), std::set<std::string>(names.begin(), names.end())) << c.name;
        }
        // The register must be empty after a success and after a failure alike. An entry that
        // stayed would name a temporary file that is no longer there.
        EXPECT_TRUE(ownRegister.entries().empty()) << c.name << ": the register keeps entries";
        // Must happen before `mounted` and `folder` are destroyed at the end of this round, since
        // a name with a mount on it cannot be cleared away with its folder.
        if (mounted)
            ::umount2(moves[2].second.c_str(), MNT_DETACH);
    }
}

/// A child process that starts to save `target` and stops for good in the
/// middle: its file size limit ends the write (SIGXFSZ), which kills it or,
/// when `stayAlive`, stops it (it still runs).
pid_t childStoppedInASave(const std::string& target, bool stayAlive)
{
    // Returns in the parent at once, with the child's id or with -1 if the fork failed, which the
    // caller has to check. Only the child goes on below.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Room for the register's entry (a path), not for the file.
    struct rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The default action of SIGXFSZ ends the process. With this handler the child stops itself
    // instead, and SIGSTOP cannot be caught, so it stays alive with its save half done until it is
    // killed.
    if (stayAlive)
        ::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
    std::string reason;
    // 1 << 16 is 65536 bytes, 64 times the limit of 1024, so the save cannot finish and the target
    // is not reached.
    SafeFile::write(target, std::string(1 << 16, 'n'), reason);
    ::_exit(0); // not reached: the write beyond the limit ends or stops the child
}

TEST(Leftovers, TheHiddenFileOfAKilledSaveGoesAtTheNextStartARunningSavesStays)
{
    OwnRegister ownRegister;
    Folder folder("leftover");
    const std::string killedTarget = folder.file("killed.roi"), runningTarget = folder.file("running.roi");
    writeFile(killedTarget, kOld);
    writeFile(runningTarget, kOld);
    const pid_t killed = childStoppedInASave(killedTarget, false);
    const pid_t running = childStoppedInASave(runningTarget, true);
    ASSERT_GT(killed, 0);
    ASSERT_GT(running, 0);
    int status = 0;
    // Waiting also reaps the child. Until then its id would still exist as a zombie and the
    // process could pass for a running one.
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // WUNTRACED makes `waitpid` report a child that has stopped; without it the call would wait
    // for an end that does not come by itself.
    ASSERT_EQ(::waitpid(running, &status, WUNTRACED), running);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;

    // Each left its hidden part file beside its target, named with its id.
    auto partsOf = [&](pid_t pid) {
        std::set<std::string> parts;
        // The dash after the id is part of the search, so that id 12 does not match a name with
        // ".part-123-".
        for (const std::string& name : entries(folder.path))
            if (name.find(".part-" + std::to_string(pid) + "-") != std::string::npos)
                parts.insert(name);
        return parts;
    };
    ASSERT_EQ(partsOf(killed).size(), 1u);
    ASSERT_EQ(partsOf(running).size(), 1u);
    const std::string killedPart = folder.path + "/" + *partsOf(killed).begin();
    EXPECT_EQ(ownRegister.entries().size(), 2u);

    // A part file of the killed process that its register entry does not
    // name, and a register entry of it naming a file that is no part file:
    // neither is touched.
    const std::string unnamed = folder.file((".other.part-" + std::to_string(killed) + "-1-1").c_str());
    writeFile(unnamed, "not recorded");
    const std::string ordinary = folder.file("ordinary.txt");
    writeFile(ordinary, "a file of the user");
    // Written by hand in the register's form, with the ended process's id in the name and a path
    // and a newline as content. It shows that an entry alone is not enough to get a file deleted.
    writeFile(Leftovers::registerFolder() + "/" + std::to_string(killed) + "-0-0", ordinary + "\n");

    // With no folder and no prefixes given, only the register's entries are worked through, and
    // the return value lists the paths that were removed.
    const std::vector<std::string> removed = Leftovers::removeOfEndedProcesses("", {});
    EXPECT_EQ(removed, std::vector<std::string>{killedPart});
    EXPECT_TRUE(partsOf(killed) == std::set<std::string>{fs::path(unnamed).filename().string()});
    EXPECT_EQ(partsOf(running).size(), 1u) << "a running process's part was removed";
    EXPECT_EQ(readFile(ordinary), "a file of the user");
    EXPECT_EQ(readFile(killedTarget), kOld);
    // Both entries of the killed process are dropped, also the one whose file was left alone, so
    // they are not examined again at each start.
    EXPECT_EQ(ownRegister.entries().size(), 1u) << "only the running process's entry stays";

    // Once the other process has ended, its part goes too.
    ::kill(running, SIGKILL);
    // The killed child has to be reaped before the next call, for the same reason as the first one
    // above.
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_EQ(Leftovers::removeOfEndedProcesses("", {}).size(), 1u);
    EXPECT_TRUE(partsOf(running).empty());
    EXPECT_EQ(readFile(runningTarget), kOld);
    EXPECT_TRUE(ownRegister.entries().empty());
}

TEST(Leftovers, WorkFoldersOfEndedProcessesGoAndNothingElse)
{
    Folder temporary("temporary");
    // The child exists only to supply the id of a process that has certainly ended. It leaves by
    // `_exit`, so it does not run the test program's exit handlers a second time.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    // A work folder's name is the prefix, the process id, an underscore and a random tail. The
    // names below vary one property each: the running process's id, another prefix, a link, and a
    // plain file.
    const std::string endedStem = "feln_epi_" + std::to_string(ended) + "_";
    const std::string own = temporary.path + "/" + Leftovers::workFolderStem("feln_epi_") + "a1b2c3";
    const std::string gone = temporary.path + "/" + endedStem + "x9y8z7";
    const std::string otherPrefix = temporary.path + "/other_" + std::to_string(ended) + "_abcdef";
    const std::string link = temporary.path + "/" + endedStem + "link";
    const std::string aFile = temporary.path + "/" + endedStem + "file";
    for (const std::string& made : {own, gone, otherPrefix})
    {
        // `create_directories` returns true only if it made something, so this also shows that the
        // names were not there before. The nested file makes sure that a whole tree has to be
        // removed.
        ASSERT_TRUE(fs::create_directories(made + "/elastix"));
        writeFile(made + "/elastix/moving.nii", "voxels");
    }
    // A link inside the ended run's folder: what it points to stays.
    Folder outside("outside");
    writeFile(outside.file("kept"), "kept");
    // A removal that followed links would delete "kept" outside the temporary folder. The second
    // link, whose name fits the pattern, must stay as well because it is not itself a folder.
    fs::create_directory_symlink(outside.path, gone + "/elastix/link");
    fs::create_directory_symlink(outside.path, link);
    writeFile(aFile, "a file, not a folder");

    const std::vector<std::string> removed = Leftovers::removeOfEndedProcesses(temporary.path, {"feln_epi_"});
    // Exactly one path is expected, so any further folder, link or file that was removed would
    // show up here too.
    EXPECT_EQ(removed, std::vector<std::string>{gone});
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(own + "/elastix/moving.nii")) << "the running process's folder went";
    EXPECT_TRUE(fs::exists(otherPrefix));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(aFile));
    EXPECT_EQ(readFile(outside.file("kept")), "kept");
}
} // namespace

// Files that belong together are replaced all or nothing: a success replaces
// every one (keeping each one's permissions) and leaves nothing beside them;
// a failure at any step leaves every old file as it was, the new ones
// unmade, and names the file that failed.
TEST(SafeFile, ASetOfFilesIsReplacedWholeOrNotAtAll)
{
    Folder folder("set");
    const std::string regions = folder.file("bundle.roi");
    const std::string fibers = folder.file("bundle_RAS.vtk");
    writeFile(regions, kOld);
    writeFile(fibers, kOld);
    // Only one of the two files gets an unusual mode, so that keeping each file's own permissions
    // can be told from giving new files the default.
    ASSERT_EQ(::chmod(fibers.c_str(), 0640), 0);
    std::string reason;
    ASSERT_TRUE(SafeFile::writeSet({{regions, "regions\n"}, {fibers, "fibers\n"}}, reason)) << reason;
    EXPECT_EQ(readFile(regions), "regions\n");
    EXPECT_EQ(readFile(fibers), "fibers\n");
    struct stat info{};
    ASSERT_EQ(::stat(fibers.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(folder.path), (std::set<std::string>{"bundle.roi", "bundle_RAS.vtk"}));

    // The second target is a folder: refused before anything is written.
    const std::string blocked = folder.file("blocked_RAS.vtk");
    fs::create_directory(blocked);
    const std::string fresh = folder.file("fresh.roi");
    const std::set<std::string> before = entries(folder.path);
    // The blocked target comes last, after one that exists and one that does not. Neither may be
    // affected: `regions` keeps the content of the first set and "fresh.roi" must not appear.
    EXPECT_FALSE(SafeFile::writeSet({{regions, "later\n"}, {fresh, "new\n"}, {blocked, "x"}}, reason));
    EXPECT_EQ(reason, blocked + ": it is a folder, not a file");
    EXPECT_EQ(readFile(regions), "regions\n");
    EXPECT_EQ(entries(folder.path), before);
}

TEST(SafeFile, ASetWhoseLastFileFindsNoRoomLeavesEveryOldFile)
{
    // The set spans two file systems, so the first file can be written without trouble while the
    // second cannot. Both folders are compared afterwards, as each could hold leftovers of its
    // own.
    Folder roomy("setroomy");
    Folder full("setfull");
    std::string problem;
    if (!mountTmpfs(full, "size=64k,mode=0755", problem))
        GTEST_SKIP() << problem;
    const std::string regions = roomy.file("bundle.roi");
    const std::string fibers = full.file("bundle_RAS.vtk");
    writeFile(regions, kOld);
    writeFile(fibers, kOld);
    fill(full);
    const std::set<std::string> roomyBefore = entries(roomy.path), fullBefore = entries(full.path);
    std::string reason;
    // 100000 bytes would not fit even into the empty tmpfs of 64k (65536 bytes), so the failure
    // does not depend on the last free byte.
    EXPECT_FALSE(SafeFile::writeSet({{regions, "regions\n"}, {fibers, std::string(100000, 'f')}}, reason));
    EXPECT_EQ(reason, fibers + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(readFile(regions), kOld);
    EXPECT_EQ(readFile(fibers), kOld);
    EXPECT_EQ(entries(roomy.path), roomyBefore);
    EXPECT_EQ(entries(full.path), fullBefore);
}

TEST(SafeFile, ASetWhoseOldFileIsAMountPointLeavesEveryOldFile)
{
    // A file that is a mount point of its own (bound over it) gets its keeper
    // as a copy (link() does not cross mounts), and the rename over it fails.
    std::string problem = mountNamespaceProblem();
    if (!problem.empty())
        GTEST_SKIP() << problem;
    Folder folder("setaside");
    const std::string regions = folder.file("bundle.roi");
    const std::string fibers = folder.file("bundle_RAS.vtk");
    const std::string source = folder.file("source");
    writeFile(regions, kOld);
    writeFile(fibers, kOld);
    writeFile(source, kOld);
    // From here until the unmount the name "bundle_RAS.vtk" shows the content of "source", while
    // the file written above lies hidden beneath it.
    ASSERT_EQ(::mount(source.c_str(), fibers.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const std::set<std::string> before = entries(folder.path);
    std::string reason;
    // The result and the folder's entries are stored first and checked only after the unmount, so
    // that a failing check cannot leave the mount in place.
    const bool ok = SafeFile::writeSet({{regions, "regions\n"}, {fibers, "fibers\n"}}, reason);
    const std::set<std::string> after = entries(folder.path);
    ::umount2(fibers.c_str(), MNT_DETACH);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reason, fibers + ": " + std::strerror(EBUSY));
    EXPECT_EQ(readFile(regions), kOld);
    // With the mount gone this reads the file that lay beneath it, which must still have its old
    // content.
    EXPECT_EQ(readFile(fibers), kOld);
    EXPECT_EQ(after, before);
}
