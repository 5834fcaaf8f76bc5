// The event handlers that carry model changes into the GL resource and the
// passes, including events that arrive before the 3D view is initialised.
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace
{
constexpr std::uint16_t VOLUME_EDGE = 16;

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
        const std::uint16_t dims[3] = {VOLUME_EDGE, VOLUME_EDGE, VOLUME_EDGE};
        const double spacing[3] = {1, 1, 1};
        m_Voxels = halfVolume(VOLUME_EDGE, 4095);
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
    EXPECT_EQ(m_Resource->getGrayscaleImageUshort()->getData()[VOLUME_EDGE - 1], 65535) << "the mapped volume";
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

    const std::size_t voxels = std::size_t(VOLUME_EDGE) * VOLUME_EDGE * VOLUME_EDGE;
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
    const std::uint16_t dims[3] = {VOLUME_EDGE, VOLUME_EDGE, VOLUME_EDGE};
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
    const std::uint16_t dims[3] = {VOLUME_EDGE, VOLUME_EDGE, VOLUME_EDGE};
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
    EXPECT_NEAR(bounds[1], 0.0f, 1e-6f) << "x maximum of the crop box: the far face of slice 8 of 16";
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

namespace
{
/// The 3D frame of an anisotropic volume, 12 x 16 x 5 voxels of 1.5 x 1.0 x
/// 2.0 mm, seen from +z through an orthographic view (x to the right, y up),
/// whose voxels form a checker of 2 x 2-voxel blocks in x and y (bright and
/// dark, constant along z), sampled nearest or linearly. The crop box comes from clipping
/// slices through the 3D rendering model and its handler, as the clipping
/// feature sends it. The frame is read from the main caster's own frame
/// buffer (larger than the test window): colour, and the depth that is 1
/// where no ray met the box.
struct CheckerFrame
{
    static constexpr std::uint16_t X = 12, Y = 16, Z = 5;
    static constexpr int SIDE = 500;
    static constexpr double SPACING[3] = {1.5, 1.0, 2.0};

    std::vector<float> red, depth;

    static bool bright(int i, int j) { return (i / 2 + j / 2) % 2 == 0; }

    CheckerFrame(std::uint16_t left, std::uint16_t right, std::uint16_t bottom, std::uint16_t top,
                 bool nearest = true)
    {
        GLTestContext::instance();
        const std::uint16_t dims[3] = {X, Y, Z};
        std::vector<std::uint16_t> voxels(std::size_t(X) * Y * Z);
        for (int k = 0; k < Z; ++k)
            for (int j = 0; j < Y; ++j)
                for (int i = 0; i < X; ++i)
                    voxels[(std::size_t(k) * Y + j) * X + i] = bright(i, j) ? 4095 : 1024;
        ModelVolume volume(dims, SPACING);
        volume.setGrayscaleVolumeData(voxels.data(), 16, 4095);
        volume.setThresholdInterval(0, 4095);
        volume.estimateDefaultRanges(0, 4095, {}, {});
        volume.createDefaultTransferFunctionBuffer(4096, 4095);
        auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
        resource->setVolumeDimension(dims);
        resource->setGrayscaleVolumeData(volume.getMappedGrayscaleVolume());
        resource->setTransferFunctionData(volume.getTransferFunction());
        // Nearest samples: each pixel shows the voxel its ray meets, so the
        // checker's edges are the voxels' faces.
        if (nearest)
            resource->setSampleInterpolation(OpenGLVolumeRenderingResource::NEAREST);
        float scale[4];
        volume.getScaleFactors(scale);
        RaycastingVolumeRenderer3D caster(dims, scale, resource);
        caster.initialize();
        caster.resize(SIDE, SIDE);

        Model3DRendering rendering(scale, dims);
        Views views;
        EventHandler3DRendering handler;
        handler.setRaycastingVolumeRenderer3D(&caster);
        handler.setRenderingSurfaceSet(&views.set);
        handler.setModel3DRendering(&rendering);
        rendering.setProjectionMatrix(glm::ortho(-1.25f, 1.25f, -1.25f, 1.25f, -10.0f, 10.0f));
        rendering.notify(rendering.setModelViewMatrix(glm::mat4(1.0f)), nullptr);
        rendering.notify(rendering.setProxyGeometryDimFromClippingValue(left, right, bottom, top, 1, Z), nullptr);
        caster.render();

        felnFrameBufferObject& target = caster.getRaycastingShader()->getRayTracedFBO();
        const std::unique_ptr<float[]> colour = target.getDataFromTextureAttach(0);
        red.resize(std::size_t(SIDE) * SIDE);
        for (std::size_t p = 0; p < red.size(); ++p)
            red[p] = colour[4 * p];
        depth.resize(red.size());
        glBindTexture(GL_TEXTURE_2D, target.getDepthTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    /// Pixels of row (or column) `line` inside the box: first and one past the last.
    std::pair<int, int> boxAlong(bool rows, int line) const
    {
        int first = -1, last = -1;
        for (int k = 0; k < SIDE; ++k)
        {
            const std::size_t p = rows ? std::size_t(line) * SIDE + k : std::size_t(k) * SIDE + line;
            if (depth[p] < 1.0f)
            {
                first = first < 0 ? k : first;
                last = k + 1;
            }
        }
        return {first, last};
    }

    /// Where the checker changes between bright and dark along the line
    /// (sub-pixel, at the mean of the two levels), inside the box.
    std::vector<double> edgesAlong(bool rows, int line) const
    {
        const auto [first, last] = boxAlong(rows, line);
        std::vector<double> edges;
        auto at = [&](int k) { return red[rows ? std::size_t(line) * SIDE + k : std::size_t(k) * SIDE + line]; };
        const float middle = 0.5f * (brightLevel() + darkLevel());
        for (int k = first + 1; k < last; ++k)
            if ((at(k - 1) - middle) * (at(k) - middle) < 0.0f)
                edges.push_back(k - 1 + 0.5 + (middle - at(k - 1)) / (at(k) - at(k - 1)));
        return edges;
    }

    float brightLevel() const { return *std::max_element(red.begin(), red.end()); }
    float darkLevel() const
    {
        float lowest = 1.0f;
        for (std::size_t p = 0; p < red.size(); ++p)
            if (depth[p] < 1.0f)
                lowest = std::min(lowest, red[p]);
        return lowest;
    }
};

/// Millimetres per pixel along a line: the interior checker edges lie two
/// voxels apart.
double mmPerPixel(const std::vector<double>& edges, double spacing)
{
    return 2.0 * spacing * double(edges.size() - 1) / (edges.back() - edges.front());
}
} // namespace

// The ray-cast box of the whole volume reaches the outer faces of the first
// and last voxels, as the 2D views show it: measured in the frame against the
// volume's own checker, in millimetres.
TEST(EventHandler3DRenderingGL, TheBoxOfAllSlicesEndsAtTheOuterFacesOfTheBorderVoxels)
{
    const CheckerFrame frame(1, CheckerFrame::X, 1, CheckerFrame::Y);
    ASSERT_GT(frame.brightLevel() - frame.darkLevel(), 0.3f);
    const int middle = CheckerFrame::SIDE / 2 + 11; // a row and a column inside checker blocks
    const auto row = frame.boxAlong(true, middle), column = frame.boxAlong(false, middle);
    const std::vector<double> across = frame.edgesAlong(true, middle), up = frame.edgesAlong(false, middle);
    // Blocks of two voxels: 5 interior edges across 12 voxels, 7 up 16.
    ASSERT_EQ(across.size(), 5u);
    ASSERT_EQ(up.size(), 7u);
    const double mmX = mmPerPixel(across, 1.5), mmY = mmPerPixel(up, 1.0);
    EXPECT_NEAR(mmX, mmY, 0.01 * mmX) << "the view keeps the volume's proportions";
    EXPECT_NEAR((row.second - row.first) * mmX, 12 * 1.5, 0.2) << "box width in mm";
    EXPECT_NEAR((column.second - column.first) * mmY, 16 * 1.0, 0.2) << "box height in mm";
    // The border blocks are as wide as the others: the faces lie one block
    // (3 mm across, 2 mm up) beyond the first and last checker edges.
    EXPECT_NEAR((across.front() - row.first) * mmX, 3.0, 0.2);
    EXPECT_NEAR((row.second - across.back()) * mmX, 3.0, 0.2);
    EXPECT_NEAR((up.front() - column.first) * mmY, 2.0, 0.2);
    EXPECT_NEAR((column.second - up.back()) * mmY, 2.0, 0.2);
}

// Clipped to slices 3 .. 10 across and 5 .. 12 up, the box keeps those voxels
// whole: its faces are the outer faces of the first and last kept voxels.
TEST(EventHandler3DRenderingGL, AClippedBoxEndsAtTheOuterFacesOfItsFirstAndLastSlices)
{
    const CheckerFrame whole(1, CheckerFrame::X, 1, CheckerFrame::Y);
    const CheckerFrame clipped(3, 10, 5, 12);
    const int middle = CheckerFrame::SIDE / 2 + 11;
    const std::vector<double> across = whole.edgesAlong(true, middle), up = whole.edgesAlong(false, middle);
    ASSERT_EQ(across.size(), 5u);
    ASSERT_EQ(up.size(), 7u);
    const double mmX = mmPerPixel(across, 1.5), mmY = mmPerPixel(up, 1.0);
    const auto row = clipped.boxAlong(true, middle), column = clipped.boxAlong(false, middle);
    // Voxels 3 .. 10 (1-based) span the faces 2 and 10 voxels from the
    // volume's edge, the first and last interior edges of the whole checker
    // but one: 3 mm and 15 mm across; voxels 5 .. 12 up span 4 mm .. 12 mm.
    EXPECT_NEAR((row.first - across.front()) * mmX, 0.0, 0.2);
    EXPECT_NEAR((row.second - across.back()) * mmX, 0.0, 0.2);
    EXPECT_NEAR((column.first - up[1]) * mmY, 0.0, 0.2);
    EXPECT_NEAR((column.second - up[5]) * mmY, 0.0, 0.2);
    EXPECT_NEAR((row.second - row.first) * mmX, 8 * 1.5, 0.2);
    EXPECT_NEAR((column.second - column.first) * mmY, 8 * 1.0, 0.2);

    // Sampled linearly, the voxels next to a cut face keep their own value up
    // to the face (as the 2D views show them): the cut-away voxels beyond it
    // do not blend in. Across the first kept voxel's outer half, from the
    // left face to its centre, the colour is the centre's.
    const CheckerFrame linear(3, 10, 5, 12, false);
    const auto cut = linear.boxAlong(true, middle);
    ASSERT_EQ(cut, row);
    const int centre = cut.first + int(0.75 / mmX); // half of the 1.5 mm voxel
    const float kept = linear.red[std::size_t(middle) * CheckerFrame::SIDE + centre];
    for (int x = cut.first; x < centre; ++x)
        EXPECT_NEAR(linear.red[std::size_t(middle) * CheckerFrame::SIDE + x], kept, 0.01f) << "pixel " << x;
}
