/*
 * Checks the statistics of fibre bundles, and the tab controller that shows them, against figures
 * recomputed on the CPU. A test fits a synthetic series, hands known vertex lists to the model as
 * bundles, and compares the answers with results derived from the same vertices. The later tests
 * wire a controller to the same fitted model, a counting tool and a counting surface, so that
 * refreshes and repaints can be measured as well as values. Bundles are addressed by position and
 * a new one goes in at 0, so the order of the add calls decides what each index in a test means.
 * Saved histogram files are read back both as exact text and as numbers.
 */
#include "tests/dti/StatisticsSupport.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/statistics/ModelDTIFiberBundleStatistic.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

using namespace dtitest;
using namespace stattest;

namespace
{
// Counts the refreshes the controller asks for. The enable notification is overridden to do
// nothing, so it cannot be mistaken for a refresh in the counter.
class CountingTool : public ToolTractography
{
public:
    void updateTractography() override { ++refreshes; }
    void updateTractographyEnabled() override {}
    int refreshes = 0;
};

/// A graded series fitted with LLS in a model; bundles are added by the tests.
struct Fitted
{
    // The acquisition is made from the member series, not from the parameter, which has been moved
    // from by then. The fake tracker factory and the acquisition are both in the model before the
    // fit runs.
    explicit Fitted(tensortest::SyntheticSeries s = gradedSeries()) : series(std::move(s)), acquisition(series.acquisition())
    {
        model.setAcquisition(acquisition.get());
        model.setTrackerFactory(fakeTrackers(log));
        Quiet quiet;
        EXPECT_TRUE(model.computeDTI(TensorFitter::LLS));
    }
    const DTI& field() const { return *model.getDTI(); }
    // The order of these members matters: acquisition is initialised from series, so series must
    // come first. Destruction runs backwards, so the model goes before the log and the acquisition
    // it was given.
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    TrackerLog log;
    ModelDTI model;
};

} // namespace

// Vertex coordinates are fractions of the grid. Each is scaled by its dimension, cut to a whole
// number and clamped to 0 .. size - 1, then combined as x + X * (y + Y * z). In the first case x
// gives 100, clamped to 99, y gives 50 and z gives -10, clamped to 0, hence 99 + 100 * 50 = 5099.
// NaN counts as 0 and infinity as the last voxel of its axis.
TEST(ModelDTIFiberBundleStatistic, VertexToVoxelClampsIntoTheGrid)
{
    const struct
    {
        unsigned short X, Y, Z;
        float x, y, z;
        uint32_t expected;
    } cases[] = {
        {100, 100, 50, 1.0f, 0.5f, -0.2f, 5099}, // x clamped from 100, z from -10
        {4, 3, 2, 0.0f, 0.0f, 0.0f, 0},
        {4, 3, 2, 0.99f, 0.99f, 0.99f, 3 + 4 * (2 + 3 * 1)},
        {4, 3, 2, 0.3f, 0.5f, 0.5f, 1 + 4 * (1 + 3 * 1)},
        {4, 3, 2, 900.0f, -900.0f, 0.2f, 3}, // far outside: no wrap-around
        {4, 3, 2, std::numeric_limits<float>::quiet_NaN(), 0.7f, 0.7f, 0 + 4 * (2 + 3 * 1)},
        {4, 3, 2, std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelDTIFiberBundleStatistic::computeBufferIndex(c.X, c.Y, c.Z, c.x, c.y, c.z), c.expected)
            << c.X << " " << c.x << " " << c.y << " " << c.z;
}

// Counts, histograms, means and deviations of every measure agree with the
// recomputation from the vertices; each voxel counts once per bundle.
TEST(ModelDTIFiberBundleStatistic, AgreesWithARecomputationFromTheVertices)
{
    Fitted f;
    const Bundle bundle = crossingBundle(f.series);
    addBundle(f.model, makeSet(bundle), "crossing");
    const std::vector<uint32_t> voxels = voxelsOf(f.field(), bundle);
    ASSERT_GT(voxels.size(), 8u);

    ModelDTIFiberBundleStatistic statistics(&f.model);
    // The outputs start at 9 so that the fibre and point counts, 3 and 21, can be right only if
    // the call wrote them.
    unsigned nVoxels = 9, fibers = 9, points = 9;
    statistics.countVoxelsAndFibers(0, nVoxels, fibers, points);
    EXPECT_EQ(nVoxels, voxels.size());
    EXPECT_EQ(fibers, 2u + 1u) << "seed pairs per cluster, an odd half left out";
    // Seven halves make three pairs with one left over. The leftover half adds no fibre, but its
    // vertices are still part of the sum of 21.
    EXPECT_EQ(points, 4u + 4 + 3 + 2 + 3 + 3 + 2);

    const DTI& field = f.field();
    // The eigenvalue buffers are handed over to the caller, so the unique pointers free them. They
    // must outlive the raw pointers collected below; the other measures are read from memory that
    // stays with the field.
    std::unique_ptr<float[]> l1(field.getEigenValueBuffer(1)), l2(field.getEigenValueBuffer(2)),
        l3(field.getEigenValueBuffer(3));
    const float* fa = field.getFractionalAnisotropy()->getData();
    // The index into these arrays is the measure number that the reference functions take as well:
    // FA, MD, L1, L2, L3, RD. Buffers, minima and maxima have to keep the same order.
    const float* buffers[6] = {fa, field.getMeanDiffusivity(), l1.get(), l2.get(), l3.get(), field.getRadialDiffusivity()};
    // FA is binned over the fixed range 0 to 1, while the other measures use the smallest and
    // largest value found in the field.
    const float minima[6] = {0.0f, field.getMinMeanDiffusivity(), field.getMinL1(), field.getMinL2(), field.getMinL3(),
                             field.getMinRadialDiffusivity()};
    const float maxima[6] = {1.0f, field.getMaxMeanDiffusivity(), field.getMaxL1(), field.getMaxL2(), field.getMaxL3(),
                             field.getMaxRadialDiffusivity()};
    for (int m = 0; m < 6; ++m)
    {
        const MeanSD expected = meanSD(field, m, voxels);
        const std::vector<float> got = statistics.computeMeanAndSD(0, buffers[m]);
        ASSERT_EQ(got.size(), 2u);
        // The tolerance is relative because diffusivities are tiny. For a mean of 1e-3 it allows
        // 1e-8, whereas an absolute 1e-5 would let an error of one percent pass.
        EXPECT_NEAR(got[0], expected.mean, 1e-5 * std::abs(expected.mean)) << "measure " << m;
        EXPECT_NEAR(got[1], expected.sd, 1e-4 * expected.sd + 1e-12) << "measure " << m;
        // A bundle of constant values would give a deviation of 0 and put everything in one bin,
        // which would hardly test the figures above and below.
        EXPECT_GT(expected.sd, 0.0) << "measure " << m << " varies over the bundle";
        EXPECT_EQ(statistics.computeHistogram(0, 60, buffers[m], minima[m], maxima[m]),
                  histogram(field, m, voxels, 60, minima[m], maxima[m]))
            << "measure " << m;
    }
    // FA cannot leave its axis, so no voxel may drop out and the bins must add up to the number of
    // voxels. The bins hold whole numbers, so the float sum is exact.
    const std::vector<float> h = statistics.computeHistogram(0, 60, fa, 0.0f, 1.0f);
    float total = 0;
    for (float v : h)
        total += v;
    EXPECT_EQ(total, float(voxels.size()));
}

// Missing and empty bundles, values outside the bins and a maximum of 0 give
// empty or zero answers; a value equal to the maximum lands in the last bin.
TEST(ModelDTIFiberBundleStatistic, EdgeCasesNeverLeaveTheBins)
{
    Fitted f;
    const auto& s = f.series;
    // Each new bundle pushes the earlier ones back by one, so the positions noted here hold once
    // all three have been added.
    addBundle(f.model, makeSet({}), "no clusters");                                       // 2 at the end
    addBundle(f.model, makeSet({{walk(s, {1, 1, 1}, {0, 0, 0}, 3)}}), "one voxel");       // 1
    // Starting at voxel (0, 0, 0) and stepping along x, this row covers the buffer indices 0 to 4,
    // just those given special values below.
    addBundle(f.model, makeSet({{walk(s, {0, 0, 0}, {1, 0, 0}, 5)}}), "row of five");     // 0
    ModelDTIFiberBundleStatistic statistics(&f.model);
    std::vector<float> values(f.series.voxelCount(), 0.5f);
    values[0] = 2.0f;                                        // above the maximum
    values[1] = -0.25f;                                      // below 0
    values[2] = std::numeric_limits<float>::quiet_NaN();     // not a number
    values[3] = 1.0f;                                        // the maximum itself
    values[4] = 0.0f;
    Quiet quiet;
    // Of the five voxels only two are counted: 0.0 in the first bin and 1.0, the maximum, in the
    // last. 2.0, -0.25 and NaN are dropped, not moved to the nearest bin.
    EXPECT_EQ(statistics.computeHistogram(0, 4, values.data(), 0.0f, 1.0f), (std::vector<float>{1, 0, 0, 1}));
    // A maximum of 0, below 0 or NaN gives no usable axis, so the bins stay 0 even though voxel 4
    // holds exactly 0. The answer still has the requested number of bins.
    EXPECT_EQ(statistics.computeHistogram(0, 4, values.data(), 0.0f, 0.0f), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(statistics.computeHistogram(0, 4, values.data(), 0.0f, -1.0f), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(statistics.computeHistogram(0, 4, values.data(), 0.0f, std::numeric_limits<float>::quiet_NaN()),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_TRUE(statistics.computeHistogram(0, 0, values.data(), 0.0f, 1.0f).empty());
    // Positions before the first bundle, one past the last of the three, and far beyond. The sizes
    // of the answers stay as for a valid bundle, so a caller may index them without asking whether
    // the bundle exists.
    for (short missing : {short(-1), short(3), short(200)})
    {
        EXPECT_EQ(statistics.computeHistogram(missing, 3, values.data(), 0.0f, 1.0f), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(statistics.computeMeanAndSD(missing, values.data()), (std::vector<float>{0, 0}));
        // Starting at 1 shows that the counts are reset for a missing bundle and not just left
        // alone.
        unsigned v = 1, fi = 1, p = 1;
        statistics.countVoxelsAndFibers(missing, v, fi, p);
        EXPECT_EQ(v + fi + p, 0u);
        EXPECT_EQ(statistics.computeKvalue(missing, 0), 0.0f);
        EXPECT_EQ(statistics.computeKvalue(0, missing), 0.0f);
        EXPECT_TRUE(statistics.computeProfile(missing).first.empty());
    }
    // Position 2 exists but has no clusters; it gets the same answers as a missing bundle. In
    // particular its mean is 0 and not 0 / 0.
    EXPECT_EQ(statistics.computeHistogram(2, 3, values.data(), 0.0f, 1.0f), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(statistics.computeMeanAndSD(2, values.data()), (std::vector<float>{0, 0}));
    EXPECT_TRUE(statistics.computeProfile(2).first.empty());
    EXPECT_TRUE(statistics.computeProfile(2).second.empty());

    // One voxel: its value, and no deviation (n - 1 = 0).
    const std::vector<float> one = statistics.computeMeanAndSD(1, values.data());
    EXPECT_EQ(one[0], 0.5f);
    // The sample deviation is 0 / 0 here, so a caller that shows it must be ready for NaN. That
    // differs from an empty bundle, whose deviation is 0.
    EXPECT_TRUE(std::isnan(one[1]));
    // The walk takes no step, so its three vertices share one voxel, which is counted once. Its
    // value 0.5 falls in bin 0.5 * 4 = 2.
    EXPECT_EQ(statistics.computeHistogram(1, 4, values.data(), 0.0f, 1.0f), (std::vector<float>{0, 0, 1, 0}));
}

TEST(ModelDTIFiberBundleStatistic, KappaOfIdenticalDisjointAndOverlappingBundles)
{
    Fitted f;
    const auto& s = f.series;
    // Bundle a covers x 2 to 5 in the row y 1, z 1, and b covers x 3 to 7 there, so they share the
    // voxels at x 3, 4 and 5. Bundle c lies at y 4, z 0 and meets neither.
    const Bundle a = {{walk(s, {2, 1, 1}, {1, 0, 0}, 4), walk(s, {2, 1, 1}, {0, 1, 0}, 3)}};
    const Bundle b = {{walk(s, {3, 1, 1}, {1, 0, 0}, 5), walk(s, {3, 1, 1}, {0, 0, 1}, 2)}};
    const Bundle c = {{walk(s, {2, 4, 0}, {1, 0, 0}, 4)}};
    addBundle(f.model, makeSet(c), "c"); // position 3
    addBundle(f.model, makeSet(b), "b"); // 2
    addBundle(f.model, makeSet(a), "a"); // 1
    addBundle(f.model, makeSet(a), "a again"); // 0
    ModelDTIFiberBundleStatistic statistics(&f.model);
    // The kappa computation prints its intermediate figures, which are checked at the end along
    // with the values. The capture spans all three calls, and only the identical pair is expected
    // to report an observed agreement of 1.
    testing::internal::CaptureStdout();
    const float same = statistics.computeKvalue(0, 1);
    const float overlap = statistics.computeKvalue(1, 2);
    const float apart = statistics.computeKvalue(1, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(same, 1.0f);
    const double expectedOverlap = kappa(f.field(), voxelsOf(f.field(), a), voxelsOf(f.field(), b));
    // Makes sure that the fixture overlaps clearly, so that the comparison after it is not between
    // two values close to 0.
    EXPECT_GT(expectedOverlap, 0.1);
    EXPECT_NEAR(overlap, expectedOverlap, 1e-5);
    EXPECT_NEAR(apart, kappa(f.field(), voxelsOf(f.field(), a), voxelsOf(f.field(), c)), 1e-5);
    // Kappa measures agreement beyond what chance would give: 1 is full agreement, 0 is chance
    // level, and bundles that avoid each other fall below it.
    EXPECT_LT(apart, 0.0f) << "disjoint bundles agree less than chance";
    EXPECT_NE(out.find("num_voxels "), std::string::npos);
    EXPECT_NE(out.find("observed_agreement 1\n"), std::string::npos) << out;
}

// A field without any voxel of FA 0.15 or more leaves nothing to agree on.
TEST(ModelDTIFiberBundleStatistic, KappaWithoutAnisotropicVoxelsIsZero)
{
    static const tensortest::Scheme scheme = tensortest::makeScheme(2, 12, 1000.0f);
    // Three equal eigenvalues make the tensor isotropic, so FA is 0 throughout. The two bundles
    // below are identical and would otherwise score 1, which shows that the 0 comes from the lack
    // of anisotropic voxels.
    Fitted f(tensortest::makeSeries(scheme, 4, 4, 2, [](int, int, int, double&) {
        return tensortest::makeTensor(1e-3, 1e-3, 1e-3, Eigen::Matrix3d::Identity());
    }));
    addBundle(f.model, makeSet({{walk(f.series, {0, 0, 0}, {1, 0, 0}, 3)}}), "a");
    addBundle(f.model, makeSet({{walk(f.series, {0, 0, 0}, {1, 0, 0}, 3)}}), "b");
    Quiet quiet;
    EXPECT_EQ(ModelDTIFiberBundleStatistic(&f.model).computeKvalue(0, 1), 0.0f);
}

// One seed with a lower half of 5 vertices and an upper half of 3: nine
// positions, the seed at 4, steps written into w.
TEST(ModelDTIFiberBundleStatistic, ProfileAlignsTheHalvesAtTheSeed)
{
    Fitted f;
    const auto& s = f.series;
    const HalfFiber lower = walk(s, {5, 2, 1}, {-1, 0, 0}, 5);
    const HalfFiber upper = walk(s, {5, 2, 1}, {1, 0, 0}, 3);
    // Second cluster: the halves stored the other way round (first half
    // against the cluster's first step), so it is flipped into place.
    const HalfFiber lower2 = walk(s, {4, 3, 1}, {-1, 0, 0}, 2);
    const HalfFiber upper2 = walk(s, {4, 3, 1}, {1, 0, 0}, 3);
    const Bundle bundle = {{lower, upper}, {upper2, lower2}};
    // The set is kept here as well as given to the model, because computing the profile writes
    // into the vertices and the test reads them back through this pointer.
    auto set = makeSet(bundle);
    addBundle(f.model, set, "profile");
    // The reference of the second cluster is its own first step (along +x),
    // so its first half (upper2) is the lower one there: it lands left.
    const auto profile = ModelDTIFiberBundleStatistic(&f.model).computeProfile(0);
    // The longest half has 5 vertices, so there is room for 4 steps on either side of the seed: 2
    // * 5 - 1 = 9 positions.
    ASSERT_EQ(profile.first.size(), 9u);
    ASSERT_EQ(profile.second.size(), 9u);
    const DTI& field = f.field();
    std::vector<double> sums(9, 0.0);
    std::vector<int> counts(9, 0);
    // Rebuilds the profile by hand. Vertex k of a half lands k positions left or right of the seed
    // at 4. Both halves of a pair start with the seed, so the second one skips it and the seed is
    // counted once.
    auto add = [&](const HalfFiber& h, int sign, bool withSeed) {
        for (size_t k = withSeed ? 0 : 1; k < h.size(); ++k)
        {
            sums[size_t(4 + sign * int(k))] += field.getFractionalAnisotropy(voxelOf(field, h[k]));
            counts[size_t(4 + sign * int(k))] += 1;
        }
    };
    add(lower, -1, true);
    add(upper, +1, false);
    add(upper2, -1, true);
    add(lower2, +1, false);
    EXPECT_EQ(profile.second, counts);
    // The literal counts guard against an error shared with the lambda. Positions 2 and 3 get
    // lower and upper2, position 4 the two seeds, position 5 upper and lower2, position 6 only the
    // end of upper, and nothing reaches 7 and 8.
    EXPECT_EQ(profile.second, (std::vector<int>{1, 1, 2, 2, 2, 2, 1, 0, 0}));
    // Positions that no vertex reached must report 0 instead of dividing by a count of 0.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(profile.first[i], counts[i] > 0 ? sums[i] / counts[i] : 0.0, 1e-6) << i;

    const FiberCluster::my_vec4* v = (*set)[0]->getFiberVertices();
    // The halves lie one after the other, five vertices and then three. A negative zero compares
    // equal to 0, so this loop cannot tell the two seeds apart; the sign bit checks below do.
    const float expectedW[8] = {-0.0f, -1, -2, -3, -4, 0, 1, 2};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v[k].w, expectedW[k]) << k;
    EXPECT_TRUE(std::signbit(v[0].w)) << "the lower half's seed is a negative zero";
    EXPECT_FALSE(std::signbit(v[5].w));
    const FiberCluster::my_vec4* v2 = (*set)[1]->getFiberVertices();
    // Here too the half stored first gets the negative steps, so the first three values belong to
    // upper2 and the last two to lower2.
    const float expectedW2[5] = {-0.0f, -1, -2, 0, 1};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(v2[k].w, expectedW2[k]) << k;
}

// Counts that claim more vertices than the cluster holds are cut at its end.
TEST(ModelDTIFiberBundleStatistic, CountsBeyondTheVerticesAreCut)
{
    Fitted f;
    auto cluster = makeCluster({walk(f.series, {1, 1, 1}, {1, 0, 0}, 3), walk(f.series, {1, 1, 1}, {-1, 0, 0}, 2)});
    // The cluster holds 3 + 2 vertices, but the second count now claims 4000. Taken at its word,
    // it would ask for 2 * 4000 - 1 positions and vertices far past the end of the array.
    const_cast<unsigned*>(cluster->getNumVerticesPerFiber())[1] = 4000;
    auto set = std::make_shared<FiberClusterSet>();
    set->add(cluster);
    addBundle(f.model, set, "cut");
    const auto profile = ModelDTIFiberBundleStatistic(&f.model).computeProfile(0);
    ASSERT_EQ(profile.second.size(), 5u) << "the longest half that exists has 3 vertices";
    // With the seed at position 2, the first half fills 2, 1 and 0, and the second adds only its
    // one vertex beyond the seed, at 3.
    EXPECT_EQ(profile.second, (std::vector<int>{1, 1, 1, 1, 0})) << "the second half keeps its 2 vertices";
}

// The largest bin becomes 1 and the others keep their proportion, as in 2 / 5 = 0.4 and 3 / 5 =
// 0.6. A histogram of zeros stays as it is instead of becoming 0 / 0, and an empty one stays
// empty.
TEST(ControllerDTIStatisticsToolTab, NormalisingDividesByTheLargestBin)
{
    const struct
    {
        std::vector<float> in, out;
    } cases[] = {
        {{2, 5, 3}, {0.4f, 1, 0.6f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{}, {}},
        {{4}, {1}},
    };
    for (const auto& c : cases)
    {
        std::vector<float> h = c.in;
        ControllerDTIStatisticsToolTab::normalizeHistogram(h);
        ASSERT_EQ(h.size(), c.out.size());
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_FLOAT_EQ(h[i], c.out[i]);
    }
}

namespace
{
// A controller connected to the fitted model. The surface is declared before the set that points
// to it, and the controller last, so that it is destroyed before the objects it was given.
struct ControllerBench : Fitted
{
    ControllerBench()
    {
        views.setRenderingSurface3D(&surface3D);
        controller.setModelDTI(&model);
        controller.setRenderingSurfaceSet(&views);
        controller.setRendererDTIData(&renderer);
        controller.setTool(&tool);
    }
    // Detaches the controller while the model still exists; the model belongs to the base and is
    // destroyed after all members here.
    ~ControllerBench() { controller.setModelDTI(nullptr); }
    ContextCountingSurface surface3D;
    RenderingSurfaceSet views;
    RendererDTIData renderer;
    CountingTool tool;
    ControllerDTIStatisticsToolTab controller;
};

// Binary mode keeps the bytes as they are, so a golden text is compared exactly. A file that
// cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test runs side by side from writing to the same file, and the name keeps
// the tests of one run apart.
std::string tempPath(const char* name)
{
    return testing::TempDir() + "feln_histogram_" + std::to_string(getpid()) + "_" + name + ".txt";
}
} // namespace

TEST(ControllerDTIStatisticsToolTab, NamesAndBundleEvents)
{
    ControllerBench b;
    EXPECT_EQ(b.controller.getToolClassName(), "ToolTractography");
    EXPECT_EQ(b.controller.getDTIMeasureNames(), (std::vector<std::string>{"FA", "MD (mm^2/s)", "L1 (mm^2/s)",
                                                                            "L2 (mm^2/s)", "L3 (mm^2/s)", "RD (mm^2/s)"}));
    EXPECT_EQ(b.controller.getStatisticMeasureNames(), (std::vector<std::string>{"Average", "SD"}));
    EXPECT_EQ(b.controller.getCurrentFiberTrackingNameIndex(), -1);

    const struct
    {
        const char* name;
        std::function<void()> change;
        bool resetsChoice;
    } events[] = {
        {"added", [&] { b.model.addFiberBundle(false, "new tract 0", true); }, true},
        {"renamed", [&] { b.model.setFiberBundleName(0, "renamed"); }, false},
        {"tracked", [&] { b.model.computeTractographyFromROIs(); }, true},
        {"deleted", [&] { b.model.deleteFiberBundleByIndex(0); }, true},
    };
    b.model.addFiberBundle(false, "first", false);
    b.model.notify(nullptr);
    for (const auto& e : events)
    {
        // Both choices are set anew for every event, since the previous one may have reset the
        // first.
        b.controller.setCurrentFiberBundleIndex(0);
        b.controller.setCurrentFiberBundleComparisonIndex(1);
        const int before = b.tool.refreshes;
        {
            Quiet quiet;
            e.change();
            b.model.notify(nullptr);
        }
        // One change may cause several refreshes, so only a lower bound is checked.
        EXPECT_GE(b.tool.refreshes, before + 1) << e.name;
        EXPECT_EQ(b.controller.getCurrentFiberTrackingNameIndex(), e.resetsChoice ? -1 : 0) << e.name;
        // The comparison index is kept in every case, even after the deletion, when just one
        // bundle is left and position 1 names none.
        EXPECT_EQ(b.controller.getCurrentFiberBundleComparisonIndex(), 1) << e.name;
    }
    b.model.addFiberBundle(false, "second", false);
    b.model.notify(nullptr);
    EXPECT_EQ(b.controller.getFiberTrackingNames(), (std::vector<std::string>{"second", "first"}));

    // Both switches start off, so the first two calls change nothing. Each of the next two flips
    // its switch and must cause exactly one refresh.
    const int before = b.tool.refreshes;
    b.controller.setNormalizedChartEnabled(false);
    b.controller.setHistogramDifferenceEnabled(false);
    EXPECT_EQ(b.tool.refreshes, before) << "unchanged switches refresh nothing";
    b.controller.setNormalizedChartEnabled(true);
    b.controller.setHistogramDifferenceEnabled(true);
    EXPECT_EQ(b.tool.refreshes, before + 2);
    EXPECT_TRUE(b.controller.isNormalizedChartEnabled());
    EXPECT_TRUE(b.controller.isHistogramDifferenceEnabled());
}

TEST(ControllerDTIStatisticsToolTab, StatisticsOfTheChosenBundleInThe3DContext)
{
    ControllerBench b;
    const Bundle bundle = crossingBundle(b.series);
    addBundle(b.model, makeSet(bundle), "crossing");
    Quiet quiet;
    // No bundle has been chosen yet: the table still has its six rows, filled with zeros, and the
    // surface's context counter must not move.
    const auto zeros = b.controller.getDTIStatistics();
    ASSERT_EQ(zeros.size(), 6u);
    for (const auto& row : zeros)
        EXPECT_EQ(row, (std::vector<float>{0, 0}));
    EXPECT_EQ(b.surface3D.contexts, 0);
    EXPECT_EQ(b.controller.getFiberBundleComparisonKvalue(), 0.0f);
    EXPECT_EQ(b.surface3D.contexts, 0) << "kappa without both bundles touches no context";
    unsigned v = 1, fi = 1, p = 1;
    b.controller.getVoxelAndFiberCount(v, fi, p);
    EXPECT_EQ(v + fi + p, 0u);

    b.controller.setCurrentFiberBundleIndex(0);
    const auto rows = b.controller.getDTIStatistics();
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<uint32_t> voxels = voxelsOf(b.field(), bundle);
    for (int m = 0; m < 6; ++m)
    {
        const MeanSD expected = meanSD(b.field(), m, voxels);
        EXPECT_NEAR(rows[size_t(m)][0], expected.mean, 1e-5 * expected.mean) << m;
        EXPECT_NEAR(rows[size_t(m)][1], expected.sd, 1e-4 * expected.sd) << m;
    }
    EXPECT_GE(b.surface3D.contexts, 1);
    b.controller.getVoxelAndFiberCount(v, fi, p);
    EXPECT_EQ(v, voxels.size());
    EXPECT_EQ(fi, 3u);
    EXPECT_EQ(p, 21u);

    for (int m = 0; m < 6; ++m)
    {
        // The range is an output. Starting from -7 shows whether the call wrote it, and the
        // reference histogram then uses the range returned.
        float min = -7, max = -7;
        const std::vector<float> h = b.controller.getDTIHistogram(uint16_t(m), min, max, 60);
        EXPECT_EQ(min, m == 0 ? 0.0f : m == 1 ? b.field().getMinMeanDiffusivity() : m == 5 ? b.field().getMinRadialDiffusivity()
                                                                                              : min);
        EXPECT_GT(max, 0.0f);
        EXPECT_EQ(h, histogram(b.field(), m, voxels, 60, min, max)) << m;
        EXPECT_EQ(b.controller.getLastHistogram(), h);
    }
    float min = -7, max = -7;
    // Measure 6 is one past the last of the six. The answer is empty and the caller's range is
    // left untouched.
    EXPECT_TRUE(b.controller.getDTIHistogram(6, min, max, 60).empty());
    EXPECT_EQ(min, -7.0f);
    EXPECT_EQ(max, -7.0f);

    const int repaints = b.surface3D.repaints;
    b.controller.setFiberStepRange(-3, 4);
    b.controller.setProfileHighlightActivated(true);
    EXPECT_EQ(b.surface3D.repaints, repaints + 2);
}

// With the difference switch each bin is the chosen bundle's minus the
// comparison bundle's, each normalised first when that switch is on.
TEST(ControllerDTIStatisticsToolTab, HistogramDifferenceAndNormalisation)
{
    ControllerBench b;
    const auto& s = b.series;
    // The wide bundle crosses the FA gradient along x with two voxels per column, while the narrow
    // one has its twelve voxels in column 7. The narrow bundle therefore outnumbers the other in
    // the bin for that column's FA, which makes the difference negative there.
    const Bundle wide = {{walk(s, {0, 1, 1}, {1, 0, 0}, 8), walk(s, {0, 2, 1}, {1, 0, 0}, 8)}};
    const Bundle narrow = {{walk(s, {7, 0, 0}, {0, 1, 0}, 6), walk(s, {7, 0, 1}, {0, 1, 0}, 6)}};
    addBundle(b.model, makeSet(narrow), "narrow"); // 1
    addBundle(b.model, makeSet(wide), "wide");     // 0
    const int bins = 5;
    std::vector<float> hw = histogram(b.field(), 0, voxelsOf(b.field(), wide), bins, 0.0, 1.0);
    std::vector<float> hn = histogram(b.field(), 0, voxelsOf(b.field(), narrow), bins, 0.0, 1.0);
    b.controller.setCurrentFiberBundleIndex(0);
    b.controller.setCurrentFiberBundleComparisonIndex(1);
    float min = 0, max = 0;
    EXPECT_EQ(b.controller.getDTIHistogram(0, min, max, bins), hw) << "the difference is off";
    b.controller.setHistogramDifferenceEnabled(true);
    std::vector<float> diff = b.controller.getDTIHistogram(0, min, max, bins);
    ASSERT_EQ(diff.size(), size_t(bins));
    bool negative = false;
    for (int i = 0; i < bins; ++i)
    {
        EXPECT_EQ(diff[size_t(i)], hw[size_t(i)] - hn[size_t(i)]) << i;
        negative = negative || diff[size_t(i)] < 0;
    }
    EXPECT_TRUE(negative) << "bins where the comparison has more voxels go below 0";
    b.controller.setNormalizedChartEnabled(true);
    diff = b.controller.getDTIHistogram(0, min, max, bins);
    // These are normalised in place, so this must follow the check of the raw difference above.
    // Each histogram is divided by its own largest bin before subtracting; normalising the
    // difference would give other values.
    ControllerDTIStatisticsToolTab::normalizeHistogram(hw);
    ControllerDTIStatisticsToolTab::normalizeHistogram(hn);
    for (int i = 0; i < bins; ++i)
        EXPECT_FLOAT_EQ(diff[size_t(i)], hw[size_t(i)] - hn[size_t(i)]) << i;

    // Once no bundle is chosen the histogram is empty, the difference too.
    b.controller.setCurrentFiberBundleIndex(-1);
    EXPECT_TRUE(b.controller.getDTIHistogram(0, min, max, bins).empty());
}

TEST(ControllerDTIStatisticsToolTab, HistogramFileMatchesItsGoldenText)
{
    ControllerBench b;
    const auto& s = b.series;
    // x 1 has FA about 0.13 (first bin of two), x 6 and 7 above 0.5.
    addBundle(b.model, makeSet({{{at(s, 1, 2, 1), at(s, 6, 2, 1), at(s, 7, 2, 1)}}}), "three");
    b.controller.setCurrentFiberBundleIndex(0);
    float min = 0, max = 0;
    std::string error;
    const std::string path = tempPath("golden");
    // Saving writes the histogram that was last requested, so before the first request it must
    // fail, explain itself and leave no file behind.
    EXPECT_FALSE(b.controller.saveHistogram(path, &error)) << "nothing to save yet";
    EXPECT_NE(error.find("no histogram"), std::string::npos) << error;
    EXPECT_FALSE(std::ifstream(path).good());
    {
        Quiet quiet;
        ASSERT_EQ(b.controller.getDTIHistogram(0, min, max, 2), (std::vector<float>{1, 2}));
    }
    ASSERT_TRUE(b.controller.saveHistogram(path, &error)) << error;
    // The counts end with a space and no line break, and both belong to the expected text.
    EXPECT_EQ(readFile(path), "num bins 2\naxis x min 0\naxis x max 1\n1 2 ");

    // The MD range in printf's %g with six digits, whatever the C++ locale.
    std::locale previous = std::locale::global(std::locale::classic());
    {
        Quiet quiet;
        b.controller.getDTIHistogram(1, min, max, 3);
    }
    ASSERT_TRUE(b.controller.saveHistogram(path, &error)) << error;
    char header[200];
    std::snprintf(header, sizeof header, "num bins 3\naxis x min %g\naxis x max %g\n", double(min), double(max));
    const std::string text = readFile(path);
    EXPECT_EQ(text.substr(0, std::string(header).size()), header);
    std::locale::global(previous);
    // The file has to go now, because the last check takes its absence as proof that the refused
    // save wrote nothing.
    std::remove(path.c_str());

    // A file that cannot be written says so; the histogram stays.
    EXPECT_FALSE(b.controller.saveHistogram("/nonexistent-folder/h.txt", &error));
    EXPECT_NE(error.find("/nonexistent-folder/h.txt"), std::string::npos) << error;
    // On Linux this device can be opened but every write fails for lack of space. The error thus
    // shows up only while writing or flushing, and a successful open is not enough to report
    // success.
    if (std::filesystem::is_character_file("/dev/full")) // never made as a plain file here
    {
        EXPECT_FALSE(b.controller.saveHistogram("/dev/full", &error));
        EXPECT_NE(error.find("device"), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << "the device is still a device";
    }
    // "----": an empty histogram is not saved over a good file.
    b.controller.setCurrentFiberBundleIndex(-1);
    // The request without a chosen bundle replaces the stored histogram with an empty one, which
    // is why the save after it is refused.
    b.controller.getDTIHistogram(0, min, max, 60);
    EXPECT_FALSE(b.controller.saveHistogram(path, &error));
    EXPECT_FALSE(std::ifstream(path).good());
}

// The saved file read as a user's script reads it: the bins spread evenly
// from "axis x min" to "axis x max", and each voxel the bundle crosses is
// counted in the bin that holds its value, for every measure the dialog
// offers (whose ranges, but FA's, do not start at 0).
TEST(ControllerDTIStatisticsToolTab, ASavedHistogramHoldsEachValueInItsBinOnTheFilesAxis)
{
    ControllerBench b;
    const auto& s = b.series;
    const Bundle bundle = {{{at(s, 3, 2, 1), at(s, 5, 3, 1), at(s, 6, 1, 1)}}};
    addBundle(b.model, makeSet(bundle), "three voxels");
    b.controller.setCurrentFiberBundleIndex(0);
    const std::vector<uint32_t> voxels = voxelsOf(b.field(), bundle);
    ASSERT_EQ(voxels.size(), 3u);
    const std::string path = tempPath("script");
    for (int m = 0; m < 6; ++m)
    {
        SCOPED_TRACE(b.controller.getDTIMeasureNames()[size_t(m)]);
        float min = 0, max = 0;
        {
            Quiet quiet;
            b.controller.getDTIHistogram(uint16_t(m), min, max, 60);
        }
        std::string error;
        ASSERT_TRUE(b.controller.saveHistogram(path, &error)) << error;

        std::ifstream in(path);
        std::string word1, word2, word3;
        size_t bins = 0;
        double low = 0, high = 0;
        in >> word1 >> word2 >> bins;
        ASSERT_EQ(word1 + " " + word2, "num bins");
        in >> word1 >> word2 >> word3 >> low;
        ASSERT_EQ(word1 + " " + word2 + " " + word3, "axis x min");
        in >> word1 >> word2 >> word3 >> high;
        ASSERT_EQ(word1 + " " + word2 + " " + word3, "axis x max");
        std::vector<double> counts(bins);
        for (double& c : counts)
            in >> c;
        // The stream turns bad if the file holds fewer counts than its header promises.
        ASSERT_TRUE(bool(in)) << "60 counts";
        ASSERT_EQ(bins, 60u);
        ASSERT_LT(low, high);

        std::vector<double> expected(bins, 0.0);
        for (uint32_t voxel : voxels)
        {
            const double value = measureAt(b.field(), m, voxel);
            // Scales the value to bins using only the axis in the file. On an FA axis from 0 to 1
            // with 60 bins, 0.505 gives 30.3 and belongs to bin 30.
            const double position = (value - low) / (high - low) * double(bins);
            // The file's limits are rounded to a few digits, which could push a value near a bin
            // edge into the neighbouring bin. The margin of 0.01 bins rules that out.
            ASSERT_GT(std::abs(position - std::round(position)), 0.01) << "the fixture's values lie inside their bins";
            ASSERT_GE(position, 0.0);
            ASSERT_LT(position, double(bins));
            expected[size_t(position)] += 1.0;
        }
        EXPECT_EQ(counts, expected);
    }
    std::remove(path.c_str());
}
