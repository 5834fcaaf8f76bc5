// Tracking steps have one length in millimetres whatever their direction, on
// a grid of anisotropic voxels: straight tubes of known lengths along x, y
// and z (and a field along an oblique direction) give the same step length,
// and a minimum length in steps keeps the same tubes along every axis; a
// fiber ends at the volume's outer faces, and a run that keeps nothing tells
// which rule removed its fibers. Both trackers are run.

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmGeometryShader.h"
#include "tests/tractography/TrackerGlSupport.h"
#include "tests/tractography/TrackingFields.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace
{
constexpr int kDims[3] = {48, 48, 24};
constexpr double kSpacing[3] = {2.0, 1.0, 2.5}; // mm: every axis a different voxel size
constexpr double kTubeLengths[4] = {10.0, 20.0, 30.0, 40.0}; // mm, whole voxels along every axis

/// Four parallel straight tubes along `axis` (3 x 3 voxels across, 8 voxels
/// apart, centred along the axis), prolate tensors along the axis inside and
/// isotropic ones around; noise-free. axis 3: the whole volume along an
/// oblique direction.
std::unique_ptr<DTI> makeTubeField(int axis)
{
    const int b = axis == 0 ? 1 : 0; // the tubes lie side by side along b
    const int c = axis == 2 ? 1 : 2;
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
    if (axis < 3)
        direction[axis] = 1.0;
    else
        direction = Eigen::Vector3d(1.0, -2.0, 2.0);
    auto series = tensortest::makeSeries(trackfields::scheme(), kDims[0], kDims[1], kDims[2],
                                         [&](int x, int y, int z, double& S0) -> Eigen::Matrix3d {
                                             S0 = 10000.0;
                                             if (axis == 3)
                                                 return trackfields::prolate(direction);
                                             const int v[3] = {x, y, z};
                                             for (int k = 0; k < 4; ++k)
                                             {
                                                 const int n = int(std::lround(kTubeLengths[k] / kSpacing[axis]));
                                                 const int start = (kDims[axis] - n) / 2;
                                                 if (v[axis] >= start && v[axis] < start + n &&
                                                     std::abs(v[b] - (6 + 8 * k)) <= 1 && std::abs(v[c] - kDims[c] / 2) <= 1)
                                                     return trackfields::prolate(direction);
                                             }
                                             return trackfields::isotropic();
                                         });
    DiffusionSeries view = series.view();
    for (int a = 0; a < 3; ++a)
        view.spacing[a] = float(kSpacing[a]);
    auto dti = std::make_unique<DTI>();
    EXPECT_TRUE(dti->init(view, TensorFitter::LLS));
    return dti;
}

/// The field of `axis`, fitted once for the whole binary.
const DTI& tubeField(int axis)
{
    static std::unique_ptr<DTI> fields[4];
    if (!fields[axis])
        fields[axis] = makeTubeField(axis);
    return *fields[axis];
}

/// Seed pairs on each tube's centre line at a quarter, half and three
/// quarters of its length (texture units); for the oblique field, at three
/// points near the centre of the volume.
std::vector<float> tubeSeeds(int axis)
{
    std::vector<float> seeds;
    auto add = [&](const Eigen::Vector3d& voxel) {
        for (float sign : {1.0f, -1.0f})
            seeds.insert(seeds.end(), {float(voxel[0] / kDims[0]), float(voxel[1] / kDims[1]),
                                       float(voxel[2] / kDims[2]), sign});
    };
    if (axis == 3)
    {
        for (double t : {-2.0, 0.0, 2.0})
            add(Eigen::Vector3d(0.5 * kDims[0] + t, 0.5 * kDims[1] + 0.3 * t, 0.5 * kDims[2] - 0.2 * t));
        return seeds;
    }
    const int b = axis == 0 ? 1 : 0;
    const int c = axis == 2 ? 1 : 2;
    for (int k = 0; k < 4; ++k)
    {
        const double n = std::lround(kTubeLengths[k] / kSpacing[axis]);
        const double start = (kDims[axis] - int(n)) / 2;
        for (double f : {0.25, 0.5, 0.75})
        {
            Eigen::Vector3d voxel;
            voxel[axis] = start + f * n;
            voxel[b] = 6 + 8 * k + 0.5;
            voxel[c] = kDims[c] / 2 + 0.5;
            add(voxel);
        }
    }
    return seeds;
}

/// A texture-unit position in millimetres from the volume's corner.
Eigen::Vector3d millimetres(const Eigen::Vector3d& texture)
{
    Eigen::Vector3d p;
    for (int a = 0; a < 3; ++a)
        p[a] = texture[a] * kDims[a] * kSpacing[a];
    return p;
}

struct TubeRun
{
    std::vector<double> stepLengths;  // mm, every step of every kept half
    std::multiset<int> keptTubes;     // the tube of every kept pair
    std::vector<double> pairLengths;  // mm, end to end, per kept pair
    std::vector<int> pairTubes;
};

int tubeOf(int axis, const Eigen::Vector3d& seedTexture)
{
    const int b = axis == 0 ? 1 : 0;
    return int(std::lround((seedTexture[b] * kDims[b] - 6.5) / 8.0));
}

TubeRun runOf(int axis, const std::vector<trackgl::GpuHalf>& halves)
{
    TubeRun r;
    for (size_t h = 0; h + 1 < halves.size(); h += 2)
    {
        double length = 0.0;
        for (size_t side = 0; side < 2; ++side)
        {
            const auto& positions = halves[h + side].positions;
            for (size_t j = 1; j < positions.size(); ++j)
            {
                const double step = (millimetres(positions[j]) - millimetres(positions[j - 1])).norm();
                r.stepLengths.push_back(step);
                length += step;
            }
        }
        r.pairLengths.push_back(length);
        if (axis < 3)
        {
            r.pairTubes.push_back(tubeOf(axis, halves[h].positions[0]));
            r.keptTubes.insert(r.pairTubes.back());
        }
    }
    return r;
}

template <typename Tracker>
std::unique_ptr<Tracker> initialisedTracker(const DTI& dti)
{
    auto tracker = std::make_unique<Tracker>(&dti);
    testing::internal::CaptureStdout();
    const bool ok = tracker->initialize();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << tracker->getLastError();
    return tracker;
}

class TrackingStepLengthTest : public gltest::GlTest
{
protected:
    /// The run of both trackers on one field; they must agree exactly.
    TubeRun track(int axis, const DTI& dti, const trackgl::Settings& settings, const std::string& what)
    {
        auto compute = initialisedTracker<FiberTrackingAlgorithmComputeShader>(dti);
        auto geometry = initialisedTracker<FiberTrackingAlgorithmGeometryShader>(dti);
        const auto seeds = tubeSeeds(axis);
        const auto a = trackgl::readBack(*trackgl::track(*compute, seeds, settings));
        const auto b = trackgl::readBack(*trackgl::track(*geometry, seeds, settings));
        EXPECT_TRUE(compute->getLastError().empty()) << what << ": " << compute->getLastError();
        EXPECT_TRUE(geometry->getLastError().empty()) << what << ": " << geometry->getLastError();
        EXPECT_EQ(a.size(), b.size()) << what;
        for (size_t h = 0; h < std::min(a.size(), b.size()); ++h)
            EXPECT_EQ(a[h].positions, b[h].positions) << what << ": half " << h << " differs between the trackers";
        return runOf(axis, a);
    }
};

const char* const kAxisNames[4] = {"x", "y", "z", "oblique (1, -2, 2)"};
} // namespace

TEST_F(TrackingStepLengthTest, EveryStepHasTheSameLengthInMillimetresAlongEveryAxis)
{
    trackgl::Settings settings;
    settings.parameters.minSteps = 2;
    std::array<double, 4> mean{};
    for (int axis = 0; axis < 4; ++axis)
    {
        const TubeRun r = track(axis, tubeField(axis), settings, kAxisNames[axis]);
        ASSERT_EQ(r.pairLengths.size(), axis < 3 ? 12u : 3u) << kAxisNames[axis] << ": every seed pair is kept";
        ASSERT_GT(r.stepLengths.size(), 100u) << kAxisNames[axis];
        double sum = 0.0, shortest = 1e9, longest = 0.0;
        for (double s : r.stepLengths)
        {
            sum += s;
            shortest = std::min(shortest, s);
            longest = std::max(longest, s);
        }
        mean[axis] = sum / double(r.stepLengths.size());
        std::cout << kAxisNames[axis] << ": " << r.stepLengths.size() << " steps of " << mean[axis] << " mm (" << shortest
                  << " to " << longest << ")" << std::endl;
        EXPECT_LT(longest - shortest, 0.01 * mean[axis]) << kAxisNames[axis] << ": one length for every step";
        // A quarter of the finest voxel spacing (1 mm along y).
        EXPECT_NEAR(mean[axis], 0.25, 0.0025) << kAxisNames[axis];
        // The fibres span their tubes, in millimetres, within a voxel.
        for (size_t p = 0; axis < 3 && p < r.pairLengths.size(); ++p)
            EXPECT_NEAR(r.pairLengths[p], kTubeLengths[r.pairTubes[p]], kSpacing[axis])
                << kAxisNames[axis] << ": tube " << r.pairTubes[p];
    }
    for (int axis = 1; axis < 4; ++axis)
        EXPECT_NEAR(mean[axis], mean[0], 0.01 * mean[0]) << kAxisNames[axis] << " against x";
}

TEST_F(TrackingStepLengthTest, TheMinimumLengthKeepsTheSameTubesAlongEveryAxis)
{
    // 100 steps of 0.25 mm: 25 mm, between the 20 and the 30 mm tubes.
    trackgl::Settings settings;
    settings.parameters.minSteps = 100;
    const std::multiset<int> longTubes = {2, 2, 2, 3, 3, 3};
    for (int axis = 0; axis < 3; ++axis)
    {
        const TubeRun r = track(axis, tubeField(axis), settings, kAxisNames[axis]);
        std::ostringstream kept;
        for (int t : r.keptTubes)
            kept << kTubeLengths[t] << " mm ";
        EXPECT_EQ(r.keptTubes, longTubes) << kAxisNames[axis] << ": kept " << kept.str();
    }
}

// A field that fills the volume along an oblique direction: every half runs
// to the volume's outer faces and ends there, its last vertex inside the
// volume and within one step of a face (in millimetres, faces at voxel index
// -0.5 and n - 0.5).
TEST_F(TrackingStepLengthTest, FibersEndAtTheVolumesOuterFaces)
{
    trackgl::Settings settings;
    settings.parameters.minSteps = 2;
    auto compute = initialised<FiberTrackingAlgorithmComputeShader>(tubeField(3));
    auto geometry = initialised<FiberTrackingAlgorithmGeometryShader>(tubeField(3));
    const double step = compute->getFiberStepMillimetres();
    ASSERT_NEAR(step, 0.25, 1e-6);
    for (FiberTrackingAlgorithm* tracker : {static_cast<FiberTrackingAlgorithm*>(compute.get()),
                                            static_cast<FiberTrackingAlgorithm*>(geometry.get())})
    {
        const auto halves = trackgl::readBack(*trackgl::track(*tracker, tubeSeeds(3), settings));
        ASSERT_EQ(halves.size(), 6u);
        for (const auto& half : halves)
        {
            const Eigen::Vector3d end = millimetres(half.positions.back());
            double outside = 0.0, nearest = 1e9;
            for (int a = 0; a < 3; ++a)
            {
                const double extent = kDims[a] * kSpacing[a];
                outside = std::max({outside, -end[a], end[a] - extent});
                nearest = std::min({nearest, std::abs(end[a]), std::abs(extent - end[a])});
            }
            EXPECT_LE(outside, 1e-4) << "the last vertex lies inside the volume";
            EXPECT_LE(nearest, step + 1e-4) << "and within a step of an outer face";
            EXPECT_EQ(tracker->getDroppedPairs().total(), 0u);
        }
    }
    settings.parameters.minSteps = 10000;
    trackgl::track(*compute, tubeSeeds(3), settings);
    EXPECT_EQ(compute->getNumTracedPairs(), 3u);
    EXPECT_EQ(compute->getDroppedPairs().shorter[int(feln::tracking::StopRule::VolumeFace)], 3u)
        << "too short for the minimum: the faces ended them";
}

// What removed the fibres of a run that kept none: the ROI plane filter
// (whole-brain seeds test the axial normal, 48 degrees from the field), the
// FA threshold, a NOT region on the seeds, an AND region no fiber meets.
TEST_F(TrackingStepLengthTest, ARunThatKeepsNothingTellsWhichRuleRemovedItsFibers)
{
    using feln::tracking::DroppedPairs;
    auto tracker = initialised<FiberTrackingAlgorithmComputeShader>(tubeField(3));
    const std::vector<float> seeds = tubeSeeds(3);
    trackgl::Settings base;
    base.parameters.minSteps = 2;
    std::vector<int> seedVoxels, corner = {0, 0, 0};
    for (size_t i = 0; i < seeds.size(); i += 8)
        for (int a = 0; a < 3; ++a)
            seedVoxels.push_back(int(seeds[i + size_t(a)] * float(kDims[a])));
    struct Case
    {
        const char* what;
        trackgl::Settings settings;
        uint64_t DroppedPairs::*counter;
        int shorterBy;
    };
    std::vector<Case> cases;
    {
        Case c{"plane filter", base, &DroppedPairs::planeFilter, -1};
        c.settings.parameters.planeFilter = true;
        c.settings.parameters.planeAngle = 40.0;
        cases.push_back(c);
        c.what = "plane filter on, 50 degrees allowed: the faces end them";
        c.settings.parameters.planeAngle = 50.0;
        c.settings.parameters.minSteps = 10000;
        c.counter = nullptr;
        c.shorterBy = int(feln::tracking::StopRule::VolumeFace);
        cases.push_back(c);
    }
    {
        Case c{"stopping FA above the field's", base, nullptr, int(feln::tracking::StopRule::FA)};
        c.settings.parameters.stoppingFA = 0.99;
        cases.push_back(c);
    }
    {
        Case c{"NOT region on the seeds", base, &DroppedPairs::notRegion, -1};
        c.settings.notRegions.voxels = seedVoxels;
        c.settings.notRegions.sizes = {int(seedVoxels.size() / 3) - 1};
        cases.push_back(c);
    }
    {
        Case c{"AND region in a corner", base, &DroppedPairs::andRegions, -1};
        c.settings.andRegions.voxels = corner;
        c.settings.andRegions.sizes = {0};
        cases.push_back(c);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto halves = trackgl::readBack(*trackgl::track(*tracker, seeds, c.settings));
        EXPECT_TRUE(halves.empty());
        EXPECT_EQ(tracker->getNumTracedPairs(), 3u);
        const DroppedPairs& dropped = tracker->getDroppedPairs();
        EXPECT_EQ(dropped.total(), 3u);
        EXPECT_EQ(c.counter != nullptr ? dropped.*c.counter : dropped.shorter[c.shorterBy], 3u);
    }
}
