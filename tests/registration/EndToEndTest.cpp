// Registrations of phantom pairs made through known rigid transforms, run
// through the driver as the application does (centroid start, the default
// pyramid, NEWUOA). Each case must leave less than 0.5 degrees and 0.5 mm,
// and the driver's check of the result must not doubt it. Registrations that
// miss the transform must be doubted.

#include "RegistrationPhantoms.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/felnRegistration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

using phantom::Contrast;

namespace
{
struct Case
{
    const char* name;
    phantom::Grid reference;
    phantom::Grid floating;
    double angles[3];     // degrees about x, y, z
    double shift[3];      // millimetres
    Contrast floatingContrast;
    const char* metric;
    /// Direction rows of the floating volume (row k: patient direction of axis k).
    double directions[3][3];
};

constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct Result
{
    RegistrationOutcome outcome;
    phantom::Residual residual;
};

Result registerCase(const Case& c)
{
    const double centre[3] = {c.reference.centre(0), c.reference.centre(1), c.reference.centre(2)};
    const std::vector<std::uint16_t> reference =
        phantom::sample(c.reference, phantom::Rigid{}, centre, Contrast::T1);

    // Floating millimetres p (index times spacing along its own axes) lie at
    // D^T p + o in the patient frame; o puts the grid's centre on the
    // reference's. The known motion then turns about that centre and shifts.
    phantom::Rigid axes;
    double gridCentre[3], moved[3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            axes.R[r][k] = c.directions[k][r];
    for (int a = 0; a < 3; ++a)
        gridCentre[a] = c.floating.centre(a);
    axes.apply(gridCentre, moved);
    for (int r = 0; r < 3; ++r)
        axes.t[r] = centre[r] - moved[r];
    phantom::Rigid motion;
    phantom::eulerRotation(c.angles[0], c.angles[1], c.angles[2], motion.R);
    for (int r = 0; r < 3; ++r)
    {
        motion.t[r] = centre[r] + c.shift[r];
        for (int k = 0; k < 3; ++k)
            motion.t[r] -= motion.R[r][k] * centre[k];
    }
    phantom::Rigid map; // motion after axes
    for (int r = 0; r < 3; ++r)
    {
        map.t[r] = motion.t[r];
        for (int k = 0; k < 3; ++k)
        {
            map.R[r][k] = 0;
            for (int j = 0; j < 3; ++j)
                map.R[r][k] += motion.R[r][j] * axes.R[j][k];
            map.t[r] += motion.R[r][k] * axes.t[k];
        }
    }
    const std::vector<std::uint16_t> floating = phantom::sample(c.floating, map, centre, c.floatingContrast);

    ImgFormat r, f;
    for (int a = 0; a < 3; ++a)
    {
        r.dims[a] = static_cast<unsigned short>(c.reference.dims[a]);
        f.dims[a] = static_cast<unsigned short>(c.floating.dims[a]);
        r.spacing[a] = c.reference.spacing[a];
        f.spacing[a] = c.floating.spacing[a];
        for (int k = 0; k < 3; ++k)
            f.dirCos[a][k] = c.directions[a][k];
    }
    r.filteredBuffer.reset(new unsigned short[reference.size()]);
    f.filteredBuffer.reset(new unsigned short[floating.size()]);
    std::memcpy(r.filteredBuffer.get(), reference.data(), reference.size() * sizeof(unsigned short));
    std::memcpy(f.filteredBuffer.get(), floating.data(), floating.size() * sizeof(unsigned short));

    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("feln_end_to_end_" + std::to_string(getpid()) + "_" + c.name);
    RegistrationConfig config;
    config.metric(c.metric);
    double m[4][4], inverse[4][4];
    felnRegistration driver;
    testing::internal::CaptureStdout();
    Result result;
    result.outcome = driver.registering(&r, &f, m, inverse, nullptr, RegistrationInitialParameters{},
                                        (folder / "output.txt").string(), config);
    testing::internal::GetCapturedStdout();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (result.outcome.completed())
        result.residual = phantom::compare(m, c.reference, c.floating, map);
    return result;
}

const phantom::Grid kReference{{96, 96, 84}, {2.0, 2.0, 2.0}};

void expectRegistered(const Case& c)
{
    const Result result = registerCase(c);
    ASSERT_TRUE(result.outcome.completed()) << c.name << ": " << result.outcome.message;
    EXPECT_TRUE(result.outcome.reportWritten) << c.name;
    EXPECT_LT(result.residual.rotationDegrees, 0.5) << c.name;
    EXPECT_LT(result.residual.centreMillimetres, 0.5) << c.name;
    EXPECT_TRUE(result.outcome.alignment.measured) << c.name;
    EXPECT_EQ(result.outcome.alignment.doubt(), "") << c.name;
    std::cout << c.name << ": " << result.residual.rotationDegrees << " degrees, " << result.residual.centreMillimetres
              << " mm at the centre, " << result.residual.cornerMillimetres << " mm at the corners" << std::endl;
}
} // namespace

TEST(EndToEnd, ShiftOfTwentyMillimetres)
{
    expectRegistered({"shift", kReference, kReference, {0, 0, 0}, {16, -10, 6}, Contrast::T1, "MI",
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

TEST(EndToEnd, EightDegreesAxialWithAShift)
{
    expectRegistered({"axial", kReference, kReference, {0, 0, 8}, {4, -3, 2}, Contrast::T1, "MI",
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

TEST(EndToEnd, ThreeDegreeTilts)
{
    expectRegistered({"tilts", kReference, kReference, {3, -3, 0}, {1, 2, -1.5}, Contrast::T1, "MI",
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

void expectInvertedContrastRegistered(const char* metric)
{
    expectRegistered({metric, kReference, kReference, {1, 2, 5}, {3, -2, 1}, Contrast::InvertedT1, metric,
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

TEST(EndToEnd, InvertedContrastWithMutualInformation) { expectInvertedContrastRegistered("MI"); }

TEST(EndToEnd, InvertedContrastWithNormalisedMutualInformation) { expectInvertedContrastRegistered("NMI"); }

TEST(EndToEnd, InvertedContrastWithTheEntropyCorrelationCoefficient) { expectInvertedContrastRegistered("ECC"); }

TEST(EndToEnd, DifferentVoxelSizes)
{
    const phantom::Grid floating{{80, 76, 60}, {2.5, 2.6, 3.0}};
    expectRegistered({"voxels", kReference, floating, {2, 0, -6}, {2, 3, -2}, Contrast::T1, "MI",
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

TEST(EndToEnd, TOneAgainstTTwo)
{
    expectRegistered({"t2", kReference, kReference, {0, 2, 6}, {-3, 2, 1}, Contrast::T2, "MI",
                      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

// A floating volume stored in another axis order (its axes run along the
// patient's z, x and y): the engine permutes it and the pre-alignment must
// not turn it a second time.
TEST(EndToEnd, FloatingAxesInAnotherOrder)
{
    const phantom::Grid floating{{84, 96, 96}, {2.0, 2.0, 2.0}};
    expectRegistered({"axes", kReference, floating, {0, 0, 4}, {2, -2, 1}, Contrast::T1, "MI",
                      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
}

// An oblique floating acquisition: its direction rows are tilted 10 degrees
// about x and 6 about y; the initial rotation from the direction cosines
// must undo the tilt (the first level cannot move about x or y).
TEST(EndToEnd, ObliqueFloatingAcquisition)
{
    Case c{"oblique", kReference, kReference, {0, 0, 3}, {1, -1, 2}, Contrast::T1, "MI", {}};
    double R[3][3];
    phantom::eulerRotation(10, 6, 0, R);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c.directions[r][k] = R[k][r]; // rows are the axis directions: the columns of R
    expectRegistered(c);
}

// A T1 head of 4 mm voxels against a T2-like copy with bias and noise on
// other voxels, moved by known turns about z and shifts: the engine finds
// the turn of 90 degrees and misses the turns of 105, 120 and 180 degrees
// and a start from a landmark 150 mm off. Exactly the missed ones are
// doubted, each with its figures.
TEST(EndToEnd, RegistrationsThatMissTheTransformAreDoubtedAndNoOther)
{
    const phantom::Grid reference{{48, 56, 48}, {4.0, 4.0, 4.0}};
    const phantom::Grid floating{{52, 60, 44}, {3.7, 3.8, 4.3}};
    const double centre[3] = {reference.centre(0), reference.centre(1), reference.centre(2)};
    const std::vector<std::uint16_t> referenceVoxels =
        phantom::sample(reference, phantom::Rigid{}, centre, Contrast::T1);
    struct Case
    {
        double turn;         // degrees about z
        double landmarkMiss; // mm along x, or -1 for the centroid start
        bool found;
    };
    // The correct registrations of the cases above are not doubted either.
    const Case cases[] = {{90, -1, true}, {105, -1, false}, {120, -1, false}, {180, -1, false}, {10, 150, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.turn << " degrees, landmark " << c.landmarkMiss << " mm off");
        const double angles[3] = {0, 0, c.turn};
        const double shift[3] = {6, -4, 3};
        const phantom::Rigid map = phantom::turnedAndShifted(reference, floating, angles, shift);
        const std::vector<std::uint16_t> floatingVoxels =
            phantom::withBiasAndNoise(floating, phantom::sample(floating, map, centre, Contrast::T2));
        ImgFormat r, f;
        for (int a = 0; a < 3; ++a)
        {
            r.dims[a] = static_cast<unsigned short>(reference.dims[a]);
            f.dims[a] = static_cast<unsigned short>(floating.dims[a]);
            r.spacing[a] = reference.spacing[a];
            f.spacing[a] = floating.spacing[a];
        }
        r.filteredBuffer.reset(new unsigned short[referenceVoxels.size()]);
        f.filteredBuffer.reset(new unsigned short[floatingVoxels.size()]);
        std::memcpy(r.filteredBuffer.get(), referenceVoxels.data(), referenceVoxels.size() * sizeof(unsigned short));
        std::memcpy(f.filteredBuffer.get(), floatingVoxels.data(), floatingVoxels.size() * sizeof(unsigned short));
        RegistrationInitialParameters start;
        if (c.landmarkMiss >= 0)
        {
            // The floating grid's centre, and where the truth puts it, picked c.landmarkMiss mm off.
            const double q[3] = {floating.centre(0), floating.centre(1), floating.centre(2)};
            double p[3];
            map.apply(q, p);
            start.useLandmarks = true;
            for (int a = 0; a < 3; ++a)
            {
                start.floatingLandmark[a] = static_cast<float>(q[a]);
                start.referenceLandmark[a] = static_cast<float>(p[a] + (a == 0 ? c.landmarkMiss : 0.0));
            }
        }
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("feln_end_to_end_doubt_" + std::to_string(getpid()));
        double m[4][4], inverse[4][4];
        felnRegistration driver;
        testing::internal::CaptureStdout();
        const RegistrationOutcome outcome =
            driver.registering(&r, &f, m, inverse, nullptr, start, (folder / "output.txt").string());
        testing::internal::GetCapturedStdout();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        ASSERT_TRUE(outcome.completed()) << outcome.message;
        const phantom::Residual residual = phantom::compare(m, reference, floating, map);
        const AlignmentCheck& check = outcome.alignment;
        const std::string doubt = check.doubt();
        std::cout << c.turn << " degrees, landmark " << c.landmarkMiss << " mm off: " << residual.rotationDegrees
                  << " degrees and " << residual.cornerMillimetres << " mm at the corners off; overlap "
                  << check.overlapAtStart << " -> " << check.overlap << ", NMI " << check.similarityAtStart << " -> "
                  << check.similarity << ", turned " << check.turnDegrees << " about " << check.turnAxis << " "
                  << check.similarityTurned << (doubt.empty() ? "" : ": ") << doubt << std::endl;
        if (c.found)
        {
            EXPECT_LT(residual.rotationDegrees, 4.0);
            EXPECT_LT(residual.cornerMillimetres, 10.0);
            EXPECT_EQ(doubt, "");
        }
        else
        {
            // The engine did miss it.
            EXPECT_GT(residual.cornerMillimetres, 100.0);
            EXPECT_NE(doubt, "");
        }
    }
}
