// The GPU superquadric glyphs: the base mesh at each level, the glyph
// program on hand-made tables (sphere radius, blending), and the whole pass
// on a fitted field seen through a hand-made entry texture (glyphs along the
// field's principal directions, coloured by them, FA filter, nothing visible).

#include "tests/glyphs/GlyphFields.h"
#include "tests/glyphs/GlyphGlSupport.h"

#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/Superquadric3DRendererGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererProgramShader.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricTess.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "renderer/felnFrameBufferObject.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <set>
#include <memory>

using glyphtest::readBuffer;

namespace
{
constexpr double kPi = 3.14159265358979;

class SuperquadricGL : public glyphtest::GlyphGlTest
{
protected:
    /// A buffer holding the given words (a command record, a list).
    GLuint buffer(const std::vector<int>& words)
    {
        m_buffers.push_back(GLBuffer::make());
        const GLuint id = m_buffers.back();
        glBindBuffer(GL_ARRAY_BUFFER, id);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(words.size() * sizeof(int)), words.data(), GL_DYNAMIC_COPY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return id;
    }

    /// An RGBA32F texture buffer of the given floats.
    GLuint table(const std::vector<float>& floats) { return textureBuffer(GL_RGBA32F, floats.data(), floats.size() * 4); }

    /// Binds a new size x size RGBA32F target with depth, cleared to black.
    felnFrameBufferObject& target(int size)
    {
        m_target = std::make_unique<felnFrameBufferObject>(size, size, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                           GL_TEXTURE_2D, GL_RGBA32F);
        m_target->binding();
        glViewport(0, 0, size, size);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return *m_target;
    }

    /// The target's pixels (RGBA floats, rows from the bottom); releases it.
    std::vector<float> pixels()
    {
        m_target->releasing();
        std::unique_ptr<float[]> data = m_target->getDataFromTextureAttach(0);
        return std::vector<float>(data.get(), data.get() + 4 * std::size_t(m_target->getWidth()) * m_target->getHeight());
    }

    void TearDown() override
    {
        m_target.reset();
        glyphtest::GlyphGlTest::TearDown();
    }

    std::unique_ptr<felnFrameBufferObject> m_target;
};

/// The lit extent of a glyph through (cx, cy): pixels lit along the row and the column.
struct Extent
{
    int horizontal = 0, vertical = 0;
};
Extent extentThrough(const std::vector<float>& rgba, int size, int cx, int cy)
{
    auto lit = [&](int x, int y) {
        const float* p = &rgba[4 * (std::size_t(y) * size + x)];
        return p[0] + p[1] + p[2] > 0.0f;
    };
    Extent e;
    for (int x = 0; x < size; ++x)
        e.horizontal += lit(x, cy);
    for (int y = 0; y < size; ++y)
        e.vertical += lit(cx, y);
    return e;
}
} // namespace

TEST_F(SuperquadricGL, BaseMeshOfLevelGHas6GSquaredVerticesCoveringTheParameterSquare)
{
    BaseSuperquadricTess tessellation;
    tessellation.initialize();
    for (int g : {3, 5, 7, 29, 30})
    {
        SCOPED_TRACE(g);
        tessellation.setBaseSuperquadricInfoUniformBlockBufferId(buffer({g, 6 * g * g, 1, 0, 0}));
        const GLQuery query = GLQuery::make();
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
        tessellation.compute();
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        GLuint triangles = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &triangles);
        EXPECT_EQ(triangles * 3, unsigned(6 * g * g));

        const std::vector<float> mesh = readBuffer<float>(tessellation.getBaseSuperquadricBufferId(), 12 * g * g);
        // On the unit sphere the triangles cover it: their area approaches 4 pi.
        double area = 0.0, minPhi = 10.0, maxPhi = -1.0;
        std::set<std::pair<float, float>> points;
        for (int t = 0; t < 2 * g * g; ++t)
        {
            glm::dvec3 corner[3];
            for (int k = 0; k < 3; ++k)
            {
                const double theta = mesh[6 * t + 2 * k], phi = mesh[6 * t + 2 * k + 1];
                EXPECT_GT(theta, 0.0);
                EXPECT_LE(theta, 2 * kPi);
                minPhi = std::min(minPhi, phi);
                maxPhi = std::max(maxPhi, phi);
                points.insert({mesh[6 * t + 2 * k], mesh[6 * t + 2 * k + 1]});
                corner[k] = glm::dvec3(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
            }
            area += 0.5 * glm::length(glm::cross(corner[1] - corner[0], corner[2] - corner[0]));
        }
        EXPECT_NEAR(minPhi, kPi / 1e6, 1e-6);
        EXPECT_NEAR(maxPhi, kPi - kPi / 1e6, 1e-5);
        // g - 1 rings of g points (the seam's two ends coincide) and the two poles.
        EXPECT_EQ(points.size(), std::size_t(g * (g - 1) + 2));
        // An inscribed grid falls short of 4 pi by about 4.5 / g^2 of it; a
        // missing ring or column of quads would take about 1 / g of it.
        EXPECT_LT(area, 4 * kPi);
        EXPECT_GT(area, 4 * kPi * (1.0 - 6.0 / (g * g)));
    }
    EXPECT_EQ(BaseSuperquadricTess::kBufferBytes, 43200);
}

TEST_F(SuperquadricGL, IsotropicGlyphIsASphereOfTheVoxelFactorAndBlendingUsesFA)
{
    const unsigned short dims[3] = {4, 3, 2}; // voxel factor 1/4: radius 25 pixels on 200
    const int size = 200;
    struct Case
    {
        bool blending;
        float opacity; // of the centre pixel's colour, relative to the opaque glyph
    };
    float opaqueCentre = 0.0f;
    for (const Case& c : {Case{false, 1.0f}, Case{true, 0.2f}})
    {
        SCOPED_TRACE(c.blending);
        // One voxel: white, FA 0.2, a sphere's exponents, placed at (0.1, -0.2, 0).
        const GLuint colour = table({1.0f, 1.0f, 1.0f, 0.2f});
        const GLuint shape = table({1.0f, 1.0f, 2.0f, 0.0f});
        const GLuint placement = table({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, -0.2f, 0, 1});
        InstancedSuperquadricRendererProgramShader glyphs(dims, colour, shape, placement);
        glyphs.initialize();
        EXPECT_EQ(glyphs.getVoxelFactor(), 0.25f);
        glyphs.setVisibleVoxelDataBufferID(buffer({0, 50, -1, -1}));
        glyphs.setRenderingCommandBufferID(buffer({30, 5400, 1, 0, 0}));
        glyphs.setModelViewMatrix(glm::mat4(1.0f));
        glyphs.setProjectionMatrix(glm::mat4(1.0f));
        glyphs.enableBlending(c.blending);
        target(size);
        glyphs.execute();
        const std::vector<float> rgba = pixels();
        const int cx = int((0.1f + 1.0f) / 2.0f * size), cy = int((-0.2f + 1.0f) / 2.0f * size);
        const Extent e = extentThrough(rgba, size, cx, cy);
        EXPECT_NEAR(e.horizontal, 50, 2); // a radius of 25 pixels within one pixel
        EXPECT_NEAR(e.vertical, 50, 2);
        const float centre = rgba[4 * (std::size_t(cy) * size + cx)];
        if (!c.blending)
            opaqueCentre = centre;
        if (!c.blending)
        {
            EXPECT_GT(centre, 0.5f);
        }
        EXPECT_NEAR(centre / opaqueCentre, c.opacity, 0.02f);
    }
}

namespace
{
/// Entry texture of an orthographic view onto the middle of slice z = 0 of a
/// dimX x dimY x 1 volume spanning the whole target: each pixel holds the
/// normalized coordinate under it; pixels with x < emptyLeft show nothing.
std::vector<float> sliceEntryTexture(int size, int emptyLeft = 0)
{
    std::vector<float> rgba(std::size_t(size) * size * 4, -1.0f);
    for (int y = 0; y < size; ++y)
        for (int x = emptyLeft; x < size; ++x)
        {
            float* t = &rgba[4 * (std::size_t(y) * size + x)];
            t[0] = (float(x) + 0.5f) / float(size);
            t[1] = (float(y) + 0.5f) / float(size);
            t[2] = 0.5f;
            t[3] = 0.0f;
        }
    return rgba;
}
} // namespace

TEST_F(SuperquadricGL, GlyphsOfTheVisibleVoxelsLieAlongThePrincipalDirections)
{
    // 4 x 4 x 1 voxels of 2 x 2 x 2.5 mm: half extents (1, 1, 0.3125) view units,
    // the slice fills the target; fibres along x left, along y right.
    glyphtest::FittedModel fitted(4, 4, 1, [](int x, int, int, double&) { return glyphtest::halvesAlongXThenY(x, 4); });
    DTIOpenGLResource resource(&fitted.model);
    const float scale[4] = {1.0f, 1.0f, 0.3125f, 1.0f};
    resource.createTensorColorTextureBuffer();
    resource.createSuperquadricAttribTextureBuffer();
    resource.createSuperquadricTransformationTextureBuffer(scale);
    const unsigned short dims[3] = {4, 4, 1};
    const int size = 200;

    Superquadric3DRendererGeometryShader pass(dims, scale);
    pass.setColorCodedFaTBO(resource.getTensorColorTextureBuffer());
    pass.setTensorAttributesTBO(resource.getSuperquadricAttribTextureBuffer());
    pass.setSuperquadricTransformationTBO(resource.getSuperquadricTransformationTextureBuffer());
    testing::internal::CaptureStderr();
    pass.setFaThreshold(0.5f); // ignored before initialize
    pass.render();            // initializes, says so; not sized: draws nothing
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BaseSuperquadricRendererGPU::render ->> It was not initialized!"),
              std::string::npos);
    ASSERT_TRUE(pass.isInitialized());
    pass.resize(size, size);
    pass.setVisibleVoxelTextureID(texture2D(size, size, sliceEntryTexture(size)));
    pass.setModelViewMatrix(glm::mat4(1.0f));
    pass.setProjectionMatrix(glm::mat4(1.0f));

    target(size);
    pass.render();
    const std::vector<float> rgba = pixels();
    const auto words = readBuffer<unsigned>(pass.getCommandProcessing()->getRenderingCommandBuffer(), 5);
    EXPECT_EQ(words[2], 16u); // every voxel is seen
    EXPECT_EQ(words[0], 17u); // 2500 pixels a voxel: 3 + 2 x 7.07
    // Voxel width 50 pixels; glyph length 2 x voxel factor = 50 pixels along
    // e1, 50 x 0.3 / 1.7 = 8.8 pixels across.
    for (int vy = 0; vy < 4; ++vy)
        for (int vx = 0; vx < 4; ++vx)
        {
            SCOPED_TRACE(testing::Message() << "voxel " << vx << " " << vy);
            const int cx = 50 * vx + 25, cy = 50 * vy + 25;
            const Extent e = extentThrough(rgba, size, cx, cy);
            const float* centre = &rgba[4 * (std::size_t(cy) * size + cx)];
            // Each row crosses two glyphs along x and two across.
            EXPECT_NEAR(e.horizontal, 2 * 50 + 2 * 9, 2 * 2 + 2 * 2);
            if (vx < 2) // along x: long and red
            {
                EXPECT_NEAR(e.vertical, 4 * 9, 4 * 2);
                EXPECT_GT(centre[0], centre[1] + 0.3f);
                EXPECT_GT(centre[0], centre[2] + 0.3f);
            }
            else // along y: long and green
            {
                EXPECT_NEAR(e.vertical, 4 * 50, 4 * 2);
                EXPECT_GT(centre[1], centre[0] + 0.3f);
                EXPECT_GT(centre[1], centre[2] + 0.3f);
            }
        }
}

TEST_F(SuperquadricGL, AnisotropyFilterAndHiddenVoxelsLeaveTheirGlyphsOut)
{
    glyphtest::FittedModel fitted(4, 4, 1, [](int x, int y, int, double&) {
        // Isotropic (FA 0) in the bottom row, fibres along x elsewhere.
        return y == 0 ? tensortest::makeTensor(0.8e-3, 0.8e-3, 0.8e-3, Eigen::Matrix3d::Identity())
                      : glyphtest::halvesAlongXThenY(0 * x, 4);
    });
    DTIOpenGLResource resource(&fitted.model);
    const float scale[4] = {1.0f, 1.0f, 0.3125f, 1.0f};
    resource.createTensorColorTextureBuffer();
    resource.createSuperquadricAttribTextureBuffer();
    resource.createSuperquadricTransformationTextureBuffer(scale);
    const unsigned short dims[3] = {4, 4, 1};
    const int size = 200;
    struct Case
    {
        const char* name;
        float threshold;
        int emptyLeft;     // columns of pixels that show nothing
        unsigned instances;
    };
    const Case cases[] = {
        {"the isotropic row is below the threshold", 0.05f, 0, 12},
        {"the left half shows nothing", 0.05f, 100, 6},
        {"threshold above every FA", 0.99f, 0, 0},
        {"nothing shows", 0.05f, size, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Superquadric3DRendererGeometryShader pass(dims, scale);
        pass.setColorCodedFaTBO(resource.getTensorColorTextureBuffer());
        pass.setTensorAttributesTBO(resource.getSuperquadricAttribTextureBuffer());
        pass.setSuperquadricTransformationTBO(resource.getSuperquadricTransformationTextureBuffer());
        pass.initialize();
        pass.setFaThreshold(c.threshold);
        pass.resize(size, size);
        pass.setVisibleVoxelTextureID(texture2D(size, size, sliceEntryTexture(size, c.emptyLeft)));
        pass.setModelViewMatrix(glm::mat4(1.0f));
        pass.setProjectionMatrix(glm::mat4(1.0f));
        target(size);
        pass.render();
        const std::vector<float> rgba = pixels();
        EXPECT_EQ(readBuffer<unsigned>(pass.getCommandProcessing()->getRenderingCommandBuffer(), 5)[2], c.instances);
        std::size_t lit = 0, litBottomRow = 0, litLeft = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const float* p = &rgba[4 * (std::size_t(y) * size + x)];
                if (p[0] + p[1] + p[2] <= 0.0f)
                    continue;
                ++lit;
                litBottomRow += y < 50;
                litLeft += x < 100 - 25; // glyphs of column 1 reach 25 pixels left of their centre
            }
        EXPECT_EQ(litBottomRow, 0u);
        EXPECT_EQ(lit > 0, c.instances > 0);
        if (c.emptyLeft > 0)
        {
            EXPECT_EQ(litLeft, 0u);
        }
    }
}
