#include "modules/visualization/submodules/register/ModelRigidRegister.h"

#include "../registration/RegistrationPhantoms.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"

#include <gtest/gtest.h>

#include <glm/gtc/type_ptr.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;

/// Runs its task on a thread of its own, as the application's dialog does,
/// and records on which threads progress arrives; cancels after `cancelAfter`
/// progress reports when that is not negative.
class ThreadedDialog : public ProgressDialog
{
public:
    // Joining straight away makes the call synchronous: when it returns the worker has ended, so
    // the test can read the dialog's plain fields without locking. Only the thread on which the
    // progress reports arrive differs from a direct call.
    void start() override
    {
        ++starts;
        std::thread worker([this] { executeTask(); });
        worker.join();
    }
    void finish() override { ++finishes; }
    // Called on the worker. The count is never reset between runs, so a dialog reused for a second
    // registration goes on from the old total.
    void onProgressUpdate(bool) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++updates;
        }
        // With cancelAfter at 3 the first three reports pass and the fourth throws, because the
        // count has already been raised here. The exception starts on the worker, where one that
        // escaped the thread function would terminate the process, so the test depends on
        // executeTask() catching it.
        if (cancelAfter >= 0 && updates > cancelAfter)
            throw ProgressDialogAbortException();
    }
    // The user's cancel came after the run's last progress report.
    bool wasCancelled() const override { return cancelledAfterTheLastReport; }
    int starts = 0;
    int finishes = 0;
    int cancelAfter = -1;
    bool cancelledAfterTheLastReport = false;
    // Atomic because it is read outside the lock, in the cancel check and by the tests.
    std::atomic<int> updates{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

/// An acquisition over a phantom grid (the model only keeps the pointer).
std::unique_ptr<felnAcquisition> acquisitionOf(const phantom::Grid& grid)
{
    auto acquisition = std::make_unique<felnAcquisition>();
    for (unsigned short a = 0; a < 3; ++a)
    {
        acquisition->setDimensions(a, static_cast<unsigned short>(grid.dims[a]));
        acquisition->setPixelSpacing(a, grid.spacing[a]);
    }
    return acquisition;
}

// Copies the voxels into a buffer that the returned volume owns, so one phantom can feed several
// runs. The vector must hold exactly as many values as the grid has voxels; the size is not
// checked against the dimensions here.
ImgFormat filteredVolume(const phantom::Grid& grid, const std::vector<std::uint16_t>& voxels)
{
    ImgFormat volume;
    for (int a = 0; a < 3; ++a)
    {
        volume.dims[a] = static_cast<unsigned short>(grid.dims[a]);
        volume.spacing[a] = grid.spacing[a];
    }
    volume.filteredBuffer.reset(new unsigned short[voxels.size()]);
    std::memcpy(volume.filteredBuffer.get(), voxels.data(), voxels.size() * sizeof(unsigned short));
    return volume;
}

/// Registration reports go to a folder of the test's own.
class ModelRigidRegisterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run in parallel processes out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("feln_rigid_register_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // The value is copied into a string before setenv() runs, since changing the variable may
        // invalidate the pointer getenv() returned.
        const char* previous = std::getenv("XDG_DATA_HOME");
        if (previous != nullptr)
            savedDataHome = previous;
        // Kept apart from the saved string so that TearDown can tell a variable that was unset
        // from one that was set but empty.
        hadDataHome = previous != nullptr;
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        // The overload taking an error code does not throw on a file system error, so a failed
        // clean-up does not turn a passing test into a failing one.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function
    // returning void. After a failed write the path is still returned, and the load that follows
    // fails as well.
    std::string writeRegister(const std::string& name, const RegisterMatrices& m)
    {
        std::string error;
        const std::string path = (folder / name).string();
        EXPECT_TRUE(RegisterFile::write(path, m, error)) << error;
        return path;
    }

    fs::path folder;
    std::string savedDataHome;
    bool hadDataHome = false;
};

// Equal 3 mm voxels along every axis, so the volume measures 168 x 168 x 144 mm and spacing
// cancels out of the linear part of a register between two such grids.
const phantom::Grid kGrid{{56, 56, 48}, {3.0, 3.0, 3.0}};

struct PhantomPair
{
    std::vector<std::uint16_t> reference;
    std::vector<std::uint16_t> floating;
    phantom::Rigid map;
};

// Samples the same phantom twice with the same contrast, once in place and once through the map,
// so the map is the only difference between the volumes and serves as the truth. Both pointers
// must lead to three values.
PhantomPair shiftedPair(const double* angles, const double* shift)
{
    PhantomPair pair;
    const double centre[3] = {kGrid.centre(0), kGrid.centre(1), kGrid.centre(2)};
    pair.reference = phantom::sample(kGrid, phantom::Rigid{}, centre, phantom::Contrast::T1);
    pair.map = phantom::turnedAndShifted(kGrid, kGrid, angles, shift);
    pair.floating = phantom::sample(kGrid, pair.map, centre, phantom::Contrast::T1);
    return pair;
}

// The matrices are stored row by row, so entries 3, 7 and 11 end the first three rows. The rest
// relies on a new RegisterMatrices being the identity, and a pure translation is inverted by
// changing its signs.
RegisterMatrices translation(float tx, float ty, float tz)
{
    RegisterMatrices m;
    m.matrix[3] = tx, m.matrix[7] = ty, m.matrix[11] = tz;
    m.inverse[3] = -tx, m.inverse[7] = -ty, m.inverse[11] = -tz;
    return m;
}
} // namespace

TEST_F(ModelRigidRegisterTest, ComputedAndLoadedRegistersShareTheIds)
{
    // Declared before the model, so that it is destroyed after it: the model keeps only the
    // pointer.
    auto reference = acquisitionOf(kGrid);
    auto floating = acquisitionOf(kGrid);
    ModelRigidRegister model;
    ThreadedDialog dialog;
    model.setProgressBar(&dialog);

    const auto first = model.loadRegister(reference.get(), floating.get(), writeRegister("a.reg", translation(1, 2, 3)));
    ASSERT_TRUE(first.added) << first.message;
    EXPECT_EQ(first.id, 0);

    const double angles[3] = {0, 0, 4};
    const double shift[3] = {6, -3, 0};
    const PhantomPair pair = shiftedPair(angles, shift);
    testing::internal::CaptureStdout();
    const auto computed = model.addFilteredRegister(reference.get(), floating.get(),
                                                    filteredVolume(kGrid, pair.reference),
                                                    filteredVolume(kGrid, pair.floating), {});
    // Fetched before the next ASSERT, which could leave the test with the capture still running
    // and disturb a later one.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(computed.added) << computed.message;
    EXPECT_EQ(computed.id, 1);
    EXPECT_TRUE(computed.message.empty()) << computed.message;
    EXPECT_NE(printed.find("matrix \n"), std::string::npos);
    EXPECT_NE(printed.find("inverse \n"), std::string::npos);

    const auto third = model.loadRegister(reference.get(), floating.get(), writeRegister("b.reg", translation(-4, 0, 0)));
    ASSERT_TRUE(third.added) << third.message;
    EXPECT_EQ(third.id, 2);
    ASSERT_EQ(model.getRegisters().size(), 3u);

    // Each id gives its own matrices, handed over unchanged: column k of the
    // mat4 is row k of the register, so the translation is the fourth value
    // of columns 0 to 2.
    const glm::mat4 a = model.getRegistrationMatrix(0);
    EXPECT_EQ(a[0][3], 1.0f);
    EXPECT_EQ(a[1][3], 2.0f);
    EXPECT_EQ(a[2][3], 3.0f);
    EXPECT_EQ(model.getRegistrationMatrixInv(2)[0][3], 4.0f);
    EXPECT_EQ(model.getRegistrationMatrix(2)[0][3], -4.0f);

    // The computed register is the phantom's transform within the engine's tolerance.
    const auto truth = phantom::trueRegister(kGrid, kGrid, pair.map);
    const glm::mat4 m = model.getRegistrationMatrix(1);
    double estimate[4][4];
    // Column r of the mat4 is row r of the register, so equal subscripts fill a row-major array
    // without a transpose.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            estimate[r][c] = m[r][c];
    const phantom::Residual residual = phantom::compare(estimate, kGrid, kGrid, pair.map);
    EXPECT_LT(residual.rotationDegrees, 0.5);
    EXPECT_LT(residual.centreMillimetres, 1.0);
    EXPECT_NEAR(estimate[0][3], truth[0][3], 0.5);
    // Its inverse is the inverse.
    const glm::mat4 product = glm::transpose(model.getRegistrationMatrixInv(1)) * glm::transpose(m);
    // The two transposes above gave glm's usual layout, so here the column comes first in the
    // subscript.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product[c][r], r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;

    // The engine ran on the dialog's worker thread, not the caller's, between
    // one start() and one finish().
    EXPECT_EQ(dialog.starts, 1);
    // The dialog was also set during both loads, so a count of one shows that loading a file does
    // not use it.
    EXPECT_EQ(dialog.finishes, 1);
    EXPECT_GT(dialog.updates.load(), 10);
    EXPECT_EQ(dialog.threads.size(), 1u);
    EXPECT_EQ(dialog.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(dialog.getLabelText(), "Calculating alignment...");
}

TEST_F(ModelRigidRegisterTest, UnknownIdsGiveTheIdentity)
{
    auto reference = acquisitionOf(kGrid);
    ModelRigidRegister model;
    EXPECT_EQ(model.getRegistrationMatrix(0), glm::mat4(1.0f));
    ASSERT_TRUE(model.loadRegister(reference.get(), reference.get(), writeRegister("a.reg", translation(1, 2, 3))).added);
    // One past the last valid id, followed by the largest 16-bit value.
    EXPECT_EQ(model.getRegistrationMatrix(1), glm::mat4(1.0f));
    EXPECT_EQ(model.getRegistrationMatrixInv(65535), glm::mat4(1.0f));
    // Without this check a model that returned the identity for every id would pass.
    EXPECT_NE(model.getRegistrationMatrix(0), glm::mat4(1.0f));
}

TEST_F(ModelRigidRegisterTest, ABadFileAddsNothingAndUsesNoId)
{
    auto reference = acquisitionOf(kGrid);
    ModelRigidRegister model;
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before it is loaded. It holds one row of the first matrix and no inverse.
    std::ofstream(folder / "bad.reg") << "matrix \n1 0 0 0 \n";
    const struct
    {
        std::string path;
        const char* messagePart;
    } cases[] = {{(folder / "missing.reg").string(), "can not be opened"},
                 {(folder / "bad.reg").string(), "is not a valid register file"}};
    for (const auto& c : cases)
    {
        const auto result = model.loadRegister(reference.get(), reference.get(), c.path);
        EXPECT_FALSE(result.added) << c.path;
        EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
    }
    EXPECT_TRUE(model.getRegisters().empty());
    const auto good = model.loadRegister(reference.get(), reference.get(), writeRegister("ok.reg", translation(1, 0, 0)));
    // Had either failed load used up an id, this one would be 1 or 2.
    EXPECT_EQ(good.id, 0);
}

TEST_F(ModelRigidRegisterTest, SavingWritesTheRegisterAndAnUnknownIdTouchesNoFile)
{
    auto reference = acquisitionOf(kGrid);
    ModelRigidRegister model;
    const std::string path = writeRegister("in.reg", translation(1.5f, -2, 1e-5f));
    ASSERT_TRUE(model.loadRegister(reference.get(), reference.get(), path).added);

    const fs::path out = folder / "out.reg";
    std::string error;
    ASSERT_TRUE(model.saveRegister(0, out.string(), error)) << error;
    std::ifstream written(out);
    std::stringstream text;
    text << written.rdbuf();
    // The exact text fixes the format: a space after every number, the last in a row included, and
    // default stream notation, so 1e-5f is written as 1e-05.
    EXPECT_EQ(text.str(), "matrix \n1 0 0 1.5 \n0 1 0 -2 \n0 0 1 1e-05 \n0 0 0 1 \n"
                          "inverse \n1 0 0 -1.5 \n0 1 0 2 \n0 0 1 -1e-05 \n0 0 0 1 \n");

    // Existing content shows whether the refused save opened the file, since opening it for
    // writing would have emptied it.
    std::ofstream(folder / "keep.reg") << "mine";
    EXPECT_FALSE(model.saveRegister(7, (folder / "keep.reg").string(), error));
    EXPECT_FALSE(error.empty());
    std::ifstream kept(folder / "keep.reg");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "mine");

    // The id is valid this time, but the folder "none" does not exist, so the failure comes from
    // the file and has its own message.
    EXPECT_FALSE(model.saveRegister(0, (folder / "none" / "x.reg").string(), error));
    EXPECT_NE(error.find("can not be written"), std::string::npos) << error;
}

TEST_F(ModelRigidRegisterTest, ACancelledOrRefusedRegistrationAddsNothing)
{
    auto reference = acquisitionOf(kGrid);
    ModelRigidRegister model;
    ThreadedDialog dialog;
    dialog.cancelAfter = 3;
    model.setProgressBar(&dialog);
    const double angles[3] = {0, 0, 0};
    const double shift[3] = {4, 0, 0};
    const PhantomPair pair = shiftedPair(angles, shift);
    testing::internal::CaptureStdout();
    const auto cancelled = model.addFilteredRegister(reference.get(), reference.get(),
                                                     filteredVolume(kGrid, pair.reference),
                                                     filteredVolume(kGrid, pair.floating), {});
    // A floating volume without any voxel above the background: no centroid.
    const auto refused = model.addFilteredRegister(reference.get(), reference.get(),
                                                   filteredVolume(kGrid, pair.reference),
                                                   filteredVolume(kGrid, std::vector<std::uint16_t>(kGrid.size(), 0)),
                                                   {});
    // The run completes, but the user pressed Cancel after its last report.
    dialog.cancelAfter = -1;
    // This run reaches its end without an exception, so it is dropped only if the model asks
    // wasCancelled() afterwards.
    dialog.cancelledAfterTheLastReport = true;
    const auto cancelledLate = model.addFilteredRegister(reference.get(), reference.get(),
                                                         filteredVolume(kGrid, pair.reference),
                                                         filteredVolume(kGrid, pair.floating), {});
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(cancelled.added);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.message.empty()) << cancelled.message;
    EXPECT_FALSE(refused.added);
    // The first run left the report count above the limit of 3, so any report in this run would
    // have cancelled it. The refusal therefore comes before the first progress report.
    EXPECT_FALSE(refused.cancelled);
    EXPECT_FALSE(refused.message.empty());
    EXPECT_FALSE(cancelledLate.added);
    EXPECT_TRUE(cancelledLate.cancelled);
    EXPECT_TRUE(cancelledLate.message.empty()) << cancelledLate.message;
    EXPECT_TRUE(model.getRegisters().empty());
    // One finish for each of the three runs: the dialog is closed after a cancel and a refusal
    // too.
    EXPECT_EQ(dialog.finishes, 3);
}

// Registers map voxel indices: between grids of other voxel sizes a rigid one
// has a linear part diag(1 / reference spacing) R diag(floating spacing). A
// matrix that would scale or shear the floating volume in millimetres is
// refused with why, however exact its inverse; rigid ones pass after their
// round trip through the file's 6 significant digits.
TEST_F(ModelRigidRegisterTest, OnlyARotationAndATranslationInMillimetresIsLoaded)
{
    phantom::Grid referenceGrid = kGrid, floatingGrid = kGrid;
    const double referenceSpacing[3] = {0.9, 1.1, 3.0}, floatingSpacing[3] = {2.0, 2.0, 1.25};
    std::copy(referenceSpacing, referenceSpacing + 3, referenceGrid.spacing);
    std::copy(floatingSpacing, floatingSpacing + 3, floatingGrid.spacing);
    auto reference = acquisitionOf(referenceGrid);
    auto floating = acquisitionOf(floatingGrid);
    auto isotropic = acquisitionOf(kGrid);

    // matrix = S_r^-1 [R t] S_f, built in double, stored as floats.
    auto rigidBetween = [](const phantom::Grid& r, const phantom::Grid& f, double degrees, bool mirrored) {
        const double c = std::cos(degrees * M_PI / 180.0), s = std::sin(degrees * M_PI / 180.0);
        // Mirroring makes the determinant -1 but leaves the columns orthonormal, and the mirrored
        // case below is expected to load.
        const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, mirrored ? -1.0 : 1.0}};
        const double t[3] = {7.5, -3.25, 12.0};
        RegisterMatrices m;
        for (int i = 0; i < 3; ++i)
        {
            double back = 0.0;
            for (int k = 0; k < 3; ++k)
            {
                // Floating voxels to millimetres, turn, then millimetres to reference voxels. With
                // no turn the first entry between the anisotropic grids is 2.0 / 0.9, about 2.22.
                m.matrix[4 * i + k] = static_cast<float>(R[i][k] * f.spacing[k] / r.spacing[i]);
                // A rotation's inverse is its transpose, hence the swapped subscripts of R and the
                // exchanged spacings.
                m.inverse[4 * i + k] = static_cast<float>(R[k][i] * r.spacing[k] / f.spacing[i]);
                // Builds -R^T t, the inverse's translation in millimetres.
                back -= R[k][i] * t[k];
            }
            m.matrix[4 * i + 3] = static_cast<float>(t[i] / r.spacing[i]);
            m.inverse[4 * i + 3] = static_cast<float>(back / f.spacing[i]);
        }
        return m;
    };
    RegisterMatrices doubled; // diag(2, 2, 2, 1) with its exact inverse
    RegisterMatrices sheared = translation(0, 0, 0);
    for (int d = 0; d < 3; ++d)
    {
        // Index 5 * d walks the diagonal entries 0, 5 and 10; entry 15 stays 1.
        doubled.matrix[5 * d] = 2.0f;
        doubled.inverse[5 * d] = 0.5f;
    }
    // The inverse is exact, so the refusal can only come from the shear. On equal grids it puts
    // 0.01 off the diagonal of Q^T Q, so the accepted tolerance has to be smaller than that.
    sheared.matrix[1] = 0.01f;  // x += 0.01 y
    sheared.inverse[1] = -0.01f;

    struct Case
    {
        const char* name;
        felnAcquisition* reference;
        felnAcquisition* floating;
        RegisterMatrices matrices;
        bool loaded;
    };
    const Case cases[] = {
        {"a turn between anisotropic grids", reference.get(), floating.get(),
         rigidBetween(referenceGrid, floatingGrid, 23.0, false), true},
        {"a turn and a mirroring between them", reference.get(), floating.get(),
         rigidBetween(referenceGrid, floatingGrid, -140.0, true), true},
        {"the same register the other way round", floating.get(), reference.get(),
         [&] {
             // The inverse of a floating-to-reference register is the register with the roles
             // exchanged, which is why this case also exchanges the acquisitions.
             RegisterMatrices m = rigidBetween(referenceGrid, floatingGrid, 23.0, false);
             std::swap(m.matrix, m.inverse);
             return m;
         }(),
         true},
        {"a turn on equal grids", isotropic.get(), isotropic.get(), rigidBetween(kGrid, kGrid, 89.0, false), true},
        {"doubled", isotropic.get(), isotropic.get(), doubled, false},
        {"sheared", isotropic.get(), isotropic.get(), sheared, false},
        // Rigid between equal grids, a stretch of 1.2 x 0.9 between these.
        {"a turn of the isotropic grids read between anisotropic ones", reference.get(), floating.get(),
         rigidBetween(kGrid, kGrid, 23.0, false), false},
    };
    ModelRigidRegister model;
    int expectedRegisters = 0;
    for (const Case& c : cases)
    {
        const std::string path = writeRegister(std::string(c.name) + ".reg", c.matrices);
        const auto result = model.loadRegister(c.reference, c.floating, path);
        EXPECT_EQ(result.added, c.loaded) << c.name << ": " << result.message;
        if (c.loaded)
        {
            ++expectedRegisters;
            EXPECT_TRUE(result.message.empty()) << c.name << ": " << result.message;
            continue;
        }
        // A search from the end limited to position 0 matches only at the start, so the message
        // must begin with this text.
        EXPECT_EQ(result.message.rfind("The file " + path + " is not a valid register file for these volumes: its ", 0),
                  0u)
            << result.message;
        EXPECT_NE(result.message.find("does not only turn and move the floating volume"), std::string::npos)
            << result.message;
    }
    EXPECT_EQ(model.getRegisters().size(), std::size_t(expectedRegisters));
    // diag(2, 2, 2): Q^T Q = 4 I, three away from the identity.
    const auto refused = model.loadRegister(isotropic.get(), isotropic.get(), writeRegister("doubled.reg", doubled));
    EXPECT_NE(refused.message.find("its matrix does not only turn and move the floating volume: in millimetres its "
                                   "linear part is 3 away from a rotation"),
              std::string::npos)
        << refused.message;
}
