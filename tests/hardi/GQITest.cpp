// Generalized q-sampling: sphere meshes, gradient table and transform, ODF,
// GFA and peak rules, colour-coded GFA and the refusals that must not end
// the program.

#include "acquisitions/model/felnSinglePrecision.h"
#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "tests/hardi/GQITestSeries.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

using gqitest::Scheme;

namespace
{

/// One voxel of a 1 x 1 x 1 series per signal vector given.
std::unique_ptr<felnDiffAcquisition> seriesOf(const Scheme& s, const std::vector<std::vector<uint16_t>>& voxels)
{
    // Voxel v of the series is element v of the list, laid out along x. makeAcquisition reads one
    // value per volume from each vector, so each needs s.size() entries.
    return gqitest::makeAcquisition(s, voxels, int(voxels.size()), 1, 1);
}

// Builds a GQI with whatever it prints to standard output swallowed. The acquisition stays with
// the caller, and the tests here keep it alive longer than the object. Use it only with arguments
// the constructor accepts: a throw would skip the release of the capture, and googletest allows
// one open stdout capture at a time. The tests of refused arguments therefore call the constructor
// directly.
std::unique_ptr<GQI> quietGQI(felnDiffAcquisition* a, int level)
{
    testing::internal::CaptureStdout();
    auto gqi = std::make_unique<GQI>(a, level);
    testing::internal::GetCapturedStdout();
    return gqi;
}

// Runs the work with standard output captured and dropped. Captures do not nest, so the work must
// not call quietGQI or open a stdout capture itself.
void quietly(const std::function<void()>& work)
{
    testing::internal::CaptureStdout();
    work();
    testing::internal::GetCapturedStdout();
}

// One b0 volume at index 0 and 64 weighted volumes after it, 65 in all, which is where the 65
// transform columns in the tests below come from.
Scheme scheme65()
{
    return tensortest::makeScheme(1, 64, 1000.0f);
}

} // namespace

// Builds the finest mesh once and checks every coarser level held inside it, both as a surface and
// against a mesh built only up to that level.
TEST(GQIMesh, LevelsCountsPairsAndClosedSurfaces)
{
    const Scheme s = scheme65();
    auto a = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    auto finest = quietGQI(a.get(), 4);
    const std::vector<glm::vec3> all = finest->getBaseDirections();
    // Each subdivision splits every triangle into four, which gives 10 * 4^l + 2 vertices: 10 * 16
    // + 2 = 162 at level 2 and 2562 at level 4.
    const unsigned expectedVertices[] = {12, 42, 162, 642, 2562};
    ASSERT_EQ(finest->getIndexBufferSetSize(), 5u);
    ASSERT_EQ(all.size(), 2562u);
    // One direction per antipodal pair, so half of the 2562 vertices.
    EXPECT_EQ(finest->getSamplingDirections().size(), 1281u);

    for (unsigned l = 0; l < 5; ++l)
    {
        SCOPED_TRACE("level " + std::to_string(l));
        const unsigned N = finest->getMeshSubsetVerticesAmount(l);
        EXPECT_EQ(N, expectedVertices[l]);
        const std::vector<unsigned> tri = finest->getIndexBuffer(l);
        // 20 * 4^l triangles of three indices; 1 << (2 * l) is 4^l. Level 4 has 20 * 256 = 5120
        // triangles and 15360 indices.
        ASSERT_EQ(tri.size(), 3u * 20u * (1u << (2 * l)));
        // All levels index one shared vertex list, and a level may reach only its first N entries.
        EXPECT_EQ(*std::max_element(tri.begin(), tri.end()), N - 1);

        // A closed, consistently oriented surface: every directed edge once,
        // its reverse once, no degenerate triangle, every vertex used.
        std::map<std::pair<unsigned, unsigned>, int> edges;
        std::set<unsigned> used;
        for (size_t t = 0; t < tri.size(); t += 3)
        {
            EXPECT_TRUE(tri[t] != tri[t + 1] && tri[t + 1] != tri[t + 2] && tri[t] != tri[t + 2]);
            for (int e = 0; e < 3; ++e)
            {
                // The modulo closes the triangle: for e = 2 the edge runs from the third corner
                // back to the first. Keeping the direction in the key is what lets a flipped
                // triangle show up.
                ++edges[{tri[t + e], tri[t + (e + 1) % 3]}];
                used.insert(tri[t + e]);
            }
        }
        EXPECT_EQ(used.size(), N);
        int unmatched = 0;
        // An edge walked twice in the same direction means two neighbouring triangles with
        // opposite winding, and an edge without its reverse means a hole. Both are counted here.
        for (const auto& [edge, count] : edges)
            unmatched += count != 1 || edges.count({edge.second, edge.first}) != 1;
        // With this at zero, every undirected edge sits in the map exactly twice, so halving the
        // map's size below gives the edge count. At level 0 that is 12 - 30 + 20 = 2.
        EXPECT_EQ(unmatched, 0);
        // Euler's formula of a sphere.
        EXPECT_EQ(int(N) - int(edges.size() / 2) + int(tri.size() / 3), 2);

        // The same level built on its own gives the same prefix of vertices.
        auto alone = quietGQI(a.get(), int(l));
        // Compared exactly, without a tolerance: a finer level may only append vertices, never
        // move or reorder earlier ones. Otherwise the index buffers of the coarse levels would
        // point at the wrong vertices of the shared list.
        const std::vector<glm::vec3> own = alone->getBaseDirections();
        ASSERT_EQ(own.size(), N);
        for (unsigned v = 0; v < N; ++v)
            EXPECT_EQ(own[v], all[v]) << "vertex " << v;
        EXPECT_EQ(alone->getIndexBuffer(l), tri);
    }

    // Vertices come in antipodal pairs: an even index k holds the member with x >= 0 and k + 1 its
    // opposite.
    for (size_t k = 0; k + 1 < all.size(); k += 2)
    {
        EXPECT_NEAR(glm::length(all[k]), 1.0f, 1e-6f);
        EXPECT_LT(glm::dot(all[k], all[k + 1]), -0.999f) << "pair " << k;
        EXPECT_GE(all[k].x, 0.0f) << "vertex " << k;
    }
    // The sampling directions are the even vertices, so direction j stands for vertices 2j and 2j
    // + 1 together.
    const std::vector<glm::vec3>& sampling = finest->getSamplingDirections();
    for (size_t j = 0; j < sampling.size(); ++j)
        EXPECT_EQ(sampling[j], all[2 * j]);
}

TEST(GQIMesh, AlignedIcosahedronOrderAndNeighbourCounts)
{
    // The corners of an icosahedron with its edges aligned to the axes: b / a is the golden ratio
    // and a * a + b * b = 1, so the vertices have unit length.
    const float a = 0.5257311f, b = 0.8506508f;
    // Listed in antipodal pairs, (a, -b, 0) next to (-a, b, 0), and compared exactly. Peaks and
    // ODF values are addressed by direction index, so a changed order or sign changes their
    // meaning.
    const glm::vec3 expected[12] = {{a, -b, 0},  {-a, b, 0},  {a, b, 0},   {-a, -b, 0}, {0, -a, b},  {0, a, -b},
                                    {0, -a, -b}, {0, a, b},   {b, 0, -a},  {-b, 0, a},  {b, 0, a},   {-b, 0, -a}};
    const Scheme s = scheme65();
    auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    for (int level : {0, 3})
    {
        SCOPED_TRACE("resolution " + std::to_string(level));
        auto gqi = quietGQI(acq.get(), level);
        const std::vector<glm::vec3> v = gqi->getBaseDirections();
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(v[i], expected[i]) << "vertex " << i;
        // Counts are per direction, with a vertex and its opposite taken as one. The 12 original
        // corners make the first 6 directions and keep 5 neighbours at any level; vertices added
        // by subdivision have 6.
        const std::vector<int>& counts = gqi->getNeighborCounts();
        ASSERT_EQ(counts.size(), v.size() / 2);
        for (size_t j = 0; j < counts.size(); ++j)
            EXPECT_EQ(counts[j], j < 6 ? 5 : 6) << "direction " << j;
        // Joining opposite vertices into one direction must not make that direction its own
        // neighbour.
        for (unsigned j = 0; j < counts.size(); ++j)
            EXPECT_FALSE(gqi->areNeighbors(j, j));
    }
    auto ico = quietGQI(acq.get(), 0);
    EXPECT_EQ(ico->getSamplingDirections().size(), 6u);
    EXPECT_EQ(ico->getIndexBuffer(0).size(), 60u);
}

// Two kinds of refusal: the getters report a bad level on standard error and return an empty
// value, while the constructor throws.
TEST(GQIMesh, LevelBeyondTheLastIsRefusedWithoutEndingTheProgram)
{
    const Scheme s = scheme65();
    auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    auto gqi = quietGQI(acq.get(), 1);
    // Resolution 1 holds levels 0 and 1, so index 2 is the first one out of range.
    EXPECT_EQ(gqi->getIndexBufferSetSize(), 2u);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(gqi->getIndexBuffer(2).empty());
    EXPECT_EQ(gqi->getMeshSubsetVerticesAmount(7), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    // The wording is part of what is tested, including the path-like prefix and the variable's
    // name and value; rewording the message breaks this check.
    EXPECT_NE(err.find("In function modules/visualization/submodules/hardi/GeneralizedQSamplingImaging::getIndexBuffer"
                       ", the variable icoResIndex = 2 is higher than the size of m_indexBufferSet"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("::getMeshSubsetVerticesAmount, the variable icoResIndex = 7"), std::string::npos) << err;

    // The values just outside the accepted range 0 to 4.
    for (int bad : {-1, 5})
        EXPECT_THROW(GQI(acq.get(), bad), std::invalid_argument) << bad;
    EXPECT_THROW(GQI(nullptr, 1), std::invalid_argument);
}

TEST(GQITransform, SamplingLengthSwitchesAfterOneHundredWeightedVolumes)
{
    struct Case
    {
        int weighted;
        double lambda;
    };
    // 100 and 101 straddle the switch: 100 weighted volumes still use the longer sampling length
    // and 101 are the first to use the shorter. The b0 volume is not counted.
    for (const Case c : {Case{64, 1.7507044}, Case{100, 1.7507044}, Case{101, 1.5915494}, Case{128, 1.5915494}})
    {
        SCOPED_TRACE(std::to_string(c.weighted) + " weighted volumes");
        const Scheme s = tensortest::makeScheme(1, c.weighted, 1000.0f);
        auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
        auto gqi = quietGQI(acq.get(), 1);
        EXPECT_EQ(gqi->getSamplingLength(), c.lambda);
        // The b0 volume keeps a column of its own, hence one more than the weighted volumes.
        // Column k therefore belongs to volume k without any shift.
        ASSERT_EQ(gqi->getTransform().cols(), c.weighted + 1);
        // One coefficient from the formula.
        const glm::vec3 u = gqi->getSamplingDirections()[5];
        // Gradients lie in one flat array, x, y, z per volume, so volume 7 starts at element 21.
        const glm::vec3 g(s.gradients[3 * 7], s.gradients[3 * 7 + 1], s.gradients[3 * 7 + 2]);
        // The coefficient for direction u and volume k is sin(x) / x, with x growing with the
        // square root of b and with the projection of the gradient on u. Row 5, column 7 is
        // direction 5 against volume 7. The tolerance below leaves room for the rounding to single
        // precision.
        const double x = std::sqrt(1000.0 * 0.01506) * c.lambda * double(glm::dot(glm::normalize(g), u));
        EXPECT_NEAR(gqi->getTransform()(5, 7), std::sin(x) / x, 1e-7);
    }
}

// Each coefficient is rounded to single precision before it is stored; the
// projections and ODFs are formed from those values.
TEST(GQITransform, CoefficientsAreStoredInSinglePrecision)
{
    const Scheme s = scheme65();
    auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    auto gqi = quietGQI(acq.get(), 2);
    const Eigen::MatrixXd& T = gqi->getTransform();
    ASSERT_EQ(T.cols(), 65);
    // Level 2 has 162 vertices and so 81 sampling directions, one row each.
    ASSERT_EQ(T.rows(), 81);
    int notSingle = 0, fractional = 0;
    for (Eigen::Index j = 0; j < T.rows(); ++j)
        for (Eigen::Index k = 0; k < T.cols(); ++k)
        {
            // Rounding a value that is already in single precision changes nothing, so any
            // difference betrays a coefficient kept with more bits.
            notSingle += T(j, k) != felnSinglePrecision(T(j, k)) ? 1 : 0;
            // Values of 0 and 1 survive the rounding in either precision and would prove nothing.
            // Counting the true fractions shows that the check above had something to catch: more
            // than 4860 of the 5265 coefficients.
            fractional += std::fabs(T(j, k)) > 0.0 && std::fabs(T(j, k)) < 1.0 ? 1 : 0;
        }
    EXPECT_EQ(notSingle, 0);
    // Most coefficients are fractions, which a double keeps to more bits.
    EXPECT_GT(fractional, 81 * 60);
}

TEST(GQITransform, EveryVolumeIsUsedAndUnusableOnesWeighZero)
{
    // One b0 first, then 64 weighted volumes: all 65 columns are there, the
    // b0 one is zero and the last weighted volume counts.
    Scheme s = scheme65();
    // Volume 3: b below 5; volume 5: NaN; volume 7: b 1000 along a gradient
    // of length 0.05 weighs b |g|^2 = 2.5, below 5.
    s.bValues[3] = 4.0f;
    // A gradient that is not a number must cost only its own volume; its column becomes zero and
    // the NaN spreads to no other.
    s.gradients[3 * 5] = s.gradients[3 * 5 + 1] = s.gradients[3 * 5 + 2] = std::nanf("");
    for (int i = 0; i < 3; ++i)
        s.gradients[3 * 7 + i] *= 0.05f;
    // Volumes 4 and 6: gradients of length 0.5 and 2 give their unit
    // directions at b |g|^2, as the tensor fit's b g g^T reads them.
    s.gradients[3 * 4] = 0.3f, s.gradients[3 * 4 + 1] = 0.4f, s.gradients[3 * 4 + 2] = 0.0f;
    // Doubling the gradient multiplies b |g|^2 by four, so volume 6 must count as b 4000 along an
    // unchanged direction.
    for (int i = 0; i < 3; ++i)
        s.gradients[3 * 6 + i] *= 2.0f;
    auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    auto gqi = quietGQI(acq.get(), 2);
    const Eigen::MatrixXd& T = gqi->getTransform();
    ASSERT_EQ(gqi->getNumGradients(), 65u);
    ASSERT_EQ(T.rows(), 81);
    ASSERT_EQ(T.cols(), 65);
    // Volume 0 is the b0; 3 and 7 fall below the limit of 5 and 5 has no direction. They keep
    // their columns, so the numbering of the others does not move.
    for (int k : {0, 3, 5, 7})
        EXPECT_EQ(T.col(k).cwiseAbs().maxCoeff(), 0.0) << "column " << k;
    for (int k : {1, 2, 4, 6, 63, 64})
        EXPECT_GT(T.col(k).cwiseAbs().maxCoeff(), 0.1) << "column " << k;
    EXPECT_NEAR(glm::length(gqi->getGradientDirections()[6]), 1.0f, 1e-6f);
    EXPECT_NEAR(gqi->getBValuesUsed()[6], 4.0f * s.bValues[6], 1e-3f);
    // (0.3, 0.4, 0) has length 0.5 and becomes (0.6, 0.8, 0); the b value used drops to 0.25 *
    // 1000 = 250.
    EXPECT_NEAR(gqi->getGradientDirections()[4].x, 0.6f, 1e-6f);
    EXPECT_NEAR(gqi->getGradientDirections()[4].y, 0.8f, 1e-6f);
    EXPECT_NEAR(gqi->getBValuesUsed()[4], 0.25f * s.bValues[4], 1e-3f);
    // First, middle and last row, checked against the formula with the rescaled b value and
    // direction.
    for (int j : {0, 40, 80})
    {
        const glm::vec3 u = gqi->getSamplingDirections()[size_t(j)];
        const double x = std::sqrt(0.25 * s.bValues[4] * 0.01506) * gqi->getSamplingLength() *
                         double(glm::dot(glm::vec3(0.6f, 0.8f, 0.0f), u));
        // A direction at right angles to the gradient gives x = 0, where sin(x) / x takes its
        // limit 1 instead of 0 / 0.
        EXPECT_NEAR(T(j, 4), x == 0.0 ? 1.0 : std::sin(x) / x, 1e-6) << "row " << j;
    }
    EXPECT_EQ(gqi->getBValuesUsed()[5], 0.0f);

    // The b0 signal does not move the ODF: doubling it changes nothing.
    std::vector<uint16_t> voxel = gqitest::mixtureSignal(s, {gqitest::fibre({1, 0, 0})}, {1.0}, 1000.0);
    std::vector<uint16_t> brighterB0 = voxel;
    // At b = 0 the signal is S0 = 1000, so the doubled value 2000 still fits into 16 bits.
    brighterB0[0] = uint16_t(2 * voxel[0]);
    auto two = seriesOf(s, {voxel, brighterB0});
    auto g2 = quietGQI(two.get(), 2);
    // computeODF hands over a new array that the caller must free, hence the owning pointers.
    std::unique_ptr<float[]> o0(g2->computeODF(0u)), o1(g2->computeODF(1u));
    for (int j = 0; j < 81; ++j)
        EXPECT_EQ(o0[j], o1[j]);
}

TEST(GQIOdf, RangeZeroVoxelAndIsotropicFlatness)
{
    const Scheme s = scheme65();
    const auto single = gqitest::mixtureSignal(s, {gqitest::fibre({0.2, 0.9, 0.3})}, {1.0}, 1000.0);
    const std::vector<uint16_t> zero(s.size(), 0);
    auto acq = seriesOf(s, {single, zero});
    auto gqi = quietGQI(acq.get(), 3);
    std::unique_ptr<float[]> odf(gqi->computeODF(0u));
    const float* begin = odf.get();
    // Level 3 has 642 vertices and so 321 directions.
    const float* end = begin + 321;
    // A computed ODF is stretched over its own range: the weakest direction is exactly 0 and the
    // strongest exactly 1.
    EXPECT_EQ(*std::min_element(begin, end), 0.0f);
    EXPECT_EQ(*std::max_element(begin, end), 1.0f);

    // A voxel without signal has no range to stretch; it must come out as zeros, not as the NaN of
    // 0 / 0. GFA and peaks then have to cope with an ODF that is zero everywhere.
    std::unique_ptr<float[]> none(gqi->computeODF(1u));
    for (int j = 0; j < 321; ++j)
        ASSERT_EQ(none[j], 0.0f);
    EXPECT_EQ(GQI::odfGFA(none.get(), 321), 0.0f);
    EXPECT_TRUE(gqi->computePeaks(none.get()).empty());
    // The series has voxels 0 and 1, so 2 is the first index refused.
    EXPECT_THROW(gqi->computeODF(2u), std::out_of_range);
}

// The GFA checked here is sqrt(n * sum of squared deviations from the mean / ((n - 1) * sum of
// squares)), worked out by hand for each case.
TEST(GQIOdf, GFAOfHandMadeODFs)
{
    // Two values: mean 0.5, GFA = sqrt(2 * 0.5 / (1 * 1)) = 1.
    const float two[2] = {1.0f, 0.0f};
    EXPECT_FLOAT_EQ(GQI::odfGFA(two, 2), 1.0f);
    // Constant ODF: no anisotropy.
    const std::vector<float> flat(10, 0.7f);
    EXPECT_NEAR(GQI::odfGFA(flat.data(), 10), 0.0f, 1e-6f);
    // (1, 0, 0, 0): mean 1/4, sum of squared deviations 3/4, energy 1:
    // sqrt(4 * 0.75 / 3) = 1.
    const float spike[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(GQI::odfGFA(spike, 4), 1.0f);
    // (1, 1, 0, 0): sqrt(4 * 1 / (3 * 2)).
    const float half[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(GQI::odfGFA(half, 4), std::sqrt(4.0f / 6.0f));
    // A mean below 1e-4 gives 0.
    std::vector<float> tiny(100, 0.0f);
    // The mean is 0.009 / 100 = 9e-5, just under the limit. Without that limit, a single spike
    // would give the largest GFA, 1, however faint it is.
    tiny[0] = 0.009f;
    EXPECT_EQ(GQI::odfGFA(tiny.data(), 100), 0.0f);
}

namespace
{

/// An ODF on a GQI's sampling directions: sum of bumps exp(-(1 - |u . d|) / w) a.
std::vector<float> bumps(const GQI& gqi, const std::vector<std::pair<glm::vec3, float>>& lobes)
{
    // The absolute dot product makes each bump the same along d and -d, as one value per antipodal
    // pair demands. The bumps are narrow: at a dot product of 0.9 the factor is exp(-5), about
    // 0.007, so lobes along different axes hardly touch.
    const auto& dirs = gqi.getSamplingDirections();
    std::vector<float> odf(dirs.size(), 0.0f);
    for (size_t j = 0; j < dirs.size(); ++j)
        for (const auto& [d, amplitude] : lobes)
            odf[j] += amplitude * std::exp(-(1.0f - std::fabs(glm::dot(dirs[j], glm::normalize(d)))) / 0.02f);
    return odf;
}

} // namespace

TEST(GQIPeaks, RuleOfTheLocalMaxima)
{
    const Scheme s = scheme65();
    auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    auto gqi = quietGQI(acq.get(), 3);
    const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), w(0.577f, 0.577f, 0.577f);

    struct Case
    {
        const char* what;
        std::vector<std::pair<glm::vec3, float>> lobes;
        std::vector<glm::vec3> expected; // strongest first
    };
    // The cases pin the three rules: peaks come sorted by strength, one below half of the
    // strongest is dropped (0.45 against 1, while 0.6 stays), and at most three are kept, so the
    // lobe of 0.7 is lost although it passes the half.
    const Case cases[] = {
        {"one lobe", {{x, 1.0f}}, {x}},
        {"two lobes, strongest first", {{y, 0.6f}, {z, 1.0f}}, {z, y}},
        {"second below half of the first", {{x, 1.0f}, {y, 0.45f}}, {x}},
        {"four lobes, three kept", {{x, 1.0f}, {y, 0.9f}, {z, 0.8f}, {w, 0.7f}}, {x, y, z}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<float> odf = bumps(*gqi, c.lobes);
        const std::vector<glm::vec3> peaks = gqi->computePeaks(odf.data());
        ASSERT_EQ(peaks.size(), c.expected.size());
        // Either end of an axis is a correct answer, hence the absolute value. Peaks are sampling
        // directions and not refined between them, so up to about 5.7 degrees from the lobe is
        // accepted.
        for (size_t i = 0; i < peaks.size(); ++i)
            EXPECT_GT(std::fabs(glm::dot(peaks[i], glm::normalize(c.expected[i]))), 0.995f) << "peak " << i;
    }

    // As many local maxima as half the directions: no peaks at all.
    const std::vector<float> flat(321, 0.5f);
    EXPECT_TRUE(gqi->computePeaks(flat.data()).empty());
    // A NaN value is no maximum and stops its neighbours from being one.
    std::vector<float> broken = bumps(*gqi, {{x, 1.0f}});
    const std::vector<glm::vec3> before = gqi->computePeaks(broken.data());
    ASSERT_EQ(before.size(), 1u);
    const auto& dirs = gqi->getSamplingDirections();
    // The exact search works because a peak is one of the sampling directions, copied unchanged.
    const size_t top = size_t(std::find(dirs.begin(), dirs.end(), before[0]) - dirs.begin());
    broken[top] = std::nanf("");
    for (const glm::vec3& p : gqi->computePeaks(broken.data()))
        EXPECT_NE(p, before[0]);
}

TEST(GQIPasses, VolumePassesColourCodedGFAAndThreadIndependence)
{
    const Scheme s = scheme65();
    std::vector<std::vector<uint16_t>> voxels;
    const std::vector<uint16_t> zero(s.size(), 0);
    for (int i = 0; i < 150; ++i)
    {
        const double angle = 0.05 * i;
        // Voxels 3, 10, 17 and so on are empty, 21 of the 150. They put a GFA of 0 into the volume
        // and must end up without peaks or colour.
        if (i % 7 == 3)
            voxels.push_back(zero);
        else
            voxels.push_back(gqitest::mixtureSignal(
                s, {gqitest::fibre({std::cos(angle), std::sin(angle), 0.3}), gqitest::fibre({0, 0.2, 1})},
                {0.5 + 0.003 * i, 0.5 - 0.003 * i}, 800.0 + i));
    }
    // 5 * 6 * 5 = 150 voxels.
    auto acq = gqitest::makeAcquisition(s, voxels, 5, 6, 5);
    auto gqi = quietGQI(acq.get(), 2);

    // Before the passes: no ODFs, no GFA, the peak list and colours refused.
    EXPECT_EQ(gqi->getVoxelODF(0), nullptr);
    EXPECT_EQ(gqi->getVolumeGFA(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(gqi->getPeakList(3).empty());
    EXPECT_EQ(gqi->getColorCodedGFA(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Peak List not computed!"), std::string::npos);

#ifdef _OPENMP
    // The same ODF pass runs once on a single thread and once on several; the old thread count is
    // put back afterwards so that other tests are not affected.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
#endif
    quietly([&] { gqi->computeAllSamplesGQI(); });
#ifdef _OPENMP
    // At least three threads are asked for even where fewer are the default, otherwise the
    // comparison could pit one thread against one.
    omp_set_num_threads(std::max(threads, 3));
#endif
    auto parallel = quietGQI(acq.get(), 2);
    quietly([&] {
        parallel->computeAllSamplesGQI();
        parallel->computeAllSamplesPeaks();
        gqi->computeAllSamplesPeaks();
    });
#ifdef _OPENMP
    omp_set_num_threads(threads);
#endif

    float lo = 1.0f, hi = 0.0f;
    for (int v = 0; v < 150; ++v)
    {
        std::unique_ptr<float[]> odf(gqi->computeODF(unsigned(v)));
        for (int j = 0; j < 81; ++j)
        {
            // The stored ODF, the one from several threads and a fresh single-voxel computation
            // must agree bit for bit, so a voxel's result may not depend on which thread took it.
            ASSERT_EQ(gqi->getVoxelODF(v)[j], odf[j]) << v;
            ASSERT_EQ(parallel->getVoxelODF(v)[j], odf[j]) << v;
        }
        EXPECT_EQ(parallel->getVoxelGFA(v), gqi->getVoxelGFA(v));
        EXPECT_EQ(parallel->getPeakList(v), gqi->getPeakList(v));
        EXPECT_EQ(gqi->getPeakList(v), gqi->computePeaks(odf.get()));
        lo = std::min(lo, gqi->getVoxelGFA(v));
        hi = std::max(hi, gqi->getVoxelGFA(v));
    }
    // The ODF pass stretches the GFA over the whole volume, so its ends are hit exactly.
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);

    std::unique_ptr<float[]> colours(gqi->getColorCodedGFA());
    ASSERT_NE(colours, nullptr);
    int withPeaks = 0;
    for (int v = 0; v < 150; ++v)
    {
        const auto& peaks = gqi->getPeakList(v);
        // Three floats per voxel: the absolute components of the strongest peak times the GFA. A
        // peak of (-1, 0, 0) with a GFA of 0.5 gives (0.5, 0, 0); a voxel without peaks stays
        // black.
        const glm::vec3 expected = peaks.empty() ? glm::vec3(0.0f) : glm::abs(peaks[0]) * gqi->getVoxelGFA(v);
        EXPECT_EQ(glm::vec3(colours[3 * v], colours[3 * v + 1], colours[3 * v + 2]), expected) << v;
        withPeaks += !peaks.empty();
        if (v % 7 == 3)
        {
            EXPECT_TRUE(peaks.empty()) << v;
        }
    }
    EXPECT_GT(withPeaks, 100);

    // The GFA volume: one image for all calls, over the same values.
    std::shared_ptr<GrayscaleImage3DFloat> image = gqi->getVolumeGFA();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gqi->getVolumeGFA(), image);
    EXPECT_EQ(image->getWidth(), 5u);
    EXPECT_EQ(image->getHeight(), 6u);
    EXPECT_EQ(image->getDepth(), 5u);
    for (int v = 0; v < 150; ++v)
        EXPECT_EQ(image->getData()[v], gqi->getVoxelGFA(v));
}

TEST(GQIPasses, PeakPassWithoutODFsGivesTheSamePeaksAndRawGFA)
{
    const Scheme s = scheme65();
    std::vector<std::vector<uint16_t>> voxels;
    for (int i = 0; i < 12; ++i)
        voxels.push_back(gqitest::mixtureSignal(s, {gqitest::fibre({1, 0.1 * i, 0}), gqitest::fibre({0, 0, 1})},
                                                {0.6, 0.4}, 900.0));
    auto acq = seriesOf(s, voxels);
    auto both = quietGQI(acq.get(), 3);
    auto peaksOnly = quietGQI(acq.get(), 3);
    quietly([&] {
        both->computeAllSamplesGQI();
        both->computeAllSamplesPeaks();
        peaksOnly->computeAllSamplesPeaks();
        peaksOnly->computeAllSamplesPeaks(); // the second call does nothing
    });
    // The peak pass works without a preceding ODF pass and keeps no ODFs afterwards.
    EXPECT_FALSE(peaksOnly->hasODFs());
    // The peak pass keeps the GFA as it is; the ODF pass stretches the same
    // values to [0, 1] over the volume.
    float lo = 2.0f, hi = -1.0f;
    for (int v = 0; v < 12; ++v)
    {
        lo = std::min(lo, peaksOnly->getVoxelGFA(v));
        hi = std::max(hi, peaksOnly->getVoxelGFA(v));
    }
    // A stretched volume would have its minimum at exactly 0, so a positive one shows that the
    // values are raw. The spread is checked next because the comparison below divides by it.
    ASSERT_GT(lo, 0.0f);
    ASSERT_GT(hi - lo, 1e-3f);
    for (int v = 0; v < 12; ++v)
    {
        EXPECT_EQ(peaksOnly->getPeakList(v), both->getPeakList(v)) << v;
        EXPECT_NEAR(both->getVoxelGFA(v), (peaksOnly->getVoxelGFA(v) - lo) / (hi - lo), 1e-5f) << v;
    }
}

// Eight equal voxels leave a GFA range of zero. The stretching is then skipped and the raw value
// stays.
TEST(GQIPasses, ConstantGFAVolumeIsNotDividedByZero)
{
    const Scheme s = scheme65();
    const auto voxel = gqitest::mixtureSignal(s, {gqitest::fibre({0.3, 0.4, 0.8})}, {1.0}, 1000.0);
    auto acq = gqitest::makeAcquisition(s, std::vector<std::vector<uint16_t>>(8, voxel), 2, 2, 2);
    auto gqi = quietGQI(acq.get(), 2);
    auto peaksOnly = quietGQI(acq.get(), 2);
    quietly([&] {
        gqi->computeAllSamplesGQI();
        peaksOnly->computeAllSamplesPeaks(); // the GFA, not normalised
    });
    const float raw = peaksOnly->getVoxelGFA(0);
    // Rules out a raw GFA of zero, for which the comparison below would say little.
    ASSERT_GT(raw, 0.1f);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(gqi->getVoxelGFA(v), raw) << v;
}

TEST(GQIPasses, SeriesWithoutVoxelsIsRefused)
{
    const Scheme s = scheme65();
    auto acq = seriesOf(s, {std::vector<uint16_t>(s.size(), 100)});
    // One byte holds no complete 16-bit value, so the voxel count comes to 0. The constructor
    // still accepts the series; the ODF pass is what refuses it.
    acq->setImageBufferLength(1); // fewer bytes than one voxel of 16 bits
    auto gqi = quietGQI(acq.get(), 1);
    testing::internal::CaptureStdout();
    // EXPECT_THROW catches the exception here, so the capture is released on the next line. A
    // throw passing through quietly() would leave it open.
    EXPECT_THROW(gqi->computeAllSamplesGQI(), std::runtime_error);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(gqi->hasODFs());

    felnDiffAcquisition empty;
    EXPECT_THROW(GQI(&empty, 1), std::invalid_argument);
}
