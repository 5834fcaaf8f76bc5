// GL tests of the volume passes on a 16^3 phantom whose x < 8 half is 0 and
// whose other half is the 16-bit maximum, seen through the default grey ramp.
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/DepthRenderer.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
constexpr int N = 16;
constexpr int S = GLTestContext::SIZE;

std::shared_ptr<OpenGLVolumeRenderingResource> makePhantomResource()
{
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {N, N, N};
    resource->setVolumeDimension(dims);
    auto image = std::make_shared<GrayscaleImage3DUshort>(N, N, N);
    const std::vector<std::uint16_t> voxels = halfVolume(N, 65535);
    std::memcpy(image->getData(), voxels.data(), voxels.size() * sizeof(std::uint16_t));
    resource->setGrayscaleVolumeData(image);
    const std::uint16_t map[2] = {0, 65535};
    std::unique_ptr<unsigned char[]> table;
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
    resource->setTransferFunctionData(std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
    return resource;
}

bool isGrey(std::uint8_t value)
{
    return value >= 126 && value <= 129;
}

class VolumeRenderingGL : public ::testing::Test
{
protected:
    void SetUp() override { GLTestContext::instance(); }
};

class RayCastingGL : public VolumeRenderingGL
{
protected:
    void SetUp() override
    {
        VolumeRenderingGL::SetUp();
        m_Resource = makePhantomResource();
        const std::uint16_t dims[3] = {N, N, N};
        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(dims, scale, m_Resource);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.initialize();
        m_Render.resize(S, S);
        // Seen from +z: the box fills the middle half of the view, x to the right.
        m_Volume->setMVPMatrix(glm::ortho(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f));
    }

    std::vector<std::uint8_t> frame()
    {
        m_Render.render();
        return GLTestContext::instance().readBackBuffer();
    }

    float depthAt(int x, int y)
    {
        float depth = -1.0f;
        m_Volume->getZDepthFrontFromRayCasting(x, y, glm::vec4(0, 0, S, S), depth);
        return depth;
    }

    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    felnRender3D m_Render;
};

// Pixels: (40, 32) looks through the maximum half, (24, 32) through the zero
// half, (4, 4) misses the box.
constexpr int MAX_X = 40, ZERO_X = 24, MID_Y = 32, OFF = 4;
} // namespace

TEST_F(VolumeRenderingGL, SliceShowsTheBlackAndWhiteHalves)
{
    auto resource = makePhantomResource();
    SliceRenderer slice(resource);
    slice.initialize();
    slice.initialize(); // a second call builds nothing new
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, S, S);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    slice.render();
    const auto pixels = GLTestContext::instance().readBackBuffer();
    EXPECT_EQ(GLTestContext::red(pixels, 8, 32), 0);
    EXPECT_EQ(GLTestContext::red(pixels, 56, 32), 255);
    EXPECT_EQ(pixels[(32 * S + 8) * 4 + 2], 0) << "the slice is opaque and covers the view";
    EXPECT_TRUE(resource->isGrayscaleLoaded());
    EXPECT_TRUE(resource->isTransferFunctionLoaded());
}

TEST_F(VolumeRenderingGL, SliceMovedBeforeInitializeIsDrawnThereAfterwards)
{
    auto resource = makePhantomResource();
    SliceRenderer slice(resource);
    // Left half of the view only, showing the white half of the volume.
    glm::vec3 p0(0, 1, 0), p1(-1, 1, 0), p2(-1, -1, 0), p3(0, -1, 0);
    glm::vec3 t0(1, 0, 0.5f), t1(0.75f, 0, 0.5f), t2(0.75f, 1, 0.5f), t3(1, 1, 0.5f);
    testing::internal::CaptureStderr();
    slice.setPlanePos(p0, p1, p2, p3);
    slice.setPlaneTex(t0, t1, t2, t3);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("BaseSliceRenderer::setPlanePos -->> Object not initialized!"), std::string::npos);
    EXPECT_NE(messages.find("BaseSliceRenderer::setPlaneTex -->> Object not initialized!"), std::string::npos);
    EXPECT_THROW(slice.getSliceShaderProgram(), std::runtime_error);

    slice.initialize();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, S, S);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    slice.render();
    const auto pixels = GLTestContext::instance().readBackBuffer();
    EXPECT_EQ(GLTestContext::red(pixels, 8, 32), 255);
    EXPECT_EQ(pixels[(32 * S + 56) * 4 + 2], 255) << "the right half keeps the clear colour";
}

TEST_F(VolumeRenderingGL, EdgeVoxelsKeepTheirValueToTheVolumesEdgeAndOutsideShowsEntryZero)
{
    auto resource = makePhantomResource();
    SliceRenderer slice(resource);
    slice.initialize();
    // The view shows texture x from -0.5 to 1.5 (the volume in pixels 16 to 47)
    // and texture y from 0 to 1: pixel x has texture x -0.5 + 2 (x + 0.5) / 64.
    glm::vec3 p0(1, 1, 0), p1(-1, 1, 0), p2(-1, -1, 0), p3(1, -1, 0);
    glm::vec3 t0(1.5f, 0, 0.5f), t1(-0.5f, 0, 0.5f), t2(-0.5f, 1, 0.5f), t3(1.5f, 1, 0.5f);
    slice.setPlanePos(p0, p1, p2, p3);
    slice.setPlaneTex(t0, t1, t2, t3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, S, S);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    slice.render();
    const auto pixels = GLTestContext::instance().readBackBuffer();
    // Pixel 47 lies in the outer half of the last voxel column (texture x
    // 0.984): it shows that voxel, not a blend with the texture's border.
    EXPECT_EQ(GLTestContext::red(pixels, 47, 32), 255);
    // The first and last rows lie in the outer halves of the edge voxel rows.
    EXPECT_EQ(GLTestContext::red(pixels, 40, 0), 255);
    EXPECT_EQ(GLTestContext::red(pixels, 40, S - 1), 255);
    // Just outside the volume (texture x 1.016) and far outside: entry 0.
    EXPECT_EQ(GLTestContext::red(pixels, 48, 32), 0);
    EXPECT_EQ(GLTestContext::red(pixels, 60, 32), 0);
    EXPECT_EQ(GLTestContext::red(pixels, 2, 32), 0);
    EXPECT_EQ(pixels[(32 * S + 60) * 4 + 2], 0) << "outside is drawn, opaque";
}

TEST_F(VolumeRenderingGL, AZoomedSliceFillsTheWholeViewAndKeepsTheSquaresMapping)
{
    auto resource = makePhantomResource();
    SliceRenderer slice(resource);
    felnRender2D render;
    render.addSubRenderer(&slice);
    render.initialize();
    // A 64 x 32 view: its centred square is (16, 0, 32, 32). Zoomed twice, the
    // slice (the black half left of texture x 0.5, white right of it) spans
    // twice the square, i.e. the whole view's width and more.
    render.resize(S, S / 2);
    slice.setMVPMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 2.0f, 1.0f)));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    render.render();
    const auto pixels = GLTestContext::instance().readBackBuffer();
    // Right of the square (x 48 to 63): the white half, not the clear colour.
    EXPECT_EQ(GLTestContext::red(pixels, 60, 16), 255);
    EXPECT_EQ(GLTestContext::red(pixels, 50, 2), 255);
    // The square's own mapping is unchanged: texture x 0.5 (voxels 7 and 8
    // meet) at the view's centre, so pixels 31 and 32 blend them equally
    // far from the middle and pixels 29 and 34 see one voxel pair each.
    EXPECT_EQ(GLTestContext::red(pixels, 29, 16), 0);
    EXPECT_EQ(GLTestContext::red(pixels, 34, 16), 255);
    EXPECT_LT(GLTestContext::red(pixels, 31, 16), 128);
    EXPECT_GT(GLTestContext::red(pixels, 32, 16), 128);
    EXPECT_NEAR(GLTestContext::red(pixels, 31, 16) + GLTestContext::red(pixels, 32, 16), 255, 2);
    // Above the view (rows 32 and up of the 64 x 64 buffer) nothing is drawn.
    EXPECT_EQ(GLTestContext::red(pixels, 60, 40), 0);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(glm::ivec4(viewport[0], viewport[1], viewport[2], viewport[3]), glm::ivec4(16, 0, 32, 32))
        << "the square viewport is back for the passes after the slice";
}

TEST_F(RayCastingGL, BackgroundIsGreyAndRaysThroughTheMaximumAreWhite)
{
    const auto pixels = frame();
    EXPECT_TRUE(isGrey(GLTestContext::red(pixels, OFF, OFF))) << int(GLTestContext::red(pixels, OFF, OFF));
    EXPECT_TRUE(isGrey(GLTestContext::red(pixels, ZERO_X, MID_Y)));
    EXPECT_GE(GLTestContext::red(pixels, MAX_X, MID_Y), 250) << int(GLTestContext::red(pixels, MAX_X, MID_Y));
}

TEST_F(RayCastingGL, DepthPickIsOneOffTheBoxAndBelowOneOnIt)
{
    frame();
    EXPECT_FLOAT_EQ(depthAt(OFF, OFF), 1.0f);
    const float onBox = depthAt(MAX_X, MID_Y);
    // The entry face z = 1 lies at clip z -0.1 under this projection: depth 0.45.
    EXPECT_NEAR(onBox, 0.45f, 0.01f);
}

TEST_F(RayCastingGL, ThresholdAboveEveryVoxelLeavesTheViewGrey)
{
    m_Volume->setStateThreshold(true);
    m_Volume->setNoiseThreshold(1.5f);
    const auto pixels = frame();
    for (int x : {OFF, ZERO_X, MAX_X})
        EXPECT_TRUE(isGrey(GLTestContext::red(pixels, x, MID_Y))) << x;
    EXPECT_FLOAT_EQ(depthAt(MAX_X, MID_Y), 1.0f);
}

TEST_F(RayCastingGL, ObliquePlaneCutsAwayTheSideItsNormalPointsTo)
{
    m_Volume->setMPRActivated(true);
    m_Volume->setStateThreshold(true);
    m_Volume->setNoiseThreshold(0.5f);
    m_Volume->setClippingPlane(glm::vec4(1, 0, 0, -0.5f));
    auto pixels = frame();
    EXPECT_TRUE(isGrey(GLTestContext::red(pixels, MAX_X, MID_Y))) << "x > 0.5 is removed";

    m_Volume->setClippingPlane(glm::vec4(-1, 0, 0, 0.5f));
    pixels = frame();
    EXPECT_GE(GLTestContext::red(pixels, MAX_X, MID_Y), 250) << "x < 0.5 is removed, the white half stays";

    // While oblique clipping is off a plane is stored as zero.
    m_Volume->setMPRActivated(false);
    m_Volume->setClippingPlane(glm::vec4(1, 0, 0, -0.5f));
    EXPECT_EQ(m_Volume->getRaycastingShader()->getClippingPlane(), glm::vec4(0.0f));
    pixels = frame();
    EXPECT_GE(GLTestContext::red(pixels, MAX_X, MID_Y), 250);
}

TEST_F(RayCastingGL, CropBoxRemovesTheVolumeOutsideIt)
{
    // Keep only y < 0 (the lower half of the box on screen).
    m_Volume->setClippingValues(-1, 1, -1, 0, 1, -1);
    const auto pixels = frame();
    EXPECT_GE(GLTestContext::red(pixels, MAX_X, 24), 250);
    EXPECT_TRUE(isGrey(GLTestContext::red(pixels, MAX_X, 40)));
    EXPECT_FLOAT_EQ(depthAt(MAX_X, 40), 1.0f);
}

TEST_F(RayCastingGL, HighlightedPlanesShowTheirSamplesOpaque)
{
    m_Volume->highlightAxialSlice(8);
    EXPECT_FLOAT_EQ(m_Volume->getHighlightedPlanes()[2], 8.0f / 16.0f - 1.0f / 32.0f);
    m_Volume->setHighlightPlanesActivated(true);
    const auto pixels = frame();
    // Every ray crosses the axial plane: the zero half shows transfer-function
    // entry 0 opaque (black), the maximum half white, the background stays grey.
    EXPECT_LE(GLTestContext::red(pixels, ZERO_X, MID_Y), 2);
    EXPECT_GE(GLTestContext::red(pixels, MAX_X, MID_Y), 250);
    EXPECT_TRUE(isGrey(GLTestContext::red(pixels, OFF, OFF)));

    m_Volume->setHighlightPlanesActivated(false);
    EXPECT_TRUE(isGrey(GLTestContext::red(frame(), ZERO_X, MID_Y)));
}

TEST_F(RayCastingGL, HighlightValuesAreSliceCentres)
{
    m_Volume->highlightSagittalSlice(1);
    m_Volume->highlightCoronalSlice(N);
    EXPECT_FLOAT_EQ(m_Volume->getHighlightedPlanes()[0], 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(m_Volume->getHighlightedPlanes()[1], 1.0f - 1.0f / 32.0f);
}

TEST_F(RayCastingGL, BackCasterIsCreatedOnceAndDeletedWhenDisabled)
{
    testing::internal::CaptureStderr();
    m_Volume->setEnableRayCastingBack(true);
    // The back program has no highlight uniforms and says so.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BaseRaycastingShader::initialize -> Uniform highlighted_planes not found!\n"
              "BaseRaycastingShader::initialize -> Uniform highlight_plane_activated not found!\n");
    BaseRaycastingShader* back = m_Volume->getRaycastingBackShader();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getFragmentShaderPath(), ":/depth_map_back_frag");
    EXPECT_EQ(back->getViewportWidth(), S);
    m_Volume->setEnableRayCastingBack(true);
    EXPECT_EQ(m_Volume->getRaycastingBackShader(), back);
    frame();
    // The back caster's depth is the farthest sample above the threshold: the
    // exit face z = -1, depth 0.55 under this projection.
    float depth = -1.0f;
    back->getZDepthFrontFromRayCasting(MAX_X, MID_Y, glm::vec4(0, 0, S, S), depth);
    EXPECT_NEAR(depth, 0.55f, 0.01f);
    m_Volume->setEnableRayCastingBack(false);
    EXPECT_EQ(m_Volume->getRaycastingBackShader(), nullptr);
}

TEST_F(RayCastingGL, SwappingNeverLosesTheRenderersOwnCaster)
{
    auto* own = dynamic_cast<RaycastingShader*>(m_Volume->getRaycastingShader());
    ASSERT_NE(own, nullptr);
    auto first = std::make_unique<RaycastingShader>(own);
    auto second = std::make_unique<RaycastingShader>(own);
    first->initialize();
    second->initialize();

    EXPECT_EQ(m_Volume->changeRaycastingShader(first.get()), own);
    EXPECT_EQ(m_Volume->changeRaycastingShader(second.get()), first.get());
    EXPECT_EQ(m_Volume->getRaycastingShader(), second.get());
    EXPECT_EQ(second->getViewportWidth(), S) << "a swapped-in caster takes the current size";
    EXPECT_GE(GLTestContext::red(frame(), MAX_X, MID_Y), 250) << "the swapped-in caster draws";

    const glm::mat4 moved = glm::ortho(-3.0f, 3.0f, -3.0f, 3.0f, -10.0f, 10.0f);
    m_Volume->setMVPMatrix(moved);
    EXPECT_EQ(m_Volume->restoreRaycastingShader(), own);
    EXPECT_EQ(m_Volume->getRaycastingShader(), own);
    EXPECT_EQ(own->getMVP(), moved) << "settings changed meanwhile reach the own caster";
    EXPECT_EQ(m_Volume->getPreviousRaycastingShader(), nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(m_Volume->restoreRaycastingShader(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "RaycastingVolumeRenderer3D::restoreRaycastingShader -->> Previous raycasting shader is NULL!"),
              std::string::npos);
    EXPECT_EQ(m_Volume->getRaycastingShader(), own);
    // The casters swapped in belong to this test: the unique_ptrs free them
    // after the renderer has let go of them (no double free under ASan).
}

TEST_F(RayCastingGL, SwappingInAForeignCasterTypeIsRefused)
{
    struct OtherCaster : BaseRaycastingShader
    {
        void updateTextureUnits(RaycastingPreRenderShader*) override {}
    } other;
    try
    {
        m_Volume->changeRaycastingShader(&other);
        FAIL() << "expected a refusal";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "RaycastingVolumeRenderer3D::changeRaycastingShader -->> Object is not of the RaycastingShader "
                     "class!");
    }
    EXPECT_NE(m_Volume->getRaycastingShader(), &other);
}

TEST_F(RayCastingGL, OffScreenDepthOfAnUnknownNameLeavesTheDepthAlone)
{
    float depth = 0.25f;
    EXPECT_FALSE(m_Volume->getZDepthFrontFromRayCastingOffScreen("nothing", 1, 1, glm::vec4(0, 0, S, S), depth));
    EXPECT_FLOAT_EQ(depth, 0.25f);
}

TEST_F(VolumeRenderingGL, GuardedOperationsBeforeInitializeThrowWithTheirName)
{
    const std::uint16_t dims[3] = {N, N, N};
    const float scale[4] = {1, 1, 1, 1};
    RaycastingVolumeRenderer3D volume(dims, scale, makePhantomResource());
    try
    {
        volume.resize(10, 10);
        FAIL() << "expected a refusal";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "BaseRaycastingVolumeRenderer3D::resize -->> Object not initialized!");
    }
    EXPECT_THROW(volume.setMVPMatrix(glm::mat4(1.0f)), std::runtime_error);
    EXPECT_THROW(volume.setNoiseThreshold(0.1f), std::runtime_error);
    EXPECT_THROW(volume.render(), std::runtime_error);
}

TEST_F(VolumeRenderingGL, ResourceUploadsOnceAndSwitchesFiltersWithoutUpload)
{
    auto resource = makePhantomResource();
    const GLuint first = resource->getVolumeTextureID();
    EXPECT_TRUE(resource->isGrayscaleLoaded());
    resource->setSampleInterpolation(OpenGLVolumeRenderingResource::NEAREST);
    EXPECT_EQ(resource->getVolumeTextureID(), first);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);

    // Float data after 16-bit data: the 16-bit image is let go of and the same
    // texture name receives the float voxels.
    std::weak_ptr<GrayscaleImage3DUshort> old = resource->getGrayscaleImageUshort();
    resource->setGrayscaleVolumeData(
        std::make_shared<GrayscaleImage3DFloat>(std::unique_ptr<float[]>(new float[N * N * N]()), N, N, N));
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(resource->isGrayscaleLoaded());
    EXPECT_EQ(resource->getVolumeTextureID(), first);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_R32F);
    EXPECT_GT(resource->getMax1D2DTextureSize(), 0);
}

TEST_F(VolumeRenderingGL, ResourceWithoutTableSaysSoOnEveryCall)
{
    OpenGLVolumeRenderingResource resource;
    for (int call = 0; call < 2; ++call)
    {
        testing::internal::CaptureStderr();
        EXPECT_NE(resource.getTransferFunctionTextureID(), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "OpenGLVolumeRenderingResource::loadTransferFunctionTexture -->> Transfer function was not set! \n");
    }
}

TEST_F(VolumeRenderingGL, ResourceRefusesAnImageOfAnotherSize)
{
    OpenGLVolumeRenderingResource resource;
    const std::uint16_t dims[3] = {N, N, N};
    resource.setVolumeDimension(dims);
    resource.setGrayscaleVolumeData(std::make_shared<GrayscaleImage3DUshort>(4, 4, 4));
    testing::internal::CaptureStderr();
    resource.getVolumeTextureID();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not match the volume dimensions"), std::string::npos);
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0) << "the texture stays without storage";
}

TEST_F(RayCastingGL, EnabledOffScreenCasterRendersAndAnswersDepthPicks)
{
    auto* own = dynamic_cast<RaycastingShader*>(m_Volume->getRaycastingShader());
    auto extra = std::make_unique<RaycastingShader>(own);
    extra->initialize();
    m_Volume->addRayCastingShaderToOffScreen("extra", extra.get(), false);
    frame();
    float depth = 0.25f;
    EXPECT_FALSE(m_Volume->getZDepthFrontFromRayCastingOffScreen("extra", MAX_X, MID_Y, glm::vec4(0, 0, S, S), depth));
    EXPECT_FLOAT_EQ(depth, 0.25f) << "a disabled caster is not asked";

    m_Volume->setEnableOffScreen("extra", true);
    frame();
    EXPECT_TRUE(m_Volume->getZDepthFrontFromRayCastingOffScreen("extra", MAX_X, MID_Y, glm::vec4(0, 0, S, S), depth));
    EXPECT_NEAR(depth, 0.45f, 0.01f);
    m_Volume->setEnableOffScreen("extra", false);
}

TEST_F(RayCastingGL, DepthRendererCopiesTheVolumeDepthIntoTheBoundDepthBuffer)
{
    frame();
    felnFrameBufferObject target(S, S, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    DepthRenderer copy;
    copy.initialize();
    target.binding();
    glViewport(0, 0, S, S);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    copy.execute(m_Volume->getRaycastingShader()->getRayTracedFBO().getDepthTexture());
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    float onBox = -1.0f, offBox = -1.0f;
    glReadPixels(MAX_X, MID_Y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &onBox);
    glReadPixels(OFF, OFF, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &offBox);
    target.releasing();
    EXPECT_NEAR(onBox, depthAt(MAX_X, MID_Y), 1e-3f);
    EXPECT_FLOAT_EQ(offBox, 1.0f);
}

TEST_F(RayCastingGL, HiddenViewFreesItsFrameBuffersAndDrawsTheSameWhenShownAgain)
{
    const auto before = frame();
    const float hit = depthAt(MAX_X, MID_Y);
    ASSERT_LT(hit, 1.0f);

    m_Volume->visibilityChanged(false);
    EXPECT_TRUE(m_Volume->hasReleasedFrameBuffers());
    EXPECT_THROW(m_Volume->getPreRenderShader()->getBackFBO(), std::runtime_error) << "the face buffers are gone";
    EXPECT_EQ(depthAt(MAX_X, MID_Y), 1.0f) << "a hidden view shows nothing to pick";
    m_Volume->visibilityChanged(false); // hidden twice: nothing more to free
    // A tab that is not current is still laid out with the window.
    m_Render.resize(S + 10, S);
    m_Render.resize(S, S);
    EXPECT_TRUE(m_Volume->hasReleasedFrameBuffers()) << "a hidden view builds nothing when resized";
    EXPECT_THROW(m_Volume->getPreRenderShader()->getBackFBO(), std::runtime_error);

    m_Volume->visibilityChanged(true);
    const auto after = frame();
    EXPECT_FALSE(m_Volume->hasReleasedFrameBuffers());
    EXPECT_EQ(after, before) << "rebuilt at the view's size, the same picture";
    EXPECT_FLOAT_EQ(depthAt(MAX_X, MID_Y), hit);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RayCastingGL, HidingGivesBackTheMemoryOfTheBuffersTheLastFrameUsed)
{
    // The GL implementation keeps what its last frame drew into or sampled,
    // deleted or not, until that pass draws again: hiding must not leave a
    // whole view's buffers behind (llvmpipe's textures come from malloc).
    // With rasterizer threads, llvmpipe also keeps the buffers of every
    // earlier batch of draws still queued, until it reuses that batch, and
    // which batches it reuses depends on how fast its threads ran: one, two or
    // all three of the 512 x 512 sets stayed, from run to run. Rasterizing in
    // the calling thread (LP_NUM_THREADS=0, set by ctest for this test) makes
    // the amount what this code controls: hiding gives back everything the
    // frame took (101 %), and 75 % when the hidden view keeps its last
    // frame's buffers (its ray-traced target stays).
    const char* threads = std::getenv("LP_NUM_THREADS");
    if (threads == nullptr || std::string(threads) != "0")
        GTEST_SKIP() << "needs LP_NUM_THREADS=0 in its environment (ctest sets it)";
    auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    frame();
    const double small = heap();
    m_Render.resize(512, 512);
    frame();
    frame();
    const double shown = heap();
    const double buffers = shown - small;
    ASSERT_GT(buffers, 3.0 * 16 * 512 * 512) << "at least the three colour targets";
    m_Volume->visibilityChanged(false);
    const double hidden = heap();
    EXPECT_LT(hidden, shown - 0.9 * buffers)
        << "freed " << (shown - hidden) / (1 << 20) << " MB of " << buffers / (1 << 20);

    m_Render.resize(512, 520);
    EXPECT_LT(heap(), hidden + 0.1 * buffers) << "resized while hidden: nothing built";
    m_Volume->visibilityChanged(true);
    m_Render.resize(S, S);
    frame();
    EXPECT_FALSE(m_Volume->hasReleasedFrameBuffers());
    EXPECT_LT(depthAt(MAX_X, MID_Y), 1.0f) << "drawn again once shown";
}

TEST_F(VolumeRenderingGL, TheUploadedSixteenBitImageIsLetGoOf)
{
    // The mapped copy of the volume lives only until it is in the texture.
    auto resource = makePhantomResource();
    std::weak_ptr<GrayscaleImage3DUshort> image = resource->getGrayscaleImageUshort();
    ASSERT_FALSE(image.expired());
    resource->getVolumeTextureID();
    EXPECT_TRUE(image.expired());
    EXPECT_FALSE(resource->getGrayscaleImageUshort());
    EXPECT_TRUE(resource->isGrayscaleLoaded());
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, N) << "the voxels are in the texture";
    // The brick maxima of empty-space leaping come from the same image: built
    // before it went.
    EXPECT_GT(resource->getEmptySpaceLevels(), 0);
    EXPECT_NE(resource->getEmptySpaceTextureID(), 0u);
}
