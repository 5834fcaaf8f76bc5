/*
 * Runs the registration driver end to end on small synthetic volumes and checks what a caller
 * sees: the status, the matrix and its inverse, the console text and the report file. Helpers
 * build fresh volumes, shorten the optimizer and read the start translations back from captured
 * console output. A run releases the filtered voxels of both volumes whether it completes, is
 * refused or is cancelled, so a new pair is built for every run.
 */
#include "FrameworkTestSupport.h"

#include "modules/visualization/submodules/registration/felnRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

using frameworktest::RecordingObserver;
using frameworktest::ScratchFolder;
using frameworktest::SmallPair;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// Builds a volume that owns its own copy of the voxels, leaving the source vector untouched for
// the next run. bufferLength counts bytes, not voxels: 24 voxels of 16 bits give 48. The direction
// cosines keep their defaults.
ImgFormat volumeOf(const phantom::Grid& grid, const std::vector<std::uint16_t>& voxels)
{
    ImgFormat volume;
    for (int a = 0; a < 3; ++a)
    {
        volume.dims[a] = static_cast<unsigned short>(grid.dims[a]);
        volume.spacing[a] = grid.spacing[a];
    }
    volume.filteredBuffer.reset(new unsigned short[voxels.size()]);
    std::memcpy(volume.filteredBuffer.get(), voxels.data(), voxels.size() * sizeof(unsigned short));
    volume.bufferLength = static_cast<int>(voxels.size() * 2);
    return volume;
}

/// The translation columns of the "setPreAlignParameters = [" blocks on the console.
std::vector<std::vector<double>> preAlignments(const std::string& console)
{
    std::vector<std::vector<double>> blocks;
    std::istringstream lines(console);
    std::string line;
    while (std::getline(lines, line))
    {
        // The whole line must equal the header; any other console output is passed over.
        if (line != "setPreAlignParameters = [")
            continue;
        std::vector<double> column;
        // The three rows are consumed here from the same stream, so the outer loop resumes after
        // them. The fourth number of a row is its translation, and a finished block holds x, y and
        // z in that order.
        for (int r = 0; r < 3 && std::getline(lines, line); ++r)
        {
            std::istringstream row(line);
            double a, b, c, t;
            row >> a >> b >> c >> t;
            column.push_back(t);
        }
        blocks.push_back(column);
    }
    return blocks;
}

// Caps the optimizer at 30 and 20 calls instead of the default 300 and 200, to keep full runs
// short. Everything else stays at its default, including the two-level pyramids.
RegistrationConfig quick()
{
    RegistrationConfig config;
    config.optimizerMaxCallsPyramid("30 20");
    return config;
}
} // namespace

TEST(Driver, InitialRotationTakesFloatingAxesToReferenceAxes)
{
    ImgFormat reference, floating;
    felnRegistration driver;
    double out[4][4];
    // Two volumes with untouched axes must give the identity, last row and column included.
    driver.initiaRotTransf(reference, floating, out);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(out[r][k], r == k ? 1.0 : 0.0);
    // Floating rows are its axes' patient directions: axis 0 along (c, s, 0), axis 1 along (-s, c, 0), axis 2 along z.
    const double c = std::cos(0.4), s = std::sin(0.4);
    const double rows[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    std::memcpy(floating.dirCos, rows, sizeof rows);
    // The reference still has its default axes, so each floating row turns up as a column of the
    // result: row 0, (c, s, 0), becomes column 0, and out[1][0] is sin(0.4), about 0.389. A
    // transposed result would have -s there and fail.
    driver.initiaRotTransf(reference, floating, out);
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(out[r][k], rows[k][r], 1e-15) << "column k is floating axis k in reference axes";
    // The same tilt on both volumes cancels.
    std::memcpy(reference.dirCos, rows, sizeof rows);
    // With equal orthonormal axes the entries reduce to dot products of 1 or 0. The tolerance
    // covers the rounding of c*c + s*s.
    driver.initiaRotTransf(reference, floating, out);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[r][k], r == k ? 1.0 : 0.0, 1e-15);
    // The result is a pure rotation in homogeneous form, so it carries no translation.
    EXPECT_EQ(out[0][3], 0.0);
    EXPECT_EQ(out[3][3], 1.0);
}

TEST(Driver, CentroidOfTheNonZeroFilteredVoxels)
{
    const phantom::Grid grid{{4, 3, 2}, {1, 1, 1}};
    // The first axis runs fastest, then the second: (1, 2, 1) lies at 1 + 4 * (2 + 3 * 1) = 21.
    std::vector<std::uint16_t> voxels(24, 0);
    voxels[1 + 4 * (2 + 3 * 1)] = 7; // (1, 2, 1)
    voxels[3 + 4 * (0 + 3 * 0)] = 1; // (3, 0, 0)
    ImgFormat volume = volumeOf(grid, voxels);
    felnRegistration driver;
    double x, y, z;
    CaptureStdout();
    // Voxels count equally whatever their value: x is (1 + 3) / 2 = 2, where weighting by 7 and 1
    // would give 1.25. Likewise y is (2 + 0) / 2 = 1 and z is (1 + 0) / 2 = 0.5.
    EXPECT_TRUE(driver.getCentroid(&volume, x, y, z));
    EXPECT_EQ(GetCapturedStdout(), "Registration::getCentroid total_pixels = 2\n"
                                   "Registration::getCentroid Centroid: (2,1,0.5)\n");
    std::fill(volume.filteredBuffer.get(), volume.filteredBuffer.get() + 24, 0);
    CaptureStdout();
    // With no non-zero voxel there is nothing to average: the call returns false and x is still
    // set, to zero.
    EXPECT_FALSE(driver.getCentroid(&volume, x, y, z));
    GetCapturedStdout();
    EXPECT_EQ(x, 0.0);
}

TEST(Driver, StartsFromTheCentroidsOrTheLandmarks)
{
    ScratchFolder folder("registration_driver_start");
    SmallPair pair;
    double cr[3], cf[3];
    felnRegistration driver;
    {
        // The centroids are measured on volumes of their own, through the same method whose output
        // appears on the driver's console. They are in voxel indices, hence the scaling by the
        // spacing further down.
        ImgFormat r = volumeOf(pair.grid, pair.reference), f = volumeOf(pair.grid, pair.floating);
        CaptureStdout();
        driver.getCentroid(&r, cr[0], cr[1], cr[2]);
        driver.getCentroid(&f, cf[0], cf[1], cf[2]);
        GetCapturedStdout();
    }
    double matrix[4][4], inverse[4][4];
    for (const bool landmarks : {false, true})
    {
        // Built anew on each pass, because the previous run has emptied the buffers.
        ImgFormat r = volumeOf(pair.grid, pair.reference), f = volumeOf(pair.grid, pair.floating);
        RegistrationInitialParameters parameters;
        parameters.useLandmarks = landmarks;
        CaptureStdout();
        const RegistrationOutcome outcome = driver.registering(&r, &f, matrix, inverse, nullptr, parameters,
                                                               (folder.path / "output.txt").string(), quick());
        const std::string console = GetCapturedStdout();
        ASSERT_TRUE(outcome.completed()) << outcome.message;
        EXPECT_EQ(r.filteredBuffer, nullptr);
        EXPECT_EQ(f.filteredBuffer, nullptr);
        // Console order: the two centroids (reference first), one pre-alignment per level, the report name.
        const std::regex order("getCentroid total_pixels[^]*getCentroid Centroid[^]*getCentroid total_pixels[^]*"
                               "getCentroid Centroid[^]*setPreAlignParameters[^]*setPreAlignParameters[^]*"
                               "outputFileName: [^\n]*output.txt\n$");
        // In this regex grammar [^]* also matches line ends, which a dot does not, so the order is
        // checked across the whole console.
        EXPECT_TRUE(std::regex_search(console, order)) << console;
        const std::vector<std::vector<double>> blocks = preAlignments(console);
        // One block for each level of the default "2 1" pyramid.
        ASSERT_EQ(blocks.size(), 2u);
        for (int a = 0; a < 3; ++a)
        {
            // The start moves the floating centroid onto the reference centroid. With a spacing of
            // 2 and centroids at 10 and 9 the shift would be 2 * (10 - 9) = 2. With landmarks
            // chosen and the parameters otherwise untouched, the start is zero. The tolerance
            // allows for values read back from printed text.
            const double expected = landmarks ? 0.0 : pair.grid.spacing[a] * (cr[a] - cf[a]);
            EXPECT_NEAR(blocks[0][static_cast<std::size_t>(a)], expected, 1e-4) << "axis " << a;
        }
    }
}

TEST(Driver, InputsWithoutVoxelsAreRefusedAndNothingIsWritten)
{
    ScratchFolder folder("registration_driver_refused");
    SmallPair pair;
    felnRegistration driver;
    struct Case
    {
        const char* what;
        // Damages a sound pair in one way, so that the refusal can be put down to it. Lambdas
        // without captures convert to this plain pointer.
        void (*spoil)(ImgFormat& reference, ImgFormat& floating);
        const char* message;
    };
    // The message column holds a fragment that must occur in the refusal text, not the full
    // wording. Where a buffer is blanked, bufferLength / 2 turns bytes into the number of 16-bit
    // voxels.
    const Case cases[] = {
        {"empty reference",
         [](ImgFormat& r, ImgFormat&) { std::fill(r.filteredBuffer.get(), r.filteredBuffer.get() + r.bufferLength / 2, 0); },
         "reference volume has no voxel"},
        {"empty floating",
         [](ImgFormat&, ImgFormat& f) { std::fill(f.filteredBuffer.get(), f.filteredBuffer.get() + f.bufferLength / 2, 0); },
         "floating volume has no voxel"},
        {"no filtered copy",
         [](ImgFormat&, ImgFormat& f) { f.filteredBuffer.reset(); },
         "filtered copy"},
        {"12-bit voxels", [](ImgFormat& r, ImgFormat&) { r.bitsAllocated = 12; }, "8- or 16-bit"},
        {"45 degrees apart",
         [](ImgFormat&, ImgFormat& f) {
             // About 0.7071, both the cosine and the sine of 45 degrees: each floating axis in the
             // plane lies equally close to two reference axes, so neither is the nearer match.
             const double h = std::sqrt(0.5);
             const double rows[3][3] = {{h, h, 0}, {-h, h, 0}, {0, 0, 1}};
             std::memcpy(f.dirCos, rows, sizeof rows);
         },
         "cannot be matched"},
    };
    for (const Case& c : cases)
    {
        ImgFormat r = volumeOf(pair.grid, pair.reference), f = volumeOf(pair.grid, pair.floating);
        c.spoil(r, f);
        // Sets only the first element to 42 and the rest to zero. A 42 that survives the run shows
        // that the driver did not store a matrix.
        double matrix[4][4] = {{42}}, inverse[4][4] = {{42}};
        // Each case has its own report path, so a file left by one cannot be mistaken for
        // another's.
        const std::string report = (folder.path / c.what / "output.txt").string();
        CaptureStdout();
        const RegistrationOutcome outcome =
            driver.registering(&r, &f, matrix, inverse, nullptr, RegistrationInitialParameters{}, report, quick());
        GetCapturedStdout();
        EXPECT_EQ(outcome.status, RegistrationOutcome::Status::Refused) << c.what;
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << c.what << ": " << outcome.message;
        EXPECT_EQ(matrix[0][0], 42.0) << c.what << ": no register on a refusal";
        EXPECT_EQ(inverse[0][0], 42.0) << c.what;
        // The buffers are released on a refusal too, and a buffer that was null from the start
        // stays null.
        EXPECT_EQ(r.filteredBuffer, nullptr) << c.what;
        EXPECT_EQ(f.filteredBuffer, nullptr) << c.what;
        EXPECT_FALSE(std::filesystem::exists(report)) << c.what;
    }
}

TEST(Driver, ACancelledRunIsToldAsCancelledAndStoresNothing)
{
    ScratchFolder folder("registration_driver_cancel");
    SmallPair pair;
    ImgFormat r = volumeOf(pair.grid, pair.reference), f = volumeOf(pair.grid, pair.floating);
    // The observer is given 5, and the count checked below must stand at exactly 5: the run ends
    // there with no further update.
    RecordingObserver observer(5);
    double matrix[4][4] = {{42}}, inverse[4][4] = {{42}};
    felnRegistration driver;
    CaptureStdout();
    const RegistrationOutcome outcome = driver.registering(&r, &f, matrix, inverse, &observer,
                                                           RegistrationInitialParameters{},
                                                           (folder.path / "output.txt").string(), quick());
    GetCapturedStdout();
    EXPECT_EQ(outcome.status, RegistrationOutcome::Status::Cancelled);
    // A cancelled run also carries a message for the caller.
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_EQ(observer.updates, 5);
    EXPECT_EQ(matrix[0][0], 42.0);
    EXPECT_EQ(inverse[0][0], 42.0);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "output.txt"));
    EXPECT_EQ(r.filteredBuffer, nullptr);
    EXPECT_EQ(f.filteredBuffer, nullptr);
}

TEST(Driver, ReportGoesToAFolderOfItsOwnPerRun)
{
    ScratchFolder folder("registration_driver_report");
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the text getenv points to. Afterwards the pointer
    // serves only to tell whether the variable was set at all.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
    // Two calls in direct succession must already give different paths, since runs may not share a
    // folder.
    const std::string first = felnRegistration::newReportFile(), second = felnRegistration::newReportFile();
    EXPECT_NE(first, second);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the path
    // begins with this folder.
    EXPECT_EQ(first.rfind((folder.path / "FELN" / "registrations").string(), 0), 0u) << first;
    EXPECT_EQ(std::filesystem::path(first).filename(), "output.txt");

    SmallPair pair;
    ImgFormat r = volumeOf(pair.grid, pair.reference), f = volumeOf(pair.grid, pair.floating);
    double matrix[4][4], inverse[4][4];
    felnRegistration driver;
    CaptureStdout();
    const RegistrationOutcome outcome =
        driver.registering(&r, &f, matrix, inverse, nullptr, RegistrationInitialParameters{}, "", quick());
    GetCapturedStdout();
    // The environment is restored before the ASSERT below, which leaves the test on failure and
    // would otherwise pass the scratch folder on to later tests. A variable that was not set is
    // removed again rather than set to nothing.
    if (previous != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(outcome.completed()) << outcome.message;
    EXPECT_TRUE(outcome.reportWritten);
    // The file the driver names in its outcome must lie under the redirected data folder and exist
    // there.
    EXPECT_EQ(outcome.reportFile.rfind(folder.path.string(), 0), 0u) << outcome.reportFile;
    EXPECT_TRUE(std::filesystem::is_regular_file(outcome.reportFile));
    EXPECT_EQ(std::filesystem::current_path() / "output.txt" == std::filesystem::path(outcome.reportFile), false);
}

TEST(Driver, AReportThatCannotBeWrittenIsToldBesideTheResult)
{
    SmallPair pair;
    ImgFormat r = volumeOf(pair.grid, pair.reference), f = volumeOf(pair.grid, pair.floating);
    double matrix[4][4], inverse[4][4];
    felnRegistration driver;
    testing::internal::CaptureStderr();
    CaptureStdout();
    // No folder can be created under /proc, not even by root, so writing the report fails whatever
    // account runs the tests.
    const RegistrationOutcome outcome = driver.registering(&r, &f, matrix, inverse, nullptr,
                                                           RegistrationInitialParameters{},
                                                           "/proc/feln-registration/output.txt", quick());
    GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // A lost report does not turn the run into a failure: it still counts as completed, and
    // reportWritten and the message, which names the path, tell of the problem.
    ASSERT_TRUE(outcome.completed()) << outcome.message;
    EXPECT_FALSE(outcome.reportWritten);
    EXPECT_NE(outcome.message.find("/proc/feln-registration/output.txt"), std::string::npos) << outcome.message;
    // The register itself is kept, and its inverse is its inverse.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
        {
            // Row i of the matrix times column k of the inverse, which must give the identity: 1
            // on the diagonal and 0 elsewhere, within rounding.
            double product = 0.0;
            for (int j = 0; j < 4; ++j)
                product += matrix[i][j] * inverse[j][k];
            EXPECT_NEAR(product, i == k ? 1.0 : 0.0, 1e-9);
        }
}
