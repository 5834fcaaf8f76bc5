// The event handlers that carry model changes into the GL resource and the
// passes, including events that arrive before the 3D view is initialised.
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <utility>

namespace
{
constexpr std::uint16_t N = 16;

/// Counts repaint requests and context switches of one view.
class SpySurface : public RenderingSurface
{
public:
    SpySurface() : RenderingSurface(nullptr, nullptr) {}
    void enableDebug(bool, std::string) override {}
    void setRenderingContext() override
    {
        ++contexts;
        GLTestContext::instance().makeCurrent();
    }
    void updateRendering() override { ++repaints; }
    void createFocusBorder() override {}
    void removeFocusBorder() override {}
    void saveImage(bool) override {}
    void setAutoUpdateEnabled(bool) override {}
    void setCursorEnum(int) override {}
    void initializeGlew() override {}
    int repaints = 0;
    int contexts = 0;
};

struct Views
{
    Views()
    {
        set.setRenderingSurface3D(&view3D);
        set.setRenderingSurfaceAxial(&axial);
        set.setRenderingSurfaceCoronal(&coronal);
        set.setRenderingSurfaceSagittal(&sagittal);
    }
    std::vector<int> repaints() const { return {view3D.repaints, axial.repaints, coronal.repaints, sagittal.repaints}; }
    SpySurface view3D, axial, coronal, sagittal;
    RenderingSurfaceSet set;
};

class EventHandlerVolumeGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GLTestContext::instance();
        const std::uint16_t dims[3] = {N, N, N};
        const double spacing[3] = {1, 1, 1};
        m_Voxels = halfVolume(N, 4095);
        m_Model = std::make_unique<ModelVolume>(dims, spacing);
        m_Model->setGrayscaleVolumeData(m_Voxels.data(), 16, 4095);
        m_Model->setThresholdInterval(0, 4095);
        m_Model->setThreshold(2048);
        m_Model->setThresholdState(true);
        m_Resource = std::make_shared<OpenGLVolumeRenderingResource>();
        m_Resource->setVolumeDimension(dims);
        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(dims, scale, m_Resource);
        m_Handler.setModelVolume(m_Model.get());
        m_Handler.setRenderingSurfaceSet(&m_Views.set);
        m_Handler.setOpenGLVolumeRenderingResource(m_Resource);
        m_Handler.setRaycastingVolumeRenderer3D(m_Volume.get());
    }

    void TearDown() override { GLTestContext::instance().makeCurrent(); }

    std::vector<std::uint16_t> m_Voxels;
    std::unique_ptr<ModelVolume> m_Model;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    Views m_Views;
    EventHandlerVolume m_Handler;
};
} // namespace

TEST_F(EventHandlerVolumeGL, DataBeforeTheViewIsReadyIsUploadedAndTheThresholdFollowsLater)
{
    EXPECT_NO_THROW(m_Model->notify(ModelVolumeEvent::USHORT_DATA, nullptr));
    ASSERT_TRUE(m_Resource->getGrayscaleImageUshort());
    EXPECT_EQ(m_Resource->getGrayscaleImageUshort()->getData()[N - 1], 65535) << "the mapped volume";
    EXPECT_TRUE(m_Model->isVolumeLoadedAsTexture());
    EXPECT_TRUE(m_Handler.hasPendingThreshold());
    EXPECT_EQ(m_Views.repaints(), (std::vector<int>{1, 1, 1, 1}));

    m_Volume->initialize();
    EXPECT_FALSE(m_Handler.hasPendingThreshold());
    EXPECT_TRUE(m_Volume->getRaycastingShader()->getStateThreshold());
    EXPECT_NEAR(m_Volume->getRaycastingShader()->getNoiseThreshold(), 2048.0f / 4095.0f, 1e-4f);
}

TEST_F(EventHandlerVolumeGL, DataAlreadyLoadedIsNeitherUploadedNorRepainted)
{
    m_Model->setIsVolumeLoadedAsTexture(true);
    m_Model->notify(ModelVolumeEvent::USHORT_DATA, nullptr);
    EXPECT_FALSE(m_Resource->getGrayscaleImageUshort());
    EXPECT_EQ(m_Views.repaints(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(EventHandlerVolumeGL, EqualisationRebuildsTheVolumeAndPushesTheThresholdAgain)
{
    m_Volume->initialize();
    m_Model->notify(ModelVolumeEvent::USHORT_DATA, nullptr);
    const auto first = m_Resource->getGrayscaleImageUshort();
    m_Model->notify(m_Model->setGrayscaleVolumeData(m_Voxels.data(), 16, 4095), nullptr);
    EXPECT_NE(m_Resource->getGrayscaleImageUshort(), first);
    const float expected =
        static_cast<float>(m_Model->getIntensityMap()->getValueAsUshort(2048) / 65535.0);
    EXPECT_FLOAT_EQ(m_Volume->getRaycastingShader()->getNoiseThreshold(), expected);
    EXPECT_NE(expected, 2048.0f / 4095.0f) << "the equalised map moves the threshold";
}

TEST_F(EventHandlerVolumeGL, ThresholdRepaintsTheThreeDViewOnly)
{
    m_Volume->initialize();
    m_Model->notify(m_Model->setThreshold(100), nullptr);
    EXPECT_EQ(m_Views.repaints(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_NEAR(m_Volume->getRaycastingShader()->getNoiseThreshold(), 100.0f / 4095.0f, 1e-4f);
    EXPECT_GE(m_Views.view3D.contexts, 1);
}

TEST_F(EventHandlerVolumeGL, InterpolationAndTablesReachTheResource)
{
    m_Model->notify(m_Model->setSampleInterpolation(ModelVolume::NEAREST), nullptr);
    EXPECT_EQ(m_Resource->getSampleInterpolation(), OpenGLVolumeRenderingResource::NEAREST);
    EXPECT_EQ(m_Views.repaints(), (std::vector<int>{1, 1, 1, 1}));

    auto table = std::make_shared<felnTFBuffer>(std::unique_ptr<unsigned char[]>(new unsigned char[8]()), 2,
                                                felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    m_Model->notify(m_Model->setTransferFunction(table), nullptr);
    EXPECT_EQ(m_Resource->getTransferFunctionData(), table) << "the resource holds it from now on";
    EXPECT_FALSE(m_Resource->isTransferFunctionLoaded());
}

// The model and the resource share a table or an RGB array: it goes with the
// last of the two that lets go of it, whichever that is.
TEST_F(EventHandlerVolumeGL, TablesAndColourMapsGoWithTheirLastHolder)
{
    const auto table = [] {
        return std::make_shared<felnTFBuffer>(std::unique_ptr<unsigned char[]>(new unsigned char[8]()), 2,
                                              felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    };
    std::weak_ptr<const felnTFBuffer> first;
    {
        auto held = table();
        first = held;
        m_Model->notify(m_Model->setTransferFunction(std::move(held)), nullptr);
    }
    // Stored without its event: the resource still holds the first table.
    m_Model->setTransferFunction(table());
    EXPECT_FALSE(first.expired());
    EXPECT_EQ(m_Resource->getTransferFunctionData(), first.lock());
    m_Model->notify(ModelVolumeEvent::TRANSFER_FUNCTION, nullptr);
    EXPECT_TRUE(first.expired()) << "neither holds the first table any more";
    EXPECT_EQ(m_Resource->getTransferFunctionData(), m_Model->getTransferFunction());

    const std::size_t voxels = std::size_t(N) * N * N;
    std::weak_ptr<const float[]> colours;
    {
        std::shared_ptr<const float[]> rgb(new float[3 * voxels]());
        colours = rgb;
        m_Model->notify(m_Model->setRGBVolumeData(std::move(rgb)), nullptr);
    }
    EXPECT_EQ(m_Resource->getRGBVolumeData(), colours.lock());
    // The model shows grey data again and lets go; the resource keeps the
    // array until an array replaces it.
    m_Model->notify(m_Model->setGrayscaleVolumeData(m_Voxels.data(), 16, 4095), nullptr);
    EXPECT_FALSE(m_Model->getRGBVolumeData());
    EXPECT_FALSE(colours.expired());
    m_Model->notify(m_Model->setRGBVolumeData(std::unique_ptr<float[]>(new float[3 * voxels]())), nullptr);
    EXPECT_TRUE(colours.expired());
    EXPECT_EQ(m_Resource->getRGBVolumeData(), m_Model->getRGBVolumeData());
}

TEST_F(EventHandlerVolumeGL, AReplacedModelReachesTheHandlerNoMore)
{
    const std::uint16_t dims[3] = {N, N, N};
    const double spacing[3] = {1, 1, 1};
    ModelVolume second(dims, spacing);
    m_Handler.setModelVolume(&second);
    m_Model->notify(m_Model->setThreshold(5), nullptr);
    m_Model->notify(m_Model->setSampleInterpolation(ModelVolume::NEAREST), nullptr);
    EXPECT_EQ(m_Views.repaints(), (std::vector<int>{0, 0, 0, 0}));
    m_Handler.setModelVolume(nullptr);
}

TEST(EventHandler3DRenderingGL, EventsBeforeTheViewIsReadyAreAppliedWhenItIs)
{
    GLTestContext::instance();
    const std::uint16_t dims[3] = {N, N, N};
    const float scale[4] = {1, 1, 1, 1};
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    RaycastingVolumeRenderer3D volume(dims, scale, resource);
    Model3DRendering model(scale, dims);
    StateManager states;
    model.setStateManager(&states);
    Model3DRendering other(scale, dims); // declared before the handler, which outlives neither model
    Views views;
    EventHandler3DRendering handler;
    handler.setRaycastingVolumeRenderer3D(&volume);
    handler.setRenderingSurfaceSet(&views.set);
    handler.setModel3DRendering(&model);

    const glm::mat4 projection = glm::ortho(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f);
    const glm::mat4 modelView = glm::mat4(0.5f);
    model.notify(model.setProxyGeometryDimFromClippingValue(1, 8, 1, 16, 1, 16), nullptr);
    model.setProjectionMatrix(projection);
    model.notify(model.setModelViewMatrix(modelView), nullptr);
    model.notify(model.setHighlightedPlaneAxial(1), nullptr);
    model.notify(model.setProxyGeometryDimFromClippingValue(1, 8, 1, 16, 1, 16), nullptr);
    EXPECT_EQ(handler.getPendingEvents(),
              (std::vector<Model3DRenderingEvent>{Model3DRenderingEvent::PROXY_GEOMETRY,
                                                  Model3DRenderingEvent::MATRICES,
                                                  Model3DRenderingEvent::HIGHLIGHTED_SLICES}));
    EXPECT_EQ(views.view3D.repaints, 0);

    volume.initialize();
    EXPECT_TRUE(handler.getPendingEvents().empty());
    float bounds[6];
    volume.getPreRenderShader()->getClippingValues(bounds);
    EXPECT_NEAR(bounds[1], (8.0f / 16 - 1.0f / 32) * 2 - 1, 1e-6f) << "x maximum of the crop box";
    EXPECT_EQ(volume.getRaycastingShader()->getMVP(), projection * modelView);
    EXPECT_FLOAT_EQ(volume.getHighlightedPlanes()[2], 1.0f / 32);
    EXPECT_EQ(views.view3D.repaints, 3);

    // Once the view exists events apply at once; the feature switch arrives as event 4.
    model.setHighlightedPlanesActivated(true);
    EXPECT_EQ(views.view3D.repaints, 4);
    EXPECT_TRUE(handler.getPendingEvents().empty());

    // After a change of model, the old one's events (4 included) reach it no more.
    handler.setModel3DRendering(&other);
    model.setHighlightedPlanesActivated(false);
    model.notify(Model3DRenderingEvent::MATRICES, nullptr);
    EXPECT_EQ(views.view3D.repaints, 4);
}

TEST(EventHandler2DRenderingGL, MatricesAndPlanesGoToTheirOwnViewOnly)
{
    GLTestContext::instance();
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    SliceRenderer axial(resource), coronal(resource), sagittal(resource);
    axial.initialize();
    coronal.initialize();
    sagittal.initialize();
    const float scale[4] = {1, 1, 1, 1};
    Model2DRendering model(scale);
    Model2DRendering other(scale);
    Views views;
    EventHandler2DRendering handler;
    handler.setAxialSliceRenderer(&axial);
    handler.setCoronalSliceRenderer(&coronal);
    handler.setSagittalSliceRenderer(&sagittal);
    handler.setRenderingSurfaceSet(&views.set);
    handler.setModel2DRendering(&model);

    const glm::mat4 projection(2.0f);
    const glm::mat4 modelView = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.0f));
    model.getCoronalData().setProjectionMatrix(projection);
    model.notify(model.getCoronalData().setModelViewMatrix(modelView), nullptr);
    EXPECT_EQ(coronal.getMVPMatrix(), projection * modelView);
    EXPECT_EQ(axial.getMVPMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(views.repaints(), (std::vector<int>{0, 0, 1, 0}));

    const glm::vec3 t(0.25f);
    model.notify(model.getSagittalData().setPlaneTexCoord(t, t, t, t), nullptr);
    EXPECT_EQ(views.repaints(), (std::vector<int>{0, 0, 1, 1}));
    model.notify(Model2DRenderingEvent::PLANE_POSITIONS, nullptr);
    EXPECT_EQ(views.repaints(), (std::vector<int>{0, 1, 2, 2}));

    handler.setModel2DRendering(&other);
    model.notify(Model2DRenderingEvent::AXIAL_MATRICES, nullptr);
    EXPECT_EQ(views.repaints(), (std::vector<int>{0, 1, 2, 2}));
}
