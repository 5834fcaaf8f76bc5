#pragma once

// Running a GPU tracker on a current context and reading its bundle back,
// for comparison with the double-precision reference.

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithm.h"
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"
#include "tests/renderer/GlTestSupport.h"
#include "tests/tractography/TrackingReference.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace trackgl
{

struct Settings
{
    trackref::Parameters parameters;
    trackref::Regions notRegions, andRegions;
};

struct GpuHalf
{
    std::vector<Eigen::Vector3d> positions;
    std::vector<Eigen::Vector3d> directions;
    std::vector<float> fourth; // w of each vertex
};

/// Every pair of `seeds` whose index is a multiple of `every`.
inline std::vector<float> everyNthPair(const float* seeds, unsigned numSeeds, unsigned every)
{
    std::vector<float> out;
    for (unsigned pair = 0; 2 * pair + 1 < numSeeds; pair += every)
        out.insert(out.end(), seeds + 8 * size_t(pair), seeds + 8 * size_t(pair) + 8);
    return out;
}

inline std::vector<float> wholeBrainSeeds(const DTI& dti, float seedFA, unsigned every)
{
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    const auto buffer = creator.createSeedsFromWholeBrain(&dti, seedFA);
    testing::internal::GetCapturedStdout();
    return everyNthPair(buffer.seeds.get(), buffer.numSeeds, every);
}

/// Sets seeds, filters and parameters in the order the DTI model uses and
/// tracks; the tracker's diagnostic lines are kept out of the test output.
inline std::shared_ptr<FiberClusterSet> track(FiberTrackingAlgorithm& tracker, const std::vector<float>& seeds,
                                              const Settings& s)
{
    testing::internal::CaptureStdout();
    tracker.setSeeds(seeds.data(), unsigned(seeds.size() / 4));
    tracker.setFilterOnTexture(s.notRegions.voxels.data(), unsigned(s.notRegions.voxels.size() / 3),
                               s.notRegions.sizes.data(), unsigned(s.notRegions.sizes.size()),
                               s.andRegions.voxels.data(), unsigned(s.andRegions.voxels.size() / 3),
                               s.andRegions.sizes.data(), unsigned(s.andRegions.sizes.size()));
    const auto& p = s.parameters;
    tracker.setMinSteps(unsigned(p.minSteps));
    tracker.setMaxSteps(unsigned(p.maxSteps));
    tracker.setStoppingCriterionFA(float(p.stoppingFA));
    tracker.setStoppingCriterionAngle(float(p.stoppingAngle));
    tracker.setWpunct(float(p.wpunct));
    tracker.setROIPlaneAngle(float(p.planeAngle));
    tracker.setActivatedROIPlaneFilter(p.planeFilter);
    auto set = tracker.startFiberTracking();
    testing::internal::GetCapturedStdout();
    return set;
}

/// The halves of every cluster in order, positions and directions read back.
inline std::vector<GpuHalf> readBack(FiberClusterSet& set)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set.retrieveFibersFromGPU());
    testing::internal::GetCapturedStdout();
    std::vector<GpuHalf> halves;
    size_t total = 0;
    for (unsigned c = 0; c < set.size(); ++c)
        total += set[c]->getNumFibers();
    halves.reserve(total);
    for (unsigned c = 0; c < set.size(); ++c)
    {
        FiberCluster& cluster = *set[c];
        const unsigned n = cluster.getNumFiberSegmentPoints();
        std::vector<FiberCluster::my_vec4> directions(n);
        if (n > 0)
        {
            glBindBuffer(GL_ARRAY_BUFFER, cluster.getVBOFiberDirections());
            glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n) * 16, directions.data());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        size_t offset = 0;
        for (unsigned h = 0; h < cluster.getNumFibers(); ++h)
        {
            GpuHalf half;
            const unsigned length = cluster.getNumVerticesPerFiber()[h];
            half.positions.reserve(length);
            half.directions.reserve(length);
            half.fourth.reserve(length);
            for (unsigned j = 0; j < cluster.getNumVerticesPerFiber()[h]; ++j, ++offset)
            {
                const auto& v = cluster.getFiberVertices()[offset];
                half.positions.emplace_back(v.x, v.y, v.z);
                half.fourth.push_back(v.w);
                half.directions.emplace_back(directions[offset].x, directions[offset].y, directions[offset].z);
            }
            halves.push_back(std::move(half));
        }
    }
    return halves;
}

struct Comparison
{
    double maxPositionError = 0.0;
    double maxDirectionError = 0.0;     // vertices a step leaves from
    double maxLastDirectionError = 0.0; // last vertices, often where the field turns isotropic
    size_t vertices = 0;
    size_t borderlineStops = 0; // halves one step longer or shorter at a stop decision on its threshold
};

/// How close to its threshold a stop decision of the reference must lie for
/// the single-precision trace to take the other branch: FA and dot products
/// carry errors of some 1e-6 after a few hundred single-precision steps.
constexpr double kBorderlineMargin = 2e-5;

/// Identical half counts and vertex counts; positions within 1e-4 texture
/// units and directions within 1e-3. A half may end one vertex earlier or
/// later only where the reference's stop decision at that step lay within
/// kBorderlineMargin of its threshold, and only for one half in a thousand;
/// its common vertices are compared. The direction at the last vertex of a
/// half steers no step; there the field is often nearly isotropic, its
/// eigenvector ill-conditioned in single precision and weighted only by the
/// small linearity, so it gets 5e-2.
inline Comparison expectSameBundle(const std::vector<GpuHalf>& gpu, const std::vector<trackref::Half>& reference,
                                   const std::string& what)
{
    Comparison c;
    EXPECT_EQ(gpu.size(), reference.size()) << what << ": kept halves";
    if (gpu.size() != reference.size())
        return c;
    for (size_t h = 0; h < gpu.size(); ++h)
    {
        const auto& g = gpu[h];
        const auto& r = reference[h];
        const size_t common = std::min(g.positions.size(), size_t(r.length));
        if (g.positions.size() != size_t(r.length))
        {
            const bool oneOff = std::max(g.positions.size(), size_t(r.length)) == common + 1;
            const double margin = common < r.margins.size() ? r.margins[common] : 1.0;
            EXPECT_TRUE(oneOff && margin < kBorderlineMargin)
                << what << ": half " << h << " has " << g.positions.size() << " vertices, the reference "
                << r.length << " (decision margin " << margin << ")";
            if (!oneOff)
                continue;
            ++c.borderlineStops;
        }
        for (size_t j = 0; j < common; ++j)
        {
            c.maxPositionError = std::max(c.maxPositionError, (g.positions[j] - r.positions[j]).cwiseAbs().maxCoeff());
            const double directionError = (g.directions[j] - r.directions[j]).cwiseAbs().maxCoeff();
            if (j + 1 < common)
                c.maxDirectionError = std::max(c.maxDirectionError, directionError);
            else
                c.maxLastDirectionError = std::max(c.maxLastDirectionError, directionError);
            EXPECT_EQ(g.fourth[j], 1.0f) << what;
        }
        c.vertices += common;
    }
    EXPECT_LE(c.borderlineStops, gpu.size() / 1000) << what << ": halves stopped a step apart";
    EXPECT_LE(c.maxPositionError, 1e-4) << what;
    EXPECT_LE(c.maxDirectionError, 1e-3) << what;
    EXPECT_LE(c.maxLastDirectionError, 5e-2) << what;
    return c;
}

} // namespace trackgl
