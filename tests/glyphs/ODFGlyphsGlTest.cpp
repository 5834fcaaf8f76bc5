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

#include <algorithm>
#include <memory>
#include <set>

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
    GLuint sliceEntry()
    {
        std::vector<float> rgba(std::size_t(kSize) * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                float* t = &rgba[4 * (std::size_t(y) * kSize + x)];
                t[0] = (x + 0.5f) / kSize, t[1] = (y + 0.5f) / kSize, t[2] = 0.5f, t[3] = 0.0f;
            }
        return texture2D(kSize, kSize, rgba);
    }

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
