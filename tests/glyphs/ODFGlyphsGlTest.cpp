// The ODF glyphs of the 3D view: neighbour rings and levels of the sphere
// meshes, and the whole pass on a small GQI result seen through a hand-made
// entry texture (one glyph per visible voxel with a peak, stretched along
// the fibre and coloured by direction).

#include "tests/glyphs/GlyphGlSupport.h"

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ODFOpenGLResource.h"
#include "modules/visualization/submodules/hardi/renderer/BaseODFGlyphRenderer.h"
#include "modules/visualization/submodules/hardi/renderer/InstancedHardiBaseRenderer.h"
#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"
#include "renderer/felnFrameBufferObject.h"
#include "tests/hardi/GQITestSeries.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/Superquadric3DRendererGeometryShader.h"
#include "tests/acquisitions/LoaderTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>

namespace
{
/// A series of X x Y x 1 voxels at b 1000 (1 b0 + 40 directions): fibres
/// along x, and no signal at all (no peaks) where `empty` says.
std::unique_ptr<felnDiffAcquisition> fibreSeries(int X, int Y, const std::set<int>& empty = {})
{
    const auto s = tensortest::makeScheme(1, 40, 1000.0f);
    std::vector<std::vector<uint16_t>> voxels;
    for (int i = 0; i < X * Y; ++i)
        voxels.push_back(empty.count(i) ? std::vector<uint16_t>(s.size(), 0)
                                        : gqitest::mixtureSignal(s, {gqitest::fibre({1, 0, 0})}, {1.0}, 900.0));
    return gqitest::makeAcquisition(s, voxels, X, Y, 1);
}

bool triangleExists(const std::vector<unsigned>& indices, unsigned a, unsigned b, unsigned c)
{
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
    {
        const std::set<unsigned> tri{indices[t], indices[t + 1], indices[t + 2]};
        if (tri == std::set<unsigned>{a, b, c})
            return true;
    }
    return false;
}
} // namespace

TEST(ODFGlyphMeshes, NeighbourRingsGoRoundEachVertexFiveTimesAtTheIcosahedronsCornersElseSix)
{
    auto acquisition = fibreSeries(2, 1);
    const GQI odfSet(acquisition.get(), 2);
    ASSERT_EQ(odfSet.getIndexBufferSetSize(), 3u);
    for (unsigned level = 0; level < 3; ++level)
    {
        SCOPED_TRACE(level);
        const std::vector<unsigned> indices = odfSet.getIndexBuffer(level);
        const unsigned vertices = odfSet.getMeshSubsetVerticesAmount(level);
        const std::vector<unsigned> rings = InstancedHardiBaseRenderer::computePerVertexAdjacency(indices, 2562);
        ASSERT_EQ(rings.size(), 6u * vertices);
        for (unsigned v = 0; v < vertices; ++v)
        {
            const unsigned size = v < 12 ? 5 : 6;
            if (size == 5)
            {
                EXPECT_EQ(rings[6 * v + 5], 2562u) << v;
            }
            std::set<unsigned> distinct;
            for (unsigned k = 0; k < size; ++k)
            {
                const unsigned q = rings[6 * v + k], next = rings[6 * v + (k + 1) % size];
                ASSERT_LT(q, vertices) << v;
                distinct.insert(q);
                EXPECT_TRUE(triangleExists(indices, v, q, next)) << v << " " << q << " " << next;
            }
            EXPECT_EQ(distinct.size(), size) << v;
        }
    }
}

TEST(ODFGlyphMeshes, LevelLimitsOfScreenCoverage)
{
    const unsigned expected[] = {0, 56, 1406, 24806, 406406};
    for (unsigned l = 0; l < 5; ++l)
        EXPECT_EQ(InstancedHardiBaseRenderer::maxPixelsOfLevel(l), expected[l]) << l;
}

TEST(ODFGlyphPass, SquareViewportCentredInTheView)
{
    int viewport[4];
    Renderer3DHARDIData::squareViewport(800, 600, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{100, 0, 600, 600}));
    Renderer3DHARDIData::squareViewport(600, 801, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 100, 600, 600}));
}

namespace
{
/// Entry texels of an orthographic view onto the middle of a slab one voxel
/// thick filling a size x size target: normalized volume coordinates.
std::vector<float> sliceEntryTexels(int size)
{
    std::vector<float> rgba(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float* t = &rgba[4 * (std::size_t(y) * size + x)];
            t[0] = (x + 0.5f) / size, t[1] = (y + 0.5f) / size, t[2] = 0.5f, t[3] = 0.0f;
        }
    return rgba;
}

class ODFGlyphsGL : public glyphtest::GlyphGlTest
{
protected:
    void SetUp() override
    {
        glyphtest::GlyphGlTest::SetUp();
        if (m_Widget == nullptr)
            return;
        m_target = std::make_unique<felnFrameBufferObject>(kSize, kSize, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                           GL_TEXTURE_2D, GL_RGBA32F);
    }
    void TearDown() override
    {
        m_target.reset();
        glyphtest::GlyphGlTest::TearDown();
    }

    /// The hardi model of `acquisition` computed at `level`.
    void compute(felnDiffAcquisition* acquisition, unsigned level)
    {
        m_model.setAcquisition(acquisition);
        testing::internal::CaptureStdout();
        m_model.computeODF(level);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(m_model.isODFSetComputed());
    }

    /// One frame of a pass over the 4 x 4 x 1 slice filling the target; the pixels.
    std::vector<float> frame(BaseODFGlyphRenderer& pass, GLuint entry)
    {
        pass.setVisibleVoxelTextureID(entry);
        pass.setModelViewMatrix(glm::mat4(1.0f));
        pass.setProjectionMatrix(glm::mat4(1.0f));
        m_target->binding();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pass.render();
        m_target->releasing();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        std::unique_ptr<float[]> data = m_target->getDataFromTextureAttach(0);
        return std::vector<float>(data.get(), data.get() + 4 * kSize * kSize);
    }

    /// Entry texture of an orthographic view onto slice z = 0 filling the target.
    GLuint sliceEntry() { return texture2D(kSize, kSize, sliceEntryTexels(kSize)); }

    static constexpr int kSize = 200;
    ModelHARDI m_model;
    std::unique_ptr<felnFrameBufferObject> m_target;
};

int litAlong(const std::vector<float>& rgba, int size, int cx, int cy, bool horizontal)
{
    int lit = 0;
    for (int k = 0; k < size; ++k)
    {
        const int x = horizontal ? k : cx, y = horizontal ? cy : k;
        const float* p = &rgba[4 * (std::size_t(y) * size + x)];
        lit += p[0] + p[1] + p[2] > 0.0f;
    }
    return lit;
}
} // namespace

TEST_F(ODFGlyphsGL, OneGlyphPerVisibleVoxelWithAPeakStretchedAlongTheFibre)
{
    // Voxels 5 and 10 have no signal, so no peak: no glyph.
    auto acquisition = fibreSeries(4, 4, {5, 10});
    compute(acquisition.get(), 3);
    ODFOpenGLResource resource(&m_model);
    resource.createColorCodedGFATextureBuffer();
    ASSERT_TRUE(resource.isCreated());
    const unsigned short dims[3] = {4, 4, 1};
    const float scale[3] = {1.0f, 1.0f, 0.25f};
    ODFGlyph3DRendererGeometryShader pass(dims, scale, m_model.getODFSet());
    pass.setColorCodedFaTBO(resource.getColorCodedGFATextureId());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    pass.render(); // initialises (and says so); not sized yet: nothing drawn
    const std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("BaseODFGlyphRenderer::render ->> It was not initialized!"), std::string::npos);
    pass.resize(kSize, kSize);
    const std::vector<float> rgba = frame(pass, sliceEntry());
    EXPECT_EQ(pass.getLastGlyphCount(), 14u);
    EXPECT_EQ(pass.getLastMaxPixels(), 2500u);
    // Levels 0..3 of the ODF set; 2500 pixels a voxel: level 3 is the last one.
    EXPECT_EQ(&pass.getGlyphRenderer()->getGlyphsMesh(2500), &pass.getGlyphRenderer()->getLevels()[3]);
    EXPECT_EQ(&pass.getGlyphRenderer()->getGlyphsMesh(55), &pass.getGlyphRenderer()->getLevels()[1]);
    EXPECT_EQ(&pass.getGlyphRenderer()->getGlyphsMesh(1405), &pass.getGlyphRenderer()->getLevels()[2]);

    for (int v = 0; v < 16; ++v)
    {
        SCOPED_TRACE(v);
        const int cx = 50 * (v % 4) + 25, cy = 50 * (v / 4) + 25;
        const float* centre = &rgba[4 * (std::size_t(cy) * kSize + cx)];
        const int across = litAlong(rgba, kSize, cx, cy, false);
        if (v == 5 || v == 10)
        {
            EXPECT_EQ(centre[0] + centre[1] + centre[2], 0.0f);
            continue;
        }
        // Radius 1 along the fibre: voxel factor / 2 in normalized
        // coordinates, 25 pixels; much less across it.
        int along = 0;
        for (int x = 50 * (v % 4); x < 50 * (v % 4) + 50; ++x)
        {
            const float* p = &rgba[4 * (std::size_t(cy) * kSize + x)];
            along += p[0] + p[1] + p[2] > 0.0f;
        }
        EXPECT_NEAR(along, 50, 3);
        EXPECT_LT(across, 4 * 30);
        EXPECT_GT(across, 4 * 2);
    }
    // Colour by direction: the glyphs' tips along x are red.
    const float* tip = &rgba[4 * (std::size_t(25) * kSize + 3)];
    EXPECT_GT(tip[0], tip[1] + 0.2f);
    EXPECT_GT(tip[0], tip[2] + 0.2f);
}

TEST_F(ODFGlyphsGL, NothingVisibleDrawsNothing)
{
    auto acquisition = fibreSeries(4, 4);
    compute(acquisition.get(), 1);
    ODFOpenGLResource resource(&m_model);
    resource.createColorCodedGFATextureBuffer();
    const unsigned short dims[3] = {4, 4, 1};
    const float scale[3] = {1.0f, 1.0f, 0.25f};
    ODFGlyph3DRendererGeometryShader pass(dims, scale, m_model.getODFSet());
    pass.setColorCodedFaTBO(resource.getColorCodedGFATextureId());
    testing::internal::CaptureStdout();
    pass.initialize();
    testing::internal::GetCapturedStdout();
    pass.resize(kSize, kSize);
    const std::vector<float> rgba = frame(pass, texture2D(kSize, kSize, std::vector<float>(4 * kSize * kSize, -1.0f)));
    EXPECT_EQ(pass.getLastGlyphCount(), 0u);
    EXPECT_EQ(std::count_if(rgba.begin(), rgba.end(), [](float c) { return c != 0.0f; }), 0);
}

TEST_F(ODFGlyphsGL, PassSwitchedOffOrWithoutResultCreatesNothing)
{
    Renderer3DHARDIData host;
    host.resize(800, 600);
    host.render(); // off
    EXPECT_EQ(host.getGlyphPass(), nullptr);
    host.enableODFGlyphRendering(true);
    host.render(); // on, but nothing computed for the tab
    EXPECT_EQ(host.getGlyphPass(), nullptr);
}

// ---- glyph shapes on an oblique grid of anisotropic voxels ------------------
//
// Series written as a scanner's converter writes them (a NIfTI on an oblique
// grid of 2.0 x 2.4 x 3.0 mm voxels, FSL gradient files) and opened by the
// loader: 3 x 5 x 1 voxels, background (no signal) around a centre voxel whose
// fibres run in the plane of its first two voxel axes. Seen straight along
// the third axis, each lobe must point along its fibre as the loaded grid
// holds it (the fibre's world direction on the loaded voxel axes), and the
// tensor glyph of a single fibre along the same line.

namespace
{
constexpr double kDegrees = 180.0 / M_PI;

/// The stored voxel axes in world RAS: a turn of the grid, the first axis
/// reversed for a negative voxel-to-world determinant.
Eigen::Matrix3d storedAxesRAS(bool negativeDeterminant)
{
    const Eigen::Matrix3d turn = (Eigen::AngleAxisd(0.35, Eigen::Vector3d::UnitZ()) *
                                  Eigen::AngleAxisd(-0.2, Eigen::Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(0.15, Eigen::Vector3d::UnitX()))
                                     .toRotationMatrix();
    return negativeDeterminant ? Eigen::Matrix3d(turn * Eigen::Vector3d(-1, 1, 1).asDiagonal()) : turn;
}

/// Writes stem.nii (.bval, .bvec): 3 x 5 x 1 voxels of 2.0 x 2.4 x 3.0 mm on
/// that grid (extents 6 and 12 mm in the view's plane), one b = 0 volume and
/// 128 at b = 2000 s/mm^2; the centre voxel
/// holds equal fibres along the given world RAS directions, the others no
/// signal. The b-vectors are FSL's: along the stored voxel axes, x negated
/// for a positive determinant.
void writeFibreSeries(const std::string& stem, bool negativeDeterminant, const std::vector<Eigen::Vector3d>& fibresRAS)
{
    const tensortest::Scheme s = tensortest::makeScheme(1, 128, 2000.0f);
    const Eigen::Matrix3d axes = storedAxesRAS(negativeDeterminant);
    const double spacing[3] = {2.0, 2.4, 3.0};
    feln_test::NiftiHeaderFields fields;
    const int16_t dims[8] = {4, 3, 5, 1, int16_t(s.size()), 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    for (int a = 0; a < 3; ++a)
        fields.pixdim[a + 1] = float(spacing[a]);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            fields.srow[r][c] = float(axes(r, c) * spacing[c]);
        fields.srow[r][3] = float(5.0 * r - 4.0);
    }
    std::vector<int16_t> voxels(15 * s.size(), 0);
    std::ostringstream bval, bvec[3];
    for (unsigned k = 0; k < s.size(); ++k)
    {
        const Eigen::Vector3d g(s.gradients[3 * k], s.gradients[3 * k + 1], s.gradients[3 * k + 2]);
        double signal = 0.0;
        for (const Eigen::Vector3d& f : fibresRAS)
            signal += 1000.0 / double(fibresRAS.size()) * std::exp(-s.bValues[k] * g.dot(gqitest::fibre(f) * g));
        voxels[15 * k + 7] = int16_t(std::lround(signal));
        Eigen::Vector3d file = axes.transpose() * g;
        if (!negativeDeterminant)
            file.x() = -file.x();
        bval << s.bValues[k] << ' ';
        for (int a = 0; a < 3; ++a)
            bvec[a] << std::setprecision(9) << file[a] << ' ';
    }
    feln_test::writeNifti(stem + ".nii", fields, voxels);
    feln_test::writeText(stem + ".bval", bval.str() + "\n");
    feln_test::writeText(stem + ".bvec", bvec[0].str() + "\n" + bvec[1].str() + "\n" + bvec[2].str() + "\n");
}

std::unique_ptr<felnDiffAcquisition> loadSeries(const std::string& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    felnAcquisitionAbstract* loaded = NiftiFileLoaderDiffusionAcquisition().loadImage(path);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(loaded, nullptr) << errors;
    return std::unique_ptr<felnDiffAcquisition>(static_cast<felnDiffAcquisition*>(loaded));
}

/// A world RAS direction on the loaded voxel axes (whose LPS directions are
/// the rows of the direction cosines).
Eigen::Vector3d onLoadedAxes(const felnDiffAcquisition& series, const Eigen::Vector3d& ras)
{
    const Eigen::Vector3d lps(-ras.x(), -ras.y(), ras.z());
    Eigen::Vector3d out;
    for (int a = 0; a < 3; ++a)
        out[a] = lps[0] * series.getDirCos(uint16_t(a), 0) + lps[1] * series.getDirCos(uint16_t(a), 1) +
                 lps[2] * series.getDirCos(uint16_t(a), 2);
    return out;
}

/// The view's half extents: each axis's extent over the largest one.
std::array<float, 4> halfExtents(const felnDiffAcquisition& series)
{
    double extent[3], largest = 0.0;
    for (int a = 0; a < 3; ++a)
        largest = std::max(largest, extent[a] = series.getDimensions(uint16_t(a)) * series.getPixelSpacing(uint16_t(a)));
    return {float(extent[0] / largest), float(extent[1] / largest), float(extent[2] / largest), 1.0f};
}

/// Axis in degrees, [0, 180), of the image direction (dx, dy).
double axisDegrees(double dx, double dy)
{
    return std::fmod(std::atan2(dy, dx) * kDegrees + 360.0, 180.0);
}

double axisDifference(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

/// The axis of the lit pixels that lie more than `inner` pixels from (cx, cy)
/// and within `window` degrees of the axis `near` (both lobes of it): the
/// mean of the doubled angles, so that opposite lobes add up.
double litAxis(const std::vector<float>& rgba, int size, double cx, double cy, double near, double window,
               double inner, int* count = nullptr)
{
    double c = 0.0, s = 0.0;
    int n = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float* p = &rgba[4 * (std::size_t(y) * size + x)];
            if (!(p[0] + p[1] + p[2] > 0.0f))
                continue;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (std::hypot(dx, dy) <= inner || axisDifference(axisDegrees(dx, dy), near) > window)
                continue;
            const double a = 2.0 * std::atan2(dy, dx);
            c += std::cos(a);
            s += std::sin(a);
            ++n;
        }
    if (count != nullptr)
        *count = n;
    return std::fmod(std::atan2(s, c) * kDegrees / 2.0 + 180.0, 180.0);
}

/// Furthest lit pixel from (cx, cy), in pixels.
double litRadius(const std::vector<float>& rgba, int size, double cx, double cy)
{
    double r = 0.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float* p = &rgba[4 * (std::size_t(y) * size + x)];
            if (p[0] + p[1] + p[2] > 0.0f)
                r = std::max(r, std::hypot(x + 0.5 - cx, y + 0.5 - cy));
        }
    return r;
}

class ObliqueGlyphsGL : public glyphtest::GlyphGlTest
{
protected:
    static constexpr int kSize = 400;
    /// Seen along the third axis, the view magnified four times about the
    /// centre voxel (which sits at the view's origin).
    static constexpr float kZoom = 4.0f;
    static glm::mat4 projection() { return glm::scale(glm::mat4(1.0f), glm::vec3(kZoom, kZoom, 1.0f)); }

    GLuint sliceEntry() { return texture2D(kSize, kSize, sliceEntryTexels(kSize)); }

    std::vector<float> renderInto(const std::function<void()>& draw)
    {
        felnFrameBufferObject target(kSize, kSize, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
        target.binding();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        target.releasing();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        std::unique_ptr<float[]> data = target.getDataFromTextureAttach(0);
        return std::vector<float>(data.get(), data.get() + 4 * kSize * kSize);
    }

    /// The ODF glyphs of a loaded series.
    std::vector<float> odfImage(felnDiffAcquisition& series)
    {
        ModelHARDI model;
        model.setAcquisition(&series);
        testing::internal::CaptureStdout();
        model.computeODF(3);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(model.isODFSetComputed());
        ODFOpenGLResource resource(&model);
        resource.createColorCodedGFATextureBuffer();
        const unsigned short dims[3] = {series.getDimensions(0), series.getDimensions(1), series.getDimensions(2)};
        const std::array<float, 4> scale = halfExtents(series);
        ODFGlyph3DRendererGeometryShader pass(dims, scale.data(), model.getODFSet());
        pass.setColorCodedFaTBO(resource.getColorCodedGFATextureId());
        testing::internal::CaptureStdout();
        pass.initialize();
        testing::internal::GetCapturedStdout();
        pass.resize(kSize, kSize);
        pass.setVisibleVoxelTextureID(sliceEntry());
        pass.setModelViewMatrix(glm::mat4(1.0f));
        pass.setProjectionMatrix(projection());
        std::vector<float> rgba = renderInto([&] { pass.render(); });
        EXPECT_EQ(pass.getLastGlyphCount(), 1u) << "the centre voxel only";
        return rgba;
    }

    /// The tensor glyphs of a loaded series.
    std::vector<float> tensorImage(felnDiffAcquisition& series)
    {
        ModelDTI model;
        model.setAcquisition(&series);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(model.computeDTI(TensorFitter::LLS));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const std::array<float, 4> scale = halfExtents(series);
        DTIOpenGLResource resource(&model);
        resource.createTensorColorTextureBuffer();
        resource.createSuperquadricAttribTextureBuffer();
        resource.createSuperquadricTransformationTextureBuffer(scale.data());
        const unsigned short dims[3] = {series.getDimensions(0), series.getDimensions(1), series.getDimensions(2)};
        Superquadric3DRendererGeometryShader pass(dims, scale.data());
        pass.setColorCodedFaTBO(resource.getTensorColorTextureBuffer());
        pass.setTensorAttributesTBO(resource.getSuperquadricAttribTextureBuffer());
        pass.setSuperquadricTransformationTBO(resource.getSuperquadricTransformationTextureBuffer());
        testing::internal::CaptureStdout();
        pass.initialize();
        testing::internal::GetCapturedStdout();
        pass.setFaThreshold(0.2f);
        pass.resize(kSize, kSize);
        pass.setVisibleVoxelTextureID(sliceEntry());
        pass.setModelViewMatrix(glm::mat4(1.0f));
        pass.setProjectionMatrix(projection());
        return renderInto([&] { pass.render(); });
    }
};
} // namespace

// A 90-degree crossing: two lobes, each within 2 degrees of its fibre as the
// loaded grid holds it, on grids stored with either determinant sign; the
// glyph spans the smallest voxel side (2.0 mm), its size alike along every axis.
TEST_F(ObliqueGlyphsGL, CrossingLobesPointAlongTheirFibresOnAnObliqueAnisotropicGrid)
{
    const std::string folder = feln_test::scratchFolder();
    for (const bool negative : {false, true})
    {
        SCOPED_TRACE(negative ? "negative determinant" : "positive determinant");
        // Fibres at 25 and 115 degrees from the first stored voxel axis, in
        // the plane of the first two.
        const Eigen::Matrix3d axes = storedAxesRAS(negative);
        std::vector<Eigen::Vector3d> fibres;
        for (double degrees : {25.0, 115.0})
            fibres.push_back(axes * Eigen::Vector3d(std::cos(degrees / kDegrees), std::sin(degrees / kDegrees), 0.0));
        const std::string stem = folder + (negative ? "negative" : "positive");
        writeFibreSeries(stem, negative, fibres);
        std::unique_ptr<felnDiffAcquisition> series = loadSeries(stem + ".nii");
        ASSERT_TRUE(series);
        const std::vector<float> rgba = odfImage(*series);
        const double centre = kSize / 2.0;
        // Half the smallest voxel side in view units, magnified.
        const std::array<float, 4> s = halfExtents(*series);
        double smallest = 1e9;
        for (int a = 0; a < 3; ++a)
            smallest = std::min(smallest, double(s[size_t(a)]) / series->getDimensions(uint16_t(a)));
        EXPECT_NEAR(litRadius(rgba, kSize, centre, centre), kZoom * smallest * kSize / 2.0, 3.0);
        for (const Eigen::Vector3d& fibre : fibres)
        {
            const Eigen::Vector3d u = onLoadedAxes(*series, fibre);
            ASSERT_LT(std::abs(u.z()), 1e-5) << "the fibre lies in the view's plane";
            const double expected = axisDegrees(u.x(), u.y());
            int pixels = 0;
            const double drawn = litAxis(rgba, kSize, centre, centre, expected, 30.0, 40.0, &pixels);
            EXPECT_GT(pixels, 500);
            EXPECT_LT(axisDifference(drawn, expected), 2.0) << "drawn " << drawn << ", fibre " << expected;
        }
    }
}

// One fibre: the ODF's lobes and the tensor glyph lie along the same line,
// the fibre's, within 2 degrees.
TEST_F(ObliqueGlyphsGL, ASingleFibresODFAndTensorGlyphAgree)
{
    const std::string folder = feln_test::scratchFolder();
    const Eigen::Matrix3d axes = storedAxesRAS(false);
    const Eigen::Vector3d fibre = axes * Eigen::Vector3d(std::cos(0.6), std::sin(0.6), 0.0);
    writeFibreSeries(folder + "single", false, {fibre});
    std::unique_ptr<felnDiffAcquisition> series = loadSeries(folder + "single.nii");
    ASSERT_TRUE(series);
    const Eigen::Vector3d u = onLoadedAxes(*series, fibre);
    const double expected = axisDegrees(u.x(), u.y());
    const double centre = kSize / 2.0;
    int odfPixels = 0, tensorPixels = 0;
    const double odf = litAxis(odfImage(*series), kSize, centre, centre, expected, 45.0, 20.0, &odfPixels);
    const double tensor = litAxis(tensorImage(*series), kSize, centre, centre, expected, 45.0, 20.0, &tensorPixels);
    EXPECT_GT(odfPixels, 500);
    EXPECT_GT(tensorPixels, 500);
    EXPECT_LT(axisDifference(odf, expected), 2.0) << "ODF " << odf << ", fibre " << expected;
    EXPECT_LT(axisDifference(tensor, expected), 2.0) << "tensor " << tensor << ", fibre " << expected;
    EXPECT_LT(axisDifference(odf, tensor), 2.0) << "ODF " << odf << ", tensor " << tensor;
}
