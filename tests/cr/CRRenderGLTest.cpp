// The CR passes of the views on llvmpipe: the cropping ray caster swapped in
// and out of the 3D volume pass through the CR observer, the depth maps of
// the removed slab, the picture of a volume cropped between two flat layers
// (read back), the red band of the dividing slice, the CR lines of a 2D view
// and the painting stroke.
#include "tests/cr/CRLayerFixtures.h"
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/render/CREventHandlers2D.h"
#include "modules/visualization/submodules/CR/render/CRLineRenderer.h"
#include "modules/visualization/submodules/CR/render/CRRenderer2D.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/EventHandler3DTransformationToCR.h"
#include "modules/visualization/submodules/CR/render/EventHandlerCR.h"
#include "modules/visualization/submodules/CR/render/RaycastingWithCroppingShader.h"
#include "modules/visualization/submodules/CR/render/VolumeMeshShader.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace feln_test::cr_layers;
using CropCaster = RaycastingWithCroppingShader<RaycastingShader>;
using CropObserver = EventHandlerCR<CropCaster, RaycastingVolumeRenderer3D>;

class CRRenderGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GLTestContext::instance();
        const std::uint16_t dims[3] = {N, N, N};
        m_Resource = std::make_shared<OpenGLVolumeRenderingResource>();
        m_Resource->setVolumeDimension(dims);
        m_Resource->setGrayscaleVolumeData(layeredVolume());
        m_Resource->setTransferFunctionData(steppedTransferFunction());
        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(dims, scale, m_Resource);
        m_DepthMaps = std::make_unique<CRRenderer3D>(scale);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.addSubRenderer(m_DepthMaps.get());
        m_Render.initialize();
        m_Render.resize(S, S);

        m_Caster = std::make_unique<CropCaster>();
        m_Caster->setVertexShaderPath(":/raytrace_vert");
        m_Caster->setFragmentShaderPath(":/raytrace_crop_with_planar_clipping_frag_v2");
        m_Caster->setVolumeDim(dims);
        m_Caster->setAxialDepth(N);
        m_Caster->setScaleFactors(scale);
        m_Caster->setVolumeMeshShader(m_DepthMaps->getVolumeMeshShader());

        m_Observer = std::make_unique<CropObserver>(m_Volume.get(), m_Caster.get(), m_DepthMaps.get());
        m_Observer->setModelCR(&m_Model);
        m_Observer->setModelCRUIState(&m_State);
        m_Observer->setModelCursor(&m_Cursor);

        // Head-on view from +z, the same matrices for the caster and the maps.
        const glm::mat4 projection = glm::ortho(-1.6f, 1.6f, -1.6f, 1.6f, -10.0f, 10.0f);
        m_Volume->setMVPMatrix(projection);
        m_DepthMaps->setProjectionMatrix(projection);
        m_DepthMaps->setModelViewMatrix(glm::mat4(1.0f));
    }

    void TearDown() override
    {
        GLTestContext::instance();
        if (m_State.isCRActivated())
            switchCR(false);
        m_Observer.reset();
    }

    void switchCR(bool on) { m_State.notify(m_State.setCRActivated(on), nullptr); }

    /// Layers 0 (at view z 0.5) to `count` - 1, each 0.1 lower, as squares of half-size 0.5.
    void computeLayers(int count) { m_Model.notify(m_Model.commitCrop(squareStack(count), false), nullptr); }

    std::vector<std::uint8_t> draw()
    {
        m_Render.render();
        return GLTestContext::instance().readBackBuffer();
    }

    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    std::unique_ptr<CRRenderer3D> m_DepthMaps;
    felnRender3D m_Render;
    std::unique_ptr<CropCaster> m_Caster;
    ModelCR m_Model;
    ModelCRUIState m_State;
    ModelCursor m_Cursor;
    std::unique_ptr<CropObserver> m_Observer;
};
} // namespace

TEST_F(CRRenderGL, SwitchingCROnAndOffSwapsTheCastersAndRoundTripsTheSettings)
{
    BaseRaycastingShader* normal = m_Volume->getRaycastingShader();
    const glm::mat4 mvp = glm::rotate(glm::ortho(-1.6f, 1.6f, -1.6f, 1.6f, -10.0f, 10.0f), 0.3f, glm::vec3(0, 1, 0));
    const glm::vec4 plane(0.2f, -0.3f, 0.9f, -0.1f);
    m_Volume->setMVPMatrix(mvp);
    m_Volume->setStateThreshold(true);
    m_Volume->setNoiseThreshold(0.3f);
    m_Volume->setMPRActivated(true);
    m_Volume->setClippingPlane(plane);

    testing::internal::CaptureStdout();
    switchCR(true);
    EXPECT_EQ(m_Volume->getRaycastingShader(), m_Caster.get());
    EXPECT_TRUE(m_Caster->isCropInitialized());
    EXPECT_TRUE(m_DepthMaps->isCRActivated());
    EXPECT_TRUE(m_DepthMaps->isInitialized());
    EXPECT_FLOAT_EQ(m_Caster->getNoiseThreshold(), 0.3f);
    EXPECT_TRUE(m_Caster->getStateThreshold());
    EXPECT_TRUE(m_Caster->isMPREnabled());
    EXPECT_EQ(m_Caster->getClippingPlane(), plane);
    EXPECT_EQ(m_Caster->getMVP(), mvp);
    EXPECT_EQ(m_Caster->getViewportWidth(), S);
    EXPECT_EQ(m_Caster->getOpenGLVolumeRenderingResource(), m_Resource);

    // Changes while CR is on go back to the normal caster.
    m_Volume->setNoiseThreshold(0.45f);
    m_Volume->setClippingPlane(-plane);
    switchCR(false);
    EXPECT_EQ(m_Volume->getRaycastingShader(), normal);
    EXPECT_FLOAT_EQ(normal->getNoiseThreshold(), 0.45f);
    EXPECT_EQ(normal->getClippingPlane(), -plane);
    EXPECT_EQ(normal->getMVP(), mvp);
    EXPECT_FALSE(m_DepthMaps->isCRActivated());

    // A second activation does not initialise the caster again.
    switchCR(true);
    EXPECT_EQ(m_Volume->getRaycastingShader(), m_Caster.get());
    switchCR(false);
    const std::string printed = testing::internal::GetCapturedStdout();
    std::size_t initialisations = 0;
    for (std::size_t at = printed.find("l_crystalLayerAlpha: 0.25"); at != std::string::npos;
         at = printed.find("l_crystalLayerAlpha: 0.25", at + 1))
        ++initialisations;
    EXPECT_EQ(initialisations, 1u);
    EXPECT_EQ(m_Volume->getRaycastingShader(), normal);
}

TEST_F(CRRenderGL, DepthTargetsFollowTheViewAndMapsFillTheCentredSquare)
{
    VolumeMeshShader maps(nullptr);
    maps.initialize();
    ASSERT_NE(maps.getFrontDepthmapFBO(), nullptr);
    EXPECT_EQ(maps.getFrontDepthmapFBO()->getWidth(), 400);
    EXPECT_EQ(maps.getInnerMeshBackDepthmapFBO()->getHeight(), 400);
    maps.resize(800, 600);
    for (felnFrameBufferObject* target :
         {maps.getFrontDepthmapFBO(), maps.getBackDepthmapFBO(), maps.getInnerMeshBackDepthmapFBO()})
    {
        EXPECT_EQ(target->getWidth(), 800);
        EXPECT_EQ(target->getHeight(), 600);
    }
    EXPECT_EQ(maps.squareViewport(), glm::ivec4(100, 0, 600, 600));

    // A layer covering the whole view lands in the square only.
    CRLayerSlots layers;
    CRLayerSlots loops;
    layers[0] = squareLayer(0.0f, 1.0f);
    maps.setMeshes(layers.data());
    maps.setMeshesBoundary(loops.data());
    maps.setSlideCrop(0);
    maps.frontVolumeMesh(true);
    std::vector<float> depth(800 * 600);
    glBindTexture(GL_TEXTURE_2D, maps.getFrontDepthmapFBO()->getDepthTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto at = [&](int x, int y) { return depth[static_cast<std::size_t>(y) * 800 + x]; };
    EXPECT_NEAR(at(400, 300), 0.5f, 1e-4f);
    EXPECT_NEAR(at(101, 1), 0.5f, 1e-4f);
    EXPECT_NEAR(at(698, 598), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(at(98, 300), 1.0f);
    EXPECT_FLOAT_EQ(at(702, 300), 1.0f);
    EXPECT_FLOAT_EQ(at(20, 20), 1.0f);
    // With layer 0 selected, the back and inner back maps show layer 0 itself.
    maps.backVolumeMesh(true);
    glBindTexture(GL_TEXTURE_2D, maps.getBackDepthmapFBO()->getDepthTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_NEAR(at(400, 300), 0.5f, 1e-4f);
    // Seen from the front, a sheet has no far side: the inner back map stays empty.
    maps.createInnerMeshBackDepthmap();
    glBindTexture(GL_TEXTURE_2D, maps.getInnerMeshBackDepthmapFBO()->getDepthTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_FLOAT_EQ(at(400, 300), 1.0f);
}

TEST_F(CRRenderGL, CropShowsTheVolumeBeneathTheSelectedLayerInsideTheSlabOnly)
{
    const std::vector<std::uint8_t> normal = draw();
    EXPECT_EQ(pixel(normal, S / 2, S / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

    switchCR(true);
    // CR on without layers: the crop caster draws what the normal one drew.
    EXPECT_EQ(draw(), normal);

    // Layer 0 at z 0.5, layer 7 at z -0.2: the red material of the slab is
    // removed inside the layers' square, the green beneath layer 7 shows.
    computeLayers(10);
    EXPECT_TRUE(m_Caster->isCropEnabled());
    m_Model.notify(m_Model.setSlideDepth(7), nullptr);
    const std::vector<std::uint8_t> cropped = draw();
    EXPECT_EQ(pixel(cropped, S / 2, S / 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    // The layers' square spans pixels 22 to 42; outside it nothing changed.
    int changedInside = 0;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
        {
            const bool inside = x >= 23 && x <= 40 && y >= 23 && y <= 40;
            const bool outside = x < 21 || x > 42 || y < 21 || y > 42;
            if (outside)
            {
                EXPECT_EQ(pixel(cropped, x, y), pixel(normal, x, y)) << x << ", " << y;
            }
            if (inside)
                changedInside += pixel(cropped, x, y) != pixel(normal, x, y);
        }
    EXPECT_EQ(changedInside, 18 * 18);

    // Layer 3 (z 0.2) lies in the red material: red again beneath it.
    m_Model.notify(m_Model.setSlideDepth(3), nullptr);
    EXPECT_EQ(pixel(draw(), S / 2, S / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

    // Deleting the layers turns the crop off; switching CR off restores the normal caster.
    m_Model.notify(m_Model.deleteCrop(), nullptr);
    EXPECT_FALSE(m_Caster->isCropEnabled());
    EXPECT_FALSE(m_DepthMaps->getStatusCrop());
    EXPECT_EQ(draw(), normal);
    switchCR(false);
    EXPECT_EQ(draw(), normal);
}

TEST_F(CRRenderGL, SingleLayerShowsTheSelectedLayersSurfaceOpaque)
{
    switchCR(true);
    computeLayers(10);
    m_Model.notify(m_Model.setSlideDepth(7), nullptr);
    m_State.notify(m_State.setSingleLayerActivated(true), nullptr);
    EXPECT_TRUE(m_Caster->isSingleLayer());
    // The surface of layer 7 lies in the green material.
    EXPECT_EQ(pixel(draw(), S / 2, S / 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    // The depth written is the layer's (view z -0.2 gives window depth 0.51).
    float depth = 0.0f;
    m_Volume->getZDepthFrontFromRayCasting(S / 2, S / 2, glm::vec4(0, 0, S, S), depth);
    EXPECT_NEAR(depth, 0.51f, 0.01f);
}

TEST_F(CRRenderGL, SliceSelectionMarksTheDividingSliceInRed)
{
    // Turned a little, so that rays sample the thin band at different depths.
    m_Volume->setMVPMatrix(
        glm::rotate(glm::ortho(-1.6f, 1.6f, -1.6f, 1.6f, -10.0f, 10.0f), 0.5f, glm::vec3(1, 0, 0)));
    switchCR(true);
    // Slice 28 of 32 lies in the air above the material: rays reach it.
    m_Model.notify(m_Model.setSlice(28), nullptr);
    EXPECT_EQ(m_Caster->axialPlane(), glm::vec4(0, 0, -1, 28.0f / 32.0f));
    const std::vector<std::uint8_t> plain = draw();
    m_State.notify(m_State.setSliceSelectionActivated(true), nullptr);
    EXPECT_TRUE(m_Caster->isFastCR());
    const std::vector<std::uint8_t> marked = draw();
    const std::array<std::uint8_t, 4> band{178, 0, 0, 255};
    int red = 0, banded = 0, bandedElsewhere = 0;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
        {
            const bool isRed = pixel(plain, x, y) == std::array<std::uint8_t, 4>{255, 0, 0, 255};
            red += isRed;
            banded += isRed && pixel(marked, x, y) == band;
            bandedElsewhere += !isRed && pixel(marked, x, y) == band;
            if (pixel(marked, x, y) != band)
            {
                EXPECT_EQ(pixel(marked, x, y), pixel(plain, x, y)) << x << ", " << y;
            }
        }
    ASSERT_GT(red, 500);
    // The band is thinner than the sampling step: it shows where samples fall in it.
    EXPECT_GT(banded, 40);
    EXPECT_EQ(bandedElsewhere, 0);
    EXPECT_EQ(pixel(plain, S / 2, S / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // Off again: no band.
    m_State.notify(m_State.setSliceSelectionActivated(false), nullptr);
    EXPECT_EQ(draw(), plain);
}

TEST_F(CRRenderGL, ObserverEventsReachOnlyWhatTheyCarry)
{
    switchCR(true);
    computeLayers(5);
    // The selected layer changes the depth-map pass, not the caster.
    const bool crop = m_Caster->isCropEnabled();
    m_Model.notify(m_Model.setSlideDepth(4), nullptr);
    EXPECT_EQ(m_DepthMaps->getSlideCrop(), 4);
    EXPECT_EQ(m_DepthMaps->getVolumeMeshShader()->getSlideCrop(), 4);
    EXPECT_EQ(m_Caster->isCropEnabled(), crop);
    // Point selection switches the cursor and nothing of the 3D view.
    ASSERT_TRUE(m_Cursor.isActivated());
    int told = 0;
    m_Cursor.subscribe(ModelCursorEvent::STATE, [&](ModelCursor*, ModelCursorEvent) { ++told; });
    m_State.notify(m_State.setPointSelectionActivated(true), nullptr);
    EXPECT_TRUE(m_Cursor.isActivated());
    m_State.notify(m_State.setPointSelectionActivated(false), nullptr);
    EXPECT_FALSE(m_Cursor.isActivated());
    EXPECT_EQ(told, 1);
    // The 3D transformation gives the pass the full matrices.
    Model3DTransformation transformation;
    EventHandler3DTransformationToCR feeder;
    feeder.setModel3DTransformation(&transformation);
    feeder.setRenderCR(m_DepthMaps.get());
    const glm::mat4 pre = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f));
    transformation.setPreTransformationMatrix(pre);
    transformation.notify(nullptr);
    EXPECT_EQ(m_DepthMaps->getModelViewMatrix(), transformation.getModelViewMatrix(true));
    EXPECT_EQ(m_DepthMaps->getProjectionMatrix(), transformation.getProjectionMatrix(true));
}

TEST_F(CRRenderGL, CRLinesOfA2DViewFollowCropAndShowLine)
{
    felnRender2D render;
    CRRenderer2D pass(CRRenderer2D::AXIAL);
    render.addSubRenderer(&pass);
    render.initialize();
    render.resize(S, S);
    CRLayerSlots layers;
    // A closed box of four slanted walls around the centre crosses axial slice 16.
    layers[1] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f,
                 0.5f,  -0.5f, -0.5f, 0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f,
                 0.5f,  0.5f,  -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f,
                 -0.5f, 0.5f,  -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.5f};
    CREventHandler2D observer(CREventHandler2D::AXIAL);
    observer.setCRRenderer2D(&pass);
    observer.setModelCR(&m_Model);
    observer.setModelCRUIState(&m_State);
    crdrawing::LineGeometry geometry;
    for (float& d : geometry.dimensions)
        d = N;
    pass.setLineGeometry(geometry);
    pass.setSlice(16);
    pass.setVmeshes(layers.data());
    pass.setSlideCrop(1);
    render.render();
    EXPECT_EQ(pass.getDrawnCount(), 0) << "no crop computed";
    pass.setStatusCrop(true);
    render.render();
    EXPECT_EQ(pass.getDrawnCount(), 8);
    std::vector<std::uint8_t> frame = GLTestContext::instance().readBackBuffer();
    int green = 0;
    for (std::size_t i = 0; i < frame.size(); i += 4)
        green += frame[i + 1] == 255 && frame[i] == 0;
    EXPECT_GT(green, 20);
    testing::internal::CaptureStdout();
    m_State.notify(m_State.set2DLineRendererActivated(false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("DRAW_LINE"), std::string::npos);
    render.render();
    EXPECT_EQ(pass.getDrawnCount(), 0) << "Show Line off";
}

TEST_F(CRRenderGL, StrokeKeepsAtMostItsNineThousandPoints)
{
    CRLineRenderer stroke;
    stroke.initialize();
    EXPECT_FALSE(stroke.isInitialized()) << "inactive: nothing made";
    std::vector<CRLineRenderer::PointData> points(9500);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {float(i % S), float(i % 50), 0.0f};
    stroke.activateRendering(true);
    ASSERT_TRUE(stroke.isInitialized());
    glViewport(0, 0, S, S);
    stroke.setPoints(points.data(), static_cast<unsigned short>(points.size()));
    EXPECT_EQ(stroke.getPointCount(), CRLineRenderer::MAX_POINTS);
    stroke.render();
    stroke.setPoints(nullptr, 0);
    EXPECT_EQ(stroke.getPointCount(), 0);
    stroke.viewportChanged(100, 0, 600, 600);
    EXPECT_EQ(stroke.getViewport(), glm::ivec4(100, 0, 600, 600));
}
