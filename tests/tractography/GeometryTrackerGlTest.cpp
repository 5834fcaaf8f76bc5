// The geometry-shader tracker gives the bundles of the compute-shader tracker
// on the same seeds and fields (llvmpipe under xvfb-run).

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmGeometryShader.h"
#include "tests/tractography/TrackerGlSupport.h"
#include "tests/tractography/TrackingFields.h"

#include <functional>

namespace
{
// Creates a tracker for the field and initialises it. A failure is reported through EXPECT,
// because ASSERT cannot be used in a function that returns a value; the tracker is returned either
// way.
template <typename Tracker>
std::unique_ptr<Tracker> initialised(const DTI& dti)
{
    auto tracker = std::make_unique<Tracker>(&dti);
    testing::internal::CaptureStdout();
    const bool ok = tracker->initialize();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << tracker->getLastError();
    return tracker;
}

class GeometryTrackerTest : public gltest::GlTest
{
};
} // namespace

TEST_F(GeometryTrackerTest, GivesTheComputeTrackersBundles)
{
    struct Case
    {
        // More than a label: a name containing "beyond" also switches on the check for halves of
        // several passes at the end of the loop.
        const char* name;
        std::function<std::unique_ptr<DTI>()> field;
        unsigned every;
        trackgl::Settings settings;
        uint64_t budget;
    };
    // The other settings are copies of this one with a field or two changed, so its low minimum of
    // 2 steps carries over unless replaced.
    trackgl::Settings loose;
    loose.parameters.minSteps = 2;
    trackgl::Settings capped = loose;
    capped.parameters.maxSteps = 70; // halves the shader would trace further
    trackgl::Settings plane = loose;
    plane.parameters.planeFilter = true; // whole-brain seeds against the axial normal: one-vertex halves
    // By the pair rule a + b - 2 is at most 400, so a pair has no more than 402 vertices. Two such
    // pairs fit into 1000 vertices, and the bundle is spread over several clusters.
    trackgl::Settings shortPairs = loose;
    shortPairs.parameters.maxSteps = 400; // a pair must fit a 1000-vertex cluster
    trackgl::Settings nothing = loose;
    nothing.parameters.minSteps = 5000;
    trackgl::Settings regions = loose;
    // Three voxels that form a column through all slices at (8, 6). The size of 2 is the index of
    // the last one.
    regions.andRegions.voxels = {8, 6, 0, 8, 6, 1, 8, 6, 2};
    regions.andRegions.sizes = {2};
    const Case cases[] = {
        {"straight, halves beyond 128 points", [] { return trackfields::straightField(48, 12, 3); }, 25, loose, 2000000},
        {"straight, 70 steps at most", [] { return trackfields::straightField(16, 12, 3); }, 5, capped, 2000000},
        {"arc", [] { return trackfields::arcField(16, 16, 3, 0.0, 0.0); }, 11, loose, 2000000},
        {"crossing, 1000-vertex clusters", [] { return trackfields::crossingField(20, 20, 3); }, 13, shortPairs, 1000},
        {"plane filter", [] { return trackfields::straightField(16, 12, 3); }, 5, plane, 2000000},
        {"an AND region", [] { return trackfields::arcField(16, 16, 3, 0.0, 0.0); }, 3, regions, 2000000},
        {"nothing kept", [] { return trackfields::straightField(16, 12, 3); }, 5, nothing, 2000000},
    };
    for (const Case& c : cases)
    {
        // Declared before both trackers, which receive its address, so it is destroyed after them.
        const auto dti = c.field();
        auto compute = initialised<FiberTrackingAlgorithmComputeShader>(*dti);
        auto geometry = initialised<FiberTrackingAlgorithmGeometryShader>(*dti);
        compute->setClusterVertexBudget(c.budget);
        geometry->setClusterVertexBudget(c.budget);
        // Both trackers get the same seed array, which is what allows the comparison half by half
        // and vertex by vertex below.
        const auto seeds = trackgl::wholeBrainSeeds(*dti, 0.3f, c.every);
        auto fromCompute = trackgl::track(*compute, seeds, c.settings);
        auto fromGeometry = trackgl::track(*geometry, seeds, c.settings);
        ASSERT_TRUE(geometry->getLastError().empty()) << c.name << ": " << geometry->getLastError();
        // The loop below uses one index for both sets, so a different number of clusters has to
        // end the test here.
        ASSERT_EQ(fromGeometry->size(), fromCompute->size()) << c.name << ": clusters";
        for (unsigned k = 0; k < fromCompute->size(); ++k)
        {
            EXPECT_EQ((*fromGeometry)[k]->getNumFibers(), (*fromCompute)[k]->getNumFibers()) << c.name;
            EXPECT_EQ((*fromGeometry)[k]->getNumFiberSegmentPoints(), (*fromCompute)[k]->getNumFiberSegmentPoints())
                << c.name;
            EXPECT_EQ((*fromGeometry)[k]->getFiberVerticeStorageLocation(), FiberCluster::GPU) << c.name;
            EXPECT_EQ((*fromGeometry)[k]->getFiberDirectionStorageLocation(), FiberCluster::GPU) << c.name;
        }
        const auto a = trackgl::readBack(*fromCompute);
        const auto b = trackgl::readBack(*fromGeometry);
        ASSERT_EQ(b.size(), a.size()) << c.name;
        size_t vertices = 0, longHalves = 0;
        double positionDifference = 0.0, directionDifference = 0.0;
        for (size_t h = 0; h < a.size(); ++h)
        {
            // Equal lengths are required before the vertices are compared, since the inner loop
            // indexes both halves by the length of the first.
            ASSERT_EQ(b[h].positions.size(), a[h].positions.size()) << c.name << ": half " << h;
            // The comparison adds 0 or 1. More than 128 points means the geometry tracker needed a
            // further pass for this half.
            longHalves += a[h].positions.size() > 128;
            for (size_t j = 0; j < a[h].positions.size(); ++j, ++vertices)
            {
                positionDifference = std::max(positionDifference, (a[h].positions[j] - b[h].positions[j]).cwiseAbs().maxCoeff());
                directionDifference =
                    std::max(directionDifference, (a[h].directions[j] - b[h].directions[j]).cwiseAbs().maxCoeff());
                // The geometry tracker marks a vertex with its half's direction sign.
                EXPECT_EQ(b[h].fourth[j], h % 2 == 0 ? 1.0f : -1.0f) << c.name;
            }
        }
        std::cout << c.name << ": " << a.size() << " halves (" << longHalves << " beyond 128 points), " << vertices
                  << " vertices, largest difference " << positionDifference << " / " << directionDifference << std::endl;
        // The bundles must agree exactly, without a tolerance. The largest differences are
        // gathered over the whole case, so a mismatch gives one failure with its size instead of
        // one for each vertex.
        EXPECT_EQ(positionDifference, 0.0) << c.name;
        EXPECT_EQ(directionDifference, 0.0) << c.name;
        if (std::string(c.name).find("beyond") != std::string::npos)
        {
            // If a change to the field or step length shortened the halves, the case would still
            // pass the comparison but no longer exercise the joining of passes.
            EXPECT_GT(longHalves, 100u) << c.name << ": the case must need several passes";
        }
    }
}
