// Statistics of a bundle tracked on the GPU: its vertices live only in
// OpenGL buffers until the statistics read them back. The test reads the
// buffers itself (glGetBufferSubData) and recomputes every figure from those
// vertices; the profile's step numbers must reach the GPU buffer.

#include "tests/dti/StatisticsSupport.h"

#include "modules/visualization/submodules/dti/statistics/ModelDTIFiberBundleStatistic.h"
#include "tests/renderer/GlTestSupport.h"

using namespace dtitest;
using namespace stattest;

namespace
{
/// The halves of every cluster as the GPU buffers hold them.
Bundle readBuffers(const FiberClusterSet& set, std::vector<std::vector<float>>* w = nullptr)
{
    Bundle bundle;
    for (unsigned c = 0; c < set.size(); ++c)
    {
        const FiberCluster& cluster = *set[c];
        std::vector<FiberCluster::my_vec4> v(cluster.getNumFiberSegmentPoints());
        glBindBuffer(GL_ARRAY_BUFFER, cluster.getVBOFiberVertices());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(v.size() * sizeof(v[0])), v.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        Cluster halves;
        std::vector<float> fourth;
        size_t k = 0;
        for (unsigned h = 0; h < cluster.getNumFibers(); ++h)
        {
            HalfFiber half;
            for (unsigned j = 0; j < cluster.getNumVerticesPerFiber()[h]; ++j, ++k)
            {
                half.push_back({v[k].x, v[k].y, v[k].z});
                fourth.push_back(v[k].w);
            }
            halves.push_back(half);
        }
        bundle.push_back(halves);
        if (w != nullptr)
            w->push_back(fourth);
    }
    return bundle;
}

class BundleStatisticsGL : public gltest::GlTest
{
};
} // namespace

TEST_F(BundleStatisticsGL, StatisticsOfATrackedBundleAgreeWithItsReadBackVertices)
{
    const tensortest::SyntheticSeries series = gradedSeries(12, 6, 3);
    auto acquisition = series.acquisition();
    ModelDTI model;
    model.setAcquisition(acquisition.get());
    {
        Quiet quiet;
        ASSERT_TRUE(model.computeDTI(TensorFitter::LLS));
        model.setFiberLengthMin(2);
        // Whole-brain seeds face the axial plane filter, which the fibres along
        // x would not pass: they would end at their seeds. They stop where FA
        // falls below 0.45, so that anisotropic voxels stay outside the bundle
        // (kappa needs some).
        model.setActivatedROIPlaneFilter(false);
        model.setStoppingCriterionFA(0.45f);
        model.setSeedCreationFA(0.5f);
        model.addFiberBundle(false, "whole", true);
        model.addFiberBundle(false, "again", true);
        model.setCurrentFiberBundleEditionIndex(1);
        model.computeGlobalTractography();
        model.setCurrentFiberBundleEditionIndex(0);
        model.computeGlobalTractography();
    }
    ASSERT_EQ(model.getLastTrackingError(), "");
    std::shared_ptr<FiberClusterSet> set = model.getFiberBundleSet(0);
    ASSERT_TRUE(set);
    ASSERT_GT(set->size(), 0u);
    for (unsigned c = 0; c < set->size(); ++c)
        ASSERT_EQ((*set)[c]->getFiberVerticeStorageLocation(), FiberCluster::GPU) << "vertices on the GPU only";

    const Bundle bundle = readBuffers(*set);
    const DTI& field = *model.getDTI();
    const std::vector<uint32_t> voxels = voxelsOf(field, bundle);
    ASSERT_GT(voxels.size(), 10u);
    size_t halves = 0, vertices = 0;
    for (const Cluster& c : bundle)
    {
        halves += c.size();
        for (const HalfFiber& h : c)
            vertices += h.size();
    }

    ModelDTIFiberBundleStatistic statistics(&model);
    testing::internal::CaptureStdout();
    unsigned nVoxels = 0, fibers = 0, points = 0;
    statistics.countVoxelsAndFibers(0, nVoxels, fibers, points);
    const float* fa = field.getFractionalAnisotropy()->getData();
    const std::vector<float> meanSd = statistics.computeMeanAndSD(0, fa);
    const std::vector<float> h = statistics.computeHistogram(0, 60, fa, 0.0f, 1.0f);
    const float same = statistics.computeKvalue(0, 1);
    const auto profile = statistics.computeProfile(0);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(nVoxels, voxels.size());
    EXPECT_EQ(fibers, halves / 2);
    EXPECT_EQ(points, vertices);
    const MeanSD expected = meanSD(field, 0, voxels);
    EXPECT_NEAR(meanSd[0], expected.mean, 1e-5);
    EXPECT_NEAR(meanSd[1], expected.sd, 1e-5);
    EXPECT_EQ(h, histogram(field, 0, voxels, 60, 0.0, 1.0));
    EXPECT_FLOAT_EQ(same, 1.0f) << "the same seeds and parameters track the same bundle";

    // The profile: the longest half sets its length; every vertex is counted
    // once, the seeds once per pair.
    size_t longest = 0;
    for (const Cluster& c : bundle)
        for (const HalfFiber& half : c)
            longest = std::max(longest, half.size());
    ASSERT_EQ(profile.first.size(), 2 * longest - 1);
    long counted = 0;
    for (int n : profile.second)
        counted += n;
    EXPECT_EQ(size_t(counted), vertices - halves / 2);

    // The step numbers reached the GPU buffer: each half counts 0, 1, 2 ...
    // away from its seed, one half of each pair negative.
    std::vector<std::vector<float>> w;
    readBuffers(*set, &w);
    for (size_t c = 0; c < bundle.size(); ++c)
    {
        size_t k = 0;
        for (size_t half = 0; half < bundle[c].size(); ++half)
        {
            const bool negative = std::signbit(w[c][k]);
            for (size_t j = 0; j < bundle[c][half].size(); ++j, ++k)
            {
                EXPECT_EQ(std::abs(w[c][k]), float(j)) << "cluster " << c << " half " << half;
                EXPECT_EQ(std::signbit(w[c][k]), negative);
            }
        }
    }
}
