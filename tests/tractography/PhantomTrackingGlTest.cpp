// Tracking a generated bundle phantom (a straight and a half-circle tube with
// known centre lines, fitted from a noisy diffusion series) with the
// application's default parameters: the streamlines follow the bundles.

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"
#include "tests/tractography/BundlePhantom.h"
#include "tests/tractography/TrackerGlSupport.h"

#include <cmath>

namespace
{
constexpr int kX = 48, kY = 48, kZ = 12;
constexpr double kRadius = 3.0;

const phantom::Phantom& bundles()
{
    static const phantom::Phantom p = phantom::makePhantom(kX, kY, kZ, kRadius);
    return p;
}

/// The application's defaults (minimum 40 and maximum 1000 steps, 11
/// degrees, stopping FA 0.15, w_punct 0.5).
trackgl::Settings defaults()
{
    trackgl::Settings s;
    s.parameters.minSteps = 40;
    s.parameters.maxSteps = 1000;
    return s;
}

struct Streamline
{
    phantom::Bundle bundle = phantom::Bundle::None;
    std::vector<Eigen::Vector3d> points; // voxel units, far end of the first half to far end of the second
};

std::vector<Streamline> streamlines(const std::vector<trackgl::GpuHalf>& halves)
{
    const auto& g = bundles().geometry;
    std::vector<Streamline> out;
    for (size_t p = 0; p + 1 < halves.size(); p += 2)
    {
        Streamline s;
        s.points.reserve(halves[p].positions.size() + halves[p + 1].positions.size());
        for (auto it = halves[p].positions.rbegin(); it != halves[p].positions.rend(); ++it)
            s.points.push_back(phantom::toVoxels(g, it->x(), it->y(), it->z()));
        for (size_t j = 1; j < halves[p + 1].positions.size(); ++j)
        {
            const auto& q = halves[p + 1].positions[j];
            s.points.push_back(phantom::toVoxels(g, q.x(), q.y(), q.z()));
        }
        // The bundle of the seed's voxel (seeds lie up to a third of a voxel off its centre).
        const auto& seed = halves[p].positions[0];
        const Eigen::Vector3d voxel = phantom::toVoxels(g, seed.x(), seed.y(), seed.z()).array().floor() + 0.5;
        s.bundle = g.bundleAt(voxel);
        out.push_back(std::move(s));
    }
    return out;
}

double distanceToCentreLine(const phantom::Geometry& g, phantom::Bundle b, const Eigen::Vector3d& p)
{
    return b == phantom::Bundle::Straight ? g.distanceToStraight(p) : g.distanceToArc(p);
}

class PhantomTrackingTest : public gltest::GlTest
{
protected:
    std::vector<Streamline> track(const std::vector<float>& seeds)
    {
        FiberTrackingAlgorithmComputeShader tracker(bundles().field.get());
        testing::internal::CaptureStdout();
        const bool ok = tracker.initialize();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << tracker.getLastError();
        auto set = trackgl::track(tracker, seeds, defaults());
        EXPECT_TRUE(tracker.getLastError().empty()) << tracker.getLastError();
        return streamlines(trackgl::readBack(*set));
    }
};
} // namespace

TEST_F(PhantomTrackingTest, WholeBrainStreamlinesRunAlongTheirBundles)
{
    const auto& g = bundles().geometry;
    // Every 25th seed pair: about one per seeded voxel, at offsets that vary
    // from voxel to voxel (a voxel has 27 pairs).
    const auto seeds = trackgl::wholeBrainSeeds(*bundles().field, 0.6f, 25);
    const auto lines = track(seeds);
    ASSERT_GT(lines.size(), 1000u);

    double deviation[3] = {0, 0, 0};
    size_t points[3] = {0, 0, 0}, lineCount[3] = {0, 0, 0}, strays = 0, total = 0;
    double straightSpan = 0.0, arcSpan = 0.0, straightSpans = 0.0, arcSpans = 0.0;
    for (const auto& s : lines)
    {
        ASSERT_NE(s.bundle, phantom::Bundle::None) << "seeds lie in the tubes";
        const int b = int(s.bundle);
        ++lineCount[b];
        // The streamline should run parallel to its centre line, at its own
        // offset: the straight tube keeps y and z, the arc its radius and z.
        const auto& mid = s.points[s.points.size() / 2];
        double minX = 1e9, maxX = -1e9, minAngle = 1e9, maxAngle = -1e9;
        for (const auto& p : s.points)
        {
            double d;
            if (s.bundle == phantom::Bundle::Straight)
                d = std::hypot(p.y() - mid.y(), p.z() - mid.z());
            else
                d = std::hypot(g.arcRadiusOf(p) - g.arcRadiusOf(mid), p.z() - mid.z());
            deviation[b] += d;
            ++points[b];
            ++total;
            strays += distanceToCentreLine(g, s.bundle, p) > kRadius + 1.0;
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            // Points past the top face (y > arcY, half a voxel at most) count as its end.
            const double angle = std::atan2(std::max(0.0, g.arcY - p.y()), p.x() - g.arcX);
            minAngle = std::min(minAngle, angle);
            maxAngle = std::max(maxAngle, angle);
        }
        if (s.bundle == phantom::Bundle::Straight)
        {
            straightSpan = std::max(straightSpan, maxX - minX);
            straightSpans += maxX - minX;
        }
        else
        {
            arcSpan = std::max(arcSpan, maxAngle - minAngle);
            arcSpans += maxAngle - minAngle;
        }
    }
    const int straight = int(phantom::Bundle::Straight), arc = int(phantom::Bundle::Arc);
    ASSERT_GT(lineCount[straight], 200u);
    ASSERT_GT(lineCount[arc], 200u);
    const double straightDeviation = deviation[straight] / double(points[straight]);
    const double arcDeviation = deviation[arc] / double(points[arc]);
    const double straightMeanSpan = straightSpans / double(lineCount[straight]);
    const double arcMeanSpan = arcSpans / double(lineCount[arc]);
    std::cout << lineCount[straight] << " straight and " << lineCount[arc] << " arc streamlines; mean deviation "
              << straightDeviation << " and " << arcDeviation << " voxels; " << strays << " of " << total
              << " points outside their tube; spans " << straightSpan << " voxels and " << arcSpan
              << " rad, on average " << straightMeanSpan << " voxels and " << arcMeanSpan << " rad" << std::endl;
    EXPECT_LT(straightDeviation, 1.0);
    EXPECT_LT(arcDeviation, 1.0);
    EXPECT_LT(double(strays), 0.01 * double(total));
    EXPECT_GT(straightSpan, 0.9 * kX) << "streamlines run the whole straight tube";
    EXPECT_GT(arcSpan, 0.8 * M_PI) << "and most of the half circle";
    // Nothing in the field stops a streamline before the ends of its tube.
    EXPECT_GT(straightMeanSpan, 0.8 * kX) << "streamlines run from end to end";
    EXPECT_GT(arcMeanSpan, 0.8 * M_PI) << "streamlines run from end to end";
}

TEST_F(PhantomTrackingTest, StreamlinesSeededOnTheCentreLinesStayWithinAVoxelOfThem)
{
    const auto& g = bundles().geometry;
    // Sagittal ROIs (x fixed) across each tube's centre line: the straight
    // tube anywhere, the arc at its lowest point where it runs along x.
    std::vector<int> roi = {-3, -3, -3};
    for (int x : {kX / 3, int(g.arcX)})
        for (int y = 0; y < kY; ++y)
            for (int z = 0; z < kZ; ++z)
            {
                const Eigen::Vector3d c(x + 0.5, y + 0.5, z + 0.5);
                if ((x == kX / 3 && g.distanceToStraight(c) <= 1.0) || (x == int(g.arcX) && g.distanceToArc(c) <= 1.0))
                    roi.insert(roi.end(), {x, y, z});
            }
    ASSERT_GT(roi.size(), 3u * 6);
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    const auto buffer = creator.createSeedsFromVoxelIndices(bundles().field.get(), 0.6f, roi);
    testing::internal::GetCapturedStdout();
    const std::vector<float> seeds(buffer->seeds.get(), buffer->seeds.get() + 4 * size_t(buffer->numSeeds));
    const auto lines = track(seeds);
    ASSERT_GT(lines.size(), 100u);

    double sum[3] = {0, 0, 0};
    size_t count[3] = {0, 0, 0};
    for (const auto& s : lines)
        for (const auto& p : s.points)
        {
            sum[int(s.bundle)] += distanceToCentreLine(g, s.bundle, p);
            ++count[int(s.bundle)];
        }
    const int straight = int(phantom::Bundle::Straight), arc = int(phantom::Bundle::Arc);
    ASSERT_GT(count[straight], 1000u);
    ASSERT_GT(count[arc], 1000u);
    const double straightMean = sum[straight] / double(count[straight]);
    const double arcMean = sum[arc] / double(count[arc]);
    std::cout << "mean distance to the centre line: straight " << straightMean << ", arc " << arcMean << " voxels"
              << std::endl;
    EXPECT_LT(straightMean, 1.0);
    EXPECT_LT(arcMean, 1.0);
}
