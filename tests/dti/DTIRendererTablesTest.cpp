// The arithmetic of the DTI glyph and fiber renderers that needs no display:
// the glyph list built from a read-back coordinate image, the level of detail,
// the superquadric base mesh, the placement of glyphs over each 2D view, the
// per-glyph records, the fiber draw records and the 3D hosts' settings.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/DiffGlyphsRenderBase.h"
#include "modules/visualization/submodules/dti/renderer/DiffSuperquadricRender.h"
#include "modules/visualization/submodules/dti/renderer/FiberRenderer.h"
#include "modules/visualization/submodules/dti/renderer/GlyphViewMatrices.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/renderer/SuperquadricCoord.h"
#include "tests/dti/DTITestSupport.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace
{
using dtitest::fieldOf;
using tensortest::makeTensor;

// One eigenvalue of 1.7e-3 against two of 0.3e-3 gives an FA of about 0.80, while the isotropic
// tensor below has FA 0. The threshold tests rely on these two falling on opposite sides of any
// cut between them.
const Eigen::Matrix3d kAlongX = makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity());
const Eigen::Matrix3d kIsotropic = makeTensor(0.8e-3, 0.8e-3, 0.8e-3, Eigen::Matrix3d::Identity());

/// The glyph list of the base class alone, as its owners fill it.
class GlyphList : public DiffGlyphsRenderBase
{
public:
    // Derives the voxel extents from the scale factors and the field's dimensions, so a 4 x 4 x 2
    // field with s = (1, 1, 0.5) has cubic voxels of side 0.25. The field is held by the caller,
    // which must keep it alive while the list is in use.
    GlyphList(const DTI* dti, const float* s) : DiffGlyphsRenderBase(dti)
    {
        const float extents[3] = {s[0] / dti->getDimensions(0), s[1] / dti->getDimensions(1),
                                  s[2] / dti->getDimensions(2)};
        setScaleAndVoxelExtents(s, extents);
        // No initialize() runs here, since there is no GL context, so the flag is set by hand once
        // the geometry is known.
        m_initialized = true;
    }
};

/// A width x height RGBA image of background (-1) pixels.
std::vector<float> background(int width, int height)
{
    // All four channels are -1, which lies outside the 0 to 1 range of volume coordinates and so
    // cannot be taken for a voxel.
    return std::vector<float>(size_t(width) * height * 4, -1.0f);
}

// Writes one hit at normalized volume coordinates (s, t, r). Pixels are stored row by row with
// four floats each, and nothing checks the bounds, so x must be below width and y below the
// image's height.
void setPixel(std::vector<float>& image, int width, int x, int y, float s, float t, float r)
{
    float* p = image.data() + 4 * (size_t(y) * width + x);
    p[0] = s, p[1] = t, p[2] = r, p[3] = 1.0f;
}
} // namespace

TEST(GlyphList, TwoPixelsInOneVoxelGiveOneGlyphAndALargestHitCountOfTwo)
{
    // With dimensions 4 x 4 x 2 the flat voxel index is x + 4y + 16z.
    auto dti = fieldOf(4, 4, 2, [](int, int, int) { return kAlongX; });
    const float s[3] = {1.0f, 1.0f, 0.5f};
    GlyphList list(dti.get(), s);
    std::vector<float> image = background(3, 2);
    // Two pixels in voxel (1, 2, 1), one in voxel (3, 0, 0).
    setPixel(image, 3, 0, 0, 0.30f, 0.55f, 0.75f);
    // Each coordinate is multiplied by its dimension and truncated: (0.45, 0.70, 0.99) becomes
    // (1.8, 2.8, 1.98), voxel (1, 2, 1). The pixel before it, (1.2, 2.2, 1.5), lands in the same
    // voxel, which is what raises the hit count to 2.
    setPixel(image, 3, 1, 0, 0.45f, 0.70f, 0.99f);
    setPixel(image, 3, 2, 1, 0.90f, 0.10f, 0.20f);
    list.setPointsArrayFromTexCoord(image.data(), 3, 2);
    ASSERT_EQ(list.getGlyphCount(), 2u);
    EXPECT_EQ(list.getLargestHitCount(), 2u);
    // Two hits give trunc(3 + sqrt(4 sqrt(2))) = trunc(5.38) = 5.
    EXPECT_EQ(DiffGlyphsRenderBase::levelOfDetailFor(list.getLargestHitCount()), 5);
    EXPECT_EQ(list.getGlyphVoxelIndices()[0], 1 + 2 * 4 + 1 * 16);
    EXPECT_EQ(list.getGlyphVoxelIndices()[1], 3);
    // Voxel centres in [0, s]: vx = 0.25, vy = 0.25, vz = 0.25.
    const float* p = list.getGlyphPositions();
    // A centre is (index + 0.5) times the voxel extent. Positions are packed three floats per
    // glyph, so p[3] further down is the x of the second glyph.
    EXPECT_FLOAT_EQ(p[0], 1 * 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(p[1], 2 * 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(p[2], 1 * 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(p[3], 3 * 0.25f + 0.125f);

    // The counters start again from 0 for the next build.
    list.setPointsArrayFromTexCoord(image.data(), 3, 2);
    // Building twice from the same image must give the same numbers. Hit counts carried over from
    // the first build would report 4 as the largest, and stale voxel marks could suppress the
    // glyphs altogether.
    EXPECT_EQ(list.getGlyphCount(), 2u);
    EXPECT_EQ(list.getLargestHitCount(), 2u);
}

TEST(GlyphList, BackgroundEdgesAndTheFaThreshold)
{
    // Voxels with x of 0 or 1 are anisotropic and those with x of 2 or 3 are isotropic, so the
    // threshold could hide half of the field.
    auto dti = fieldOf(4, 2, 1, [](int x, int, int) { return x < 2 ? kAlongX : kIsotropic; });
    const float s[3] = {1.0f, 0.5f, 0.25f};
    GlyphList list(dti.get(), s);

    // Every pixel background: no glyph, P = 0.
    std::vector<float> empty = background(4, 4);
    list.setPointsArrayFromTexCoord(empty.data(), 4, 4);
    EXPECT_EQ(list.getGlyphCount(), 0u);
    EXPECT_EQ(list.getLargestHitCount(), 0u);

    struct Case
    {
        // The dimensions are 4 x 2 x 1, so (0.49, 0.99, 0.5) scales to (1.96, 1.98, 0.5), voxel
        // (1, 1, 0), index 5. A coordinate of exactly 1 would scale to one past the last voxel, so
        // it has to be clamped: (1, 1, 1) gives (3, 1, 0), index 7.
        float s, t, r;
        int voxel; // -1: no glyph
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 3 + 1 * 4}, // exactly 1: the last voxel of each axis (x = 3 is isotropic, FA 0)
        {0.0f, 0.0f, 0.0f, 0},         // exactly 0: the first voxel
        {0.49f, 0.99f, 0.5f, 1 + 4},   //
        {1.01f, 0.5f, 0.5f, -1},       // above 1: background
        {0.2f, -0.01f, 0.5f, -1},      // negative: background
    };
    for (const Case& c : cases)
    {
        std::vector<float> image = background(1, 1);
        setPixel(image, 1, 0, 0, c.s, c.t, c.r);
        // The comparison is strict, so a threshold below 0 is needed to let an FA of exactly 0
        // through. Without it the first case, an isotropic voxel, would be dropped for its FA and
        // say nothing about the clamping.
        list.setFaThreshold(-1.0f); // every voxel counts, even FA 0
        list.setPointsArrayFromTexCoord(image.data(), 1, 1);
        if (c.voxel < 0)
        {
            EXPECT_EQ(list.getGlyphCount(), 0u) << c.s << " " << c.t;
            continue;
        }
        ASSERT_EQ(list.getGlyphCount(), 1u) << c.s << " " << c.t;
        EXPECT_EQ(list.getGlyphVoxelIndices()[0], c.voxel);
    }

    // Only FA strictly above the threshold gives a glyph.
    std::vector<float> image = background(1, 1);
    // This pixel scales to (0.4, 0.2, 0.5), voxel 0, the same voxel whose FA is read on the next
    // line.
    setPixel(image, 1, 0, 0, 0.1f, 0.1f, 0.5f);
    const float fa = dti->getFractionalAnisotropy(0u);
    ASSERT_GT(fa, 0.5f);
    list.setFaThreshold(fa);
    list.setPointsArrayFromTexCoord(image.data(), 1, 1);
    EXPECT_EQ(list.getGlyphCount(), 0u) << "FA equal to the threshold";
    // The closest float below the voxel's FA is the tightest threshold that still admits it.
    // Together with the equal case above, this pins the comparison to "greater than" with no
    // tolerance.
    list.setFaThreshold(std::nextafter(fa, 0.0f));
    list.setPointsArrayFromTexCoord(image.data(), 1, 1);
    EXPECT_EQ(list.getGlyphCount(), 1u);
}

TEST(GlyphList, VoxelCoordinatesInFirstHitOrder)
{
    // On this 3 x 3 x 1 field the four pixels fall in voxels 2, 6, 2 and 4. The third repeats the
    // first and adds no entry, and the result 2, 6, 4 differs from sorted order, so a scan over
    // voxels instead of pixels would fail here.
    auto dti = fieldOf(3, 3, 1, [](int, int, int) { return kAlongX; });
    const float s[3] = {1.0f, 1.0f, 0.3f};
    GlyphList list(dti.get(), s);
    std::vector<float> image = background(4, 1);
    setPixel(image, 4, 0, 0, 0.9f, 0.1f, 0.5f);
    setPixel(image, 4, 1, 0, 0.1f, 0.9f, 0.5f);
    setPixel(image, 4, 2, 0, 0.95f, 0.05f, 0.5f);
    setPixel(image, 4, 3, 0, 0.5f, 0.5f, 0.5f);
    unsigned count = 0;
    // A pixel can add at most one voxel, so one slot per pixel is enough for the indices.
    std::vector<int> indices(4);
    int* out = indices.data();
    // The coordinates come back as a new array that the caller owns, three uint16_t per voxel,
    // while the flat indices are read from the caller's own storage.
    std::unique_ptr<uint16_t[]> coords(list.getValidCoordAlgorith03(image.data(), 4, 1, count, &out));
    ASSERT_EQ(count, 3u);
    const uint16_t expected[9] = {2, 0, 0, 0, 2, 0, 1, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(coords[i], expected[i]) << i;
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[1], 6);
    EXPECT_EQ(indices[2], 4);
}

// The expected values follow g = trunc(3 + sqrt(4 sqrt(hits))): 16 hits give 3 + 4 = 7, 81 give 3
// + 6 = 9, and 40000 give trunc(31.28) = 31. Zero hits are a case apart, because the formula alone
// would give 3 instead of 0.
TEST(GlyphLevelOfDetail, FollowsTheLargestHitCount)
{
    const struct
    {
        uint32_t hits;
        int g;
    } table[] = {{0, 0}, {1, 5}, {2, 5}, {16, 7}, {81, 9}, {10000, 23}, {40000, 31}};
    for (const auto& row : table)
        EXPECT_EQ(DiffGlyphsRenderBase::levelOfDetailFor(row.hits), row.g) << row.hits;
}

namespace
{
// Maps a mesh vertex to the unit sphere, reading theta as the angle around z and phi as the angle
// down from +z. The mesh stores three floats per vertex, of which the third is not used here.
glm::vec3 onSphere(const std::vector<float>& v, unsigned i)
{
    const float theta = v[3 * i], phi = v[3 * i + 1];
    return {std::cos(theta) * std::sin(phi), std::sin(theta) * std::sin(phi), std::cos(phi)};
}
} // namespace

// The rows fit (n + 1)(m + 1) - 2 vertices and 2n(m - 1) triangles: 4 x 6 gives 5 * 7 - 2 = 33 and
// 2 * 4 * 5 = 40. The 2 x 1 row has the counts of 3 x 3, so smaller requests are raised to 3 in
// both directions.
TEST(SuperquadricMesh, CountsAndCounterClockwiseTriangles)
{
    const struct
    {
        unsigned short n, m;
        unsigned vertices, triangles;
    } table[] = {{5, 5, 34, 40}, {3, 3, 14, 12}, {2, 1, 14, 12}, {4, 6, 33, 40}, {7, 5, 46, 56}, {30, 30, 959, 1740}};
    for (const auto& row : table)
    {
        SuperquadricCoord mesh(0, nullptr, row.n, row.m, false);
        EXPECT_EQ(mesh.getVertexCount(), row.vertices) << row.n << "x" << row.m;
        EXPECT_EQ(mesh.getVertexData().size(), 3u * row.vertices);
        EXPECT_EQ(mesh.getIndexCount(), 3u * row.triangles);
        ASSERT_EQ(mesh.getIndexData().size(), 3u * row.triangles);
        const std::vector<float>& v = mesh.getVertexData();
        const float halfPi = 1.57079633f;
        for (unsigned i = 0; i < mesh.getVertexCount(); ++i)
        {
            // No angle on a multiple of pi / 2, where the signed powers of
            // the glyph shader would be 0 to a negative power.
            for (int c = 0; c < 2; ++c)
            {
                const float a = v[3 * i + c];
                // Rounding picks the nearest multiple of pi / 2, 0 included, so an angle just
                // below a multiple is caught as well as one just above.
                const float k = std::round(a / halfPi);
                EXPECT_GT(std::fabs(a - k * halfPi), 1e-7f) << "vertex " << i << " angle " << c << " = " << a;
            }
            EXPECT_EQ(v[3 * i + 2], 0.0f);
        }
        int clockwise = 0;
        const std::vector<unsigned>& idx = mesh.getIndexData();
        for (size_t t = 0; t < idx.size(); t += 3)
        {
            ASSERT_LT(idx[t + 2], mesh.getVertexCount());
            const glm::vec3 a = onSphere(v, idx[t]), b = onSphere(v, idx[t + 1]), c = onSphere(v, idx[t + 2]);
            // The cross product of two edges points outward when the corners run counter-clockwise
            // seen from outside, and a + b + c points from the sphere's centre through the
            // triangle. A collapsed triangle has a zero normal and is counted as a failure too.
            const glm::vec3 normal = glm::cross(b - a, c - a);
            if (glm::dot(normal, a + b + c) <= 0.0f)
                ++clockwise;
        }
        EXPECT_EQ(clockwise, 0) << row.n << "x" << row.m << ": triangles not counter-clockwise from outside";
    }
}

// View 2 shows x and y, view 1 x and z, view 0 y and z, with the remaining axis as depth. Each row
// centres the point as 2p - s, with the sign set by the view. For view 2 in LAS order, p gives
// (0.2 - 0.8, 1.0 - 1.4, 0.6 - 0.9) = (-0.6, -0.4, -0.3). Switching to RAS negates the horizontal
// and the depth axis together and leaves the vertical one alone.
TEST(GlyphViewMatrices, PlaceEachVoxelWhereTheSliceShowsIt)
{
    const float s[3] = {0.8f, 1.0f, 0.6f};
    const glm::vec3 p(0.1f, 0.7f, 0.45f);
    const struct
    {
        int view;
        bool ras;
        glm::vec3 q;
    } table[] = {
        {2, true, {s[0] - 2 * p.x, s[1] - 2 * p.y, 2 * p.z - s[2]}},
        {2, false, {2 * p.x - s[0], s[1] - 2 * p.y, s[2] - 2 * p.z}},
        {1, true, {s[0] - 2 * p.x, 2 * p.z - s[2], 2 * p.y - s[1]}},
        {1, false, {2 * p.x - s[0], 2 * p.z - s[2], s[1] - 2 * p.y}},
        {0, true, {s[1] - 2 * p.y, 2 * p.z - s[2], s[0] - 2 * p.x}},
        {0, false, {2 * p.y - s[1], 2 * p.z - s[2], 2 * p.x - s[0]}},
    };
    for (const auto& row : table)
    {
        const glm::vec4 q = GlyphViewMatrices::pointMatrix(row.view, row.ras, s) * glm::vec4(p, 1.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(q[c], row.q[c], 1e-6f) << "view " << row.view << (row.ras ? " RAS" : " LAS") << " axis " << c;
        EXPECT_FLOAT_EQ(q.w, 1.0f);
        // The rotation alone is a signed permutation (a proper or improper rotation).
        const glm::mat3 r(GlyphViewMatrices::rotation(row.view, row.ras));
        // A determinant of magnitude 1 also shows that the factor 2 of the point matrix, whose
        // determinant has magnitude 8, is not part of the rotation, so it cannot enlarge a glyph.
        EXPECT_NEAR(std::fabs(glm::determinant(r)), 1.0f, 1e-6f);
    }
}

TEST(SuperquadricInstances, ShapeSizeOrientationAndColourOfEachTensor)
{
    const Eigen::Matrix3d turned = tensortest::rotation(M_PI / 2, 0, 0); // x onto y
    auto dti = fieldOf(3, 1, 1, [&](int x, int, int) {
        if (x == 0)
            return kIsotropic;
        if (x == 1)
            return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, turned); // linear along y
        // Here l1 - l2 is 0.1e-3 and l2 - l3 is 1.2e-3, so the planar measure clearly exceeds the
        // linear one.
        return makeTensor(1.5e-3, 1.4e-3, 0.2e-3, Eigen::Matrix3d::Identity()); // planar, normal z
    });
    const float p[3] = {0.2f, 0.3f, 0.4f};
    const float s[3] = {1.0f, 1.0f, 1.0f};
    const glm::mat4 point = GlyphViewMatrices::pointMatrix(2, false, s);
    const glm::mat4 rotation = GlyphViewMatrices::rotation(2, false);

    // The last argument switches blending. With it off the colour's alpha is 1 even though this
    // tensor's FA is about 0.
    const auto sphere = DiffSuperquadricRender::instanceFor(*dti, 0, p, point, rotation, false);
    // A fitted isotropic tensor: cl and cp both about 0, either mode is a sphere.
    EXPECT_NEAR(sphere.alpha, 1.0f, 1e-3f);
    EXPECT_NEAR(sphere.beta, 1.0f, 1e-3f);
    const glm::mat4 t0 = glm::make_mat4(sphere.tensor);
    // The columns are scaled by l1 / l1, l2 / l1 and l3 / l1, so a glyph's size depends on the
    // ratios of the eigenvalues and not on their magnitude.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(glm::length(glm::vec3(t0[c])), 1.0f, 1e-3f) << "a sphere scaled by (1, 1, 1)";
    EXPECT_FLOAT_EQ(sphere.colour[3], 1.0f);
    // Placed on the voxel at depth 0.05, in front of the slice.
    const glm::mat4 placed = glm::make_mat4(sphere.translate);
    EXPECT_NEAR(placed[3][0], 2 * p[0] - s[0], 1e-6f);
    EXPECT_NEAR(placed[3][1], s[1] - 2 * p[1], 1e-6f);
    // The point matrix alone would put this voxel at depth 1 - 2 * 0.4 = 0.2. The instance
    // replaces that with a fixed depth, while x and y keep the matrix's values of -0.6 and 0.4.
    EXPECT_FLOAT_EQ(placed[3][2], 0.05f);

    const auto linear = DiffSuperquadricRender::instanceFor(*dti, 1, p, point, rotation, true);
    EXPECT_EQ(linear.mode, 2);
    EXPECT_LT(linear.beta, 0.5f) << "cl large: sharp along the axis";
    EXPECT_NEAR(linear.colour[0], 0.0f, 1e-3f);
    EXPECT_NEAR(linear.colour[1], 1.0f, 1e-3f) << "green: e1 along y";
    EXPECT_NEAR(linear.colour[3], dti->getFractionalAnisotropy(1u), 1e-6f) << "alpha = FA with blending";
    const glm::mat4 t1 = glm::make_mat4(linear.tensor);
    // An eigenvector's sign is arbitrary, so only the magnitude is compared. glm matrices are
    // indexed by column first, making t1[0][1] the y component of the first column.
    EXPECT_NEAR(std::fabs(t1[0][1]), 1.0f, 1e-3f) << "first column e1 = +-y";
    EXPECT_NEAR(glm::length(glm::vec3(t1[1])), 0.3f / 1.7f, 1e-3f) << "second column (l2 / l1) e2";

    const auto planar = DiffSuperquadricRender::instanceFor(*dti, 2, p, point, rotation, false);
    EXPECT_EQ(planar.mode, 1) << "cp > cl: planar glyph";
    const glm::mat4 t2 = glm::make_mat4(planar.tensor);
    EXPECT_NEAR(std::fabs(t2[2][2]), 0.2f / 1.5f, 1e-3f) << "third column (l3 / l1) e3, e3 = +-z";
}

// Each first index is the sum of the counts before it: 0, then 3, then 3 + 5 = 8. A null count
// array gives an empty record whatever number of fibers is passed with it.
TEST(FiberDrawRecords, FirstIndicesFollowTheCounts)
{
    const unsigned counts[3] = {3, 5, 2};
    const FiberRenderer::multi_draw_array_info info = FiberRenderer::multiDrawRecord(counts, 3);
    EXPECT_EQ(info.numFibers, 3u);
    EXPECT_EQ(info.first, (std::vector<GLint>{0, 3, 8}));
    EXPECT_EQ(info.count, (std::vector<GLsizei>{3, 5, 2}));
    EXPECT_EQ(FiberRenderer::multiDrawRecord(nullptr, 4).numFibers, 0u);
}

// The matrix maps each coordinate c to s(2c - 1), so 0, 0.5 and 1 go to -s, 0 and s. This is the
// same box that 2p - s spans for glyph positions p in [0, s].
TEST(FiberDrawRecords, NormalizedVolumeCoordinatesLandInTheViewBox)
{
    const float s[3] = {0.8f, 1.0f, 0.6f};
    const glm::mat4 m = FiberRenderer::reorientMatrix(s);
    const glm::vec4 centre = m * glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
    const glm::vec4 corner = m * glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
    const glm::vec4 origin = m * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(centre[c], 0.0f, 1e-6f);
        EXPECT_NEAR(corner[c], s[c], 1e-6f);
        EXPECT_NEAR(origin[c], -s[c], 1e-6f);
    }
}

// Settings of the hosts that must not make anything: no renderer exists
// before its first frame, so the fiber calls and the zoom are ignored.
TEST(DTIHosts, SettingsBeforeTheFirstFrameMakeNothing)
{
    // The field is declared before the hosts because they are handed a plain pointer to it, and
    // locals are destroyed in reverse order, so it outlives them.
    auto dti = fieldOf(2, 2, 1, [](int, int, int) { return kAlongX; });
    RendererDTIData host;
    host.setDTI(dti.get());
    host.setFiberStepRange(-3, 4);
    host.setFiberPaintingActivated(true);
    host.setZoomFactor(2.5f);
    host.setFaThreshold(0.3f);
    host.setBlendingEnabled(true);
    // This test has no GL context, so a frame without a size has to return before it creates a
    // renderer.
    host.render(); // no size yet: nothing is drawn
    EXPECT_EQ(host.getFiberRenderer(), nullptr);
    EXPECT_EQ(host.getLineRenderer(), nullptr);
    EXPECT_EQ(host.getDepthRenderer(), nullptr);
    EXPECT_EQ(host.getSuperquadricRendererGPU(), nullptr);
    // The threshold and the blending switch are kept by the host itself, so they can be read back
    // although no renderer has received them.
    EXPECT_FLOAT_EQ(host.getFaThreshold(), 0.3f);
    EXPECT_TRUE(host.isBlendingEnabled());

    const float scale[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    Renderer2DDTIData axial(Renderer2DDTIData::AXIAL, nullptr, scale);
    axial.setDTI(dti.get());
    axial.setNeurological();
    axial.setFaThreshold(0.2f);
    axial.render();
    EXPECT_EQ(axial.getSuperquadricRenderer(), nullptr);
    EXPECT_EQ(axial.getLineRenderer(), nullptr);
    // The display order changes at once in the host, without waiting for a frame.
    EXPECT_FALSE(axial.isRadiological());
    EXPECT_FLOAT_EQ(axial.getScaleFactors()[1], 0.5f);
}
