// The cursor sub-module in the application's own window, on a NIfTI file
// opened through the file manager: right clicks sent to the views as the
// window system sends them place the cursor (read back from the slice
// model and from the frames), a right click on the volume in the 3D view
// puts it on the volume's surface, and the panel's shapes reach every view.
// FELN_SCREENSHOT names a PNG prefix that receives the four views.
#include "tests/acquisitions/LoaderTestSupport.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/dicom/PydicomWriter.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor2D.h"
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor3D.h"
#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/QToolCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

constexpr int N = 32;
constexpr int TOP = 20; // the block fills z < TOP

// 32^3 voxels of 1 mm, LPS-aligned: a block 4 <= x, y < 28, z < 20 whose
// intensity grows with x (100 + 25 x), zero elsewhere. Seen from above in
// the 3D view the block's top face is 12 voxels below the box's top.
std::string writeBlockVolume()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
    feln_test::setLPSAligned(fields);
    std::vector<std::int16_t> voxels(N * N * N, 0);
    for (int z = 0; z < TOP; ++z)
        for (int y = 4; y < 28; ++y)
            for (int x = 4; x < 28; ++x)
                voxels[(z * N + y) * N + x] = static_cast<std::int16_t>(100 + 25 * x);
    const std::string path = QDir::tempPath().toStdString() + "/feln_cursor_block_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

bool isGreenish(QRgb c)
{
    return qGreen(c) > qRed(c) + 25 && qGreen(c) > qBlue(c) + 25;
}

class CursorWindowGL : public feln_test::MainWindowGlTest
{
protected:
    void SetUp() override
    {
        feln_test::MainWindowGlTest::SetUp();
        file = writeBlockVolume();
        fileManager->getController()->loadNiftiFile(file);
        module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
        ASSERT_TRUE(module);
        ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
        feln_test::waitForTwoDViews(*module, 150, 10000);
        cursorModule = dynamic_cast<VisSubModuleCursorBase*>(module->getVisSubModule("VisSubModuleCursor"));
        ASSERT_NE(cursorModule, nullptr);
        cursor = cursorModule->getModelCursor();
        ASSERT_NE(cursor, nullptr);
        auto* hub =
            dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
        ASSERT_NE(hub, nullptr);
        rayCaster = hub->getRaycastingVolumeRenderer3D();
        slice = cursor->getModel2DSlice();
        ASSERT_NE(slice, nullptr);
        // Draw every view once, so the ray caster's depth exists.
        for (int view = 0; view < 4; ++view)
            feln_test::frameOf(*module, view);
    }

    void TearDown() override
    {
        if (const char* shot = std::getenv("FELN_SCREENSHOT"))
            feln_test::saveViews(*module, std::string(shot) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                      ".png");
        module.reset();
        feln_test::MainWindowGlTest::TearDown();
        QFile::remove(QString::fromStdString(file));
    }

    RenderingSurface* surface(int view) const
    {
        return module->getRenderingSurface(static_cast<VisualizationModule::View>(view));
    }

    /// Clicks the view at the point nearest to (u, v) of its square viewport
    /// that a widget position reaches; returns the point reached.
    glm::vec2 clickAt(int view, float u, float v, Qt::MouseButton button = Qt::RightButton)
    {
        QWidget* widget = feln_test::viewWidget(*module, view);
        const feln_test::ViewSquare s(surface(view));
        const qreal ratio = widget->devicePixelRatioF();
        const double px = s.x + (u + 1.0) / 2.0 * s.side;
        const double py = s.height - (s.y + (v + 1.0) / 2.0 * s.side);
        const QPoint logical(static_cast<int>(std::lround(px / ratio)), static_cast<int>(std::lround(py / ratio)));
        feln_test::clickInView(widget, logical, button);
        // The view turns the widget position into device pixels.
        const double dx = static_cast<int>(static_cast<float>(logical.x()) * static_cast<float>(ratio));
        const double dy = static_cast<int>(static_cast<float>(logical.y()) * static_cast<float>(ratio));
        return glm::vec2(static_cast<float>(2.0 * (dx - s.x) / s.side - 1.0),
                         static_cast<float>(2.0 * ((s.height - dy) - s.y) / s.side - 1.0));
    }

    std::string file;
    std::shared_ptr<AcquisitionModule> module;
    VisSubModuleCursorBase* cursorModule = nullptr;
    ModelCursor* cursor = nullptr;
    Model2DSlice* slice = nullptr;
    BaseRaycastingVolumeRenderer3D* rayCaster = nullptr;
};
} // namespace

TEST_F(CursorWindowGL, ARightClickInTheAxialViewMovesTheCursorAndTheOtherSlices)
{
    const QImage sagittalBefore = feln_test::frameOf(*module, VisualizationModule::VIEW_SAGITTAL);
    const feln_test::ViewSquare sagittalSquare(surface(VisualizationModule::VIEW_SAGITTAL));
    const QPoint sagittalMiddle = sagittalSquare.framePixel(0.0f, -0.2f);
    const int greyBefore = qGray(sagittalBefore.pixel(sagittalMiddle));

    const glm::vec2 at = clickAt(VisualizationModule::VIEW_AXIAL, 0.55f, 0.3f);
    // Radiological axial view: drawing (u, v) is (x, -y) of the view coordinates.
    const glm::vec3 p = cursor->getCursorPosition3D();
    const float pixel = 2.0f / feln_test::ViewSquare(surface(VisualizationModule::VIEW_AXIAL)).side;
    EXPECT_NEAR(p.x, at.x, pixel);
    EXPECT_NEAR(p.y, -at.y, pixel);
    EXPECT_FLOAT_EQ(p.z, 0.0f); // the axial slice 16 it was placed on
    EXPECT_EQ(slice->getSagittalSlice(Model2DSlice::VIEW_ORDER), cursor->sagittalIndex(p.x));
    EXPECT_EQ(slice->getCoronalSlice(Model2DSlice::VIEW_ORDER), cursor->coronalIndex(p.y));
    EXPECT_NEAR(slice->getSagittalSlice(Model2DSlice::VIEW_ORDER), 24.8, 1.0);
    EXPECT_NEAR(slice->getCoronalSlice(Model2DSlice::VIEW_ORDER), 20.8, 1.0);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), 16);

    // The axial view draws the cross round the click: four red arms and an
    // empty centre.
    const QImage axial = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    const feln_test::ViewSquare a(surface(VisualizationModule::VIEW_AXIAL));
    const float arm = 0.09f;
    for (const glm::vec2& d : {glm::vec2(arm, 0), glm::vec2(-arm, 0), glm::vec2(0, arm), glm::vec2(0, -arm)})
        EXPECT_GT(feln_test::countPixelsAround(axial, a.framePixel(at.x + d.x, at.y + d.y), 2, feln_test::isCursorRed), 0)
            << "arm " << d.x << "," << d.y;
    EXPECT_EQ(feln_test::countPixelsAround(axial, a.framePixel(at.x, at.y), 1, feln_test::isCursorRed), 0) << "the centre of the cross";

    // The coronal view draws it at (x, z): the same u, the middle height.
    const QImage coronal = feln_test::frameOf(*module, VisualizationModule::VIEW_CORONAL);
    const feln_test::ViewSquare c(surface(VisualizationModule::VIEW_CORONAL));
    EXPECT_GT(feln_test::countPixelsAround(coronal, c.framePixel(at.x + arm, 0.0f), 2, feln_test::isCursorRed), 0);
    EXPECT_GT(feln_test::countPixelsAround(coronal, c.framePixel(at.x, arm), 2, feln_test::isCursorRed), 0);
    EXPECT_EQ(feln_test::countPixelsAround(coronal, c.framePixel(at.x, 0.0f), 1, feln_test::isCursorRed), 0);

    // The sagittal view now shows a slice further along x: brighter.
    const QImage sagittalAfter = feln_test::frameOf(*module, VisualizationModule::VIEW_SAGITTAL);
    EXPECT_GT(qGray(sagittalAfter.pixel(sagittalMiddle)), greyBefore + 20)
        << "slice " << slice->getSagittalSlice(Model2DSlice::VIEW_ORDER);

    // Curvilinear reformatting picks its temporal points where the cursor is.
    auto* cr = dynamic_cast<VisSubModuleCRBase*>(module->getVisSubModule("VisSubModuleCR"));
    ASSERT_NE(cr, nullptr);
    cr->getControllerCRTab()->pickCurrentCursorPositionAsRightPoint();
    std::uint16_t expected[3];
    unsigned short picked[3] = {0, 0, 0};
    float pickedAt[3] = {0, 0, 0};
    cursor->getCursorPosition3DAsSliceCoordinates(expected);
    cr->getModelCR()->getRightTemporalPointAsIndices(picked);
    cr->getModelCR()->getRightTemporalPoint(pickedAt);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(picked[i], expected[i]) << i;
        EXPECT_EQ(pickedAt[i], p[i]) << i;
    }

    // A left click moves nothing.
    const glm::vec3 placed = cursor->getCursorPosition3D();
    clickAt(VisualizationModule::VIEW_AXIAL, -0.5f, -0.5f, Qt::LeftButton);
    EXPECT_EQ(cursor->getCursorPosition3D(), placed);
}

TEST_F(CursorWindowGL, ARightClickOnTheVolumePutsTheCursorOnItsSurface)
{
    ASSERT_NE(rayCaster, nullptr);
    EXPECT_NE(rayCaster->getRaycastingBackShader(), nullptr) << "the 3D cursor needs the back depth";
    const feln_test::ViewSquare s(surface(VisualizationModule::VIEW_3D));
    const float half = 1.0f / 1.3f; // the view shows [-1.3, 1.3]^2
    const int reach = static_cast<int>(0.15f * half * s.side / 2); // beyond the cross's arms

    // At the start the cursor sits in the middle of the block, under the
    // visible surface: drawn inside the volume (green), only the tip of
    // the arm towards the viewer in front of it (red).
    QImage frame = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    const int greenInside = feln_test::countPixelsAround(frame, s.framePixel(0.0f, 0.0f), reach, isGreenish);
    const int redInside = feln_test::countPixelsAround(frame, s.framePixel(0.0f, 0.0f), reach, feln_test::isCursorRed);
    EXPECT_GT(greenInside, 50);
    EXPECT_LT(redInside * 3, greenInside);

    // On the block's top face at (x, y) = (0.3, -0.2).
    const glm::vec2 at = clickAt(VisualizationModule::VIEW_3D, 0.3f * half, -0.2f * half);
    const glm::vec3 p = cursor->getCursorPosition3D();
    const float pixel = 2.6f / s.side;
    EXPECT_NEAR(p.x, at.x / half, pixel);
    EXPECT_NEAR(p.y, at.y / half, pixel);
    // The depth is the ray caster's at that pixel (with this orthographic
    // view, z = 1 - 2 depth): the surface as drawn, where the block's top
    // turns opaque, a few voxels under its top face.
    surface(VisualizationModule::VIEW_3D)->setRenderingContext();
    float depth = 1.0f;
    const QPoint onFace = s.framePixel(at.x, at.y);
    rayCaster->getZDepthFrontFromRayCasting(onFace.x(), s.height - onFace.y(),
                                            glm::vec4(s.x, s.y, s.side, s.side), depth);
    EXPECT_NEAR(p.z, 1.0f - 2.0f * depth, 2.0f / N);
    const float topFace = 2.0f * TOP / N - 1.0f;
    EXPECT_LE(p.z, topFace + 1.0f / N);
    EXPECT_GE(p.z, topFace - 8.0f / N);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), cursor->axialIndex(p.z));
    EXPECT_EQ(slice->getSagittalSlice(Model2DSlice::VIEW_ORDER), cursor->sagittalIndex(p.x));
    EXPECT_EQ(slice->getCoronalSlice(Model2DSlice::VIEW_ORDER), cursor->coronalIndex(p.y));
    EXPECT_EQ(cursorModule->getCursorRenderer3D()->getCursorPosition3D(), p);

    // Now on the surface, it is drawn in front of the volume: red.
    frame = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    EXPECT_GT(feln_test::countPixelsAround(frame, s.framePixel(at.x, at.y), reach, feln_test::isCursorRed), redInside + 20);

    // Where the rays meet no volume the cursor stays: outside the box, and
    // inside it over the empty border of the block.
    const glm::vec3 placed = p;
    const std::uint16_t axial = slice->getAxialSlice(Model2DSlice::VIEW_ORDER);
    clickAt(VisualizationModule::VIEW_3D, 0.95f, 0.0f);
    EXPECT_EQ(cursor->getCursorPosition3D(), placed);
    clickAt(VisualizationModule::VIEW_3D, -0.9f * half, 0.0f);
    EXPECT_EQ(cursor->getCursorPosition3D(), placed);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), axial);
    EXPECT_EQ(module->getRenderingSurfaceSet()->getFocus(), RenderingSurfaceSet::FOCUS_3D);
}

// Every tab's 3D cursor draws with the one program the primitives share (a
// program linked per tab cost about a megabyte of the GL implementation's
// memory), and still shows on the volume in the tab opened last.
TEST_F(CursorWindowGL, TheTabsCursorsShareOneProgramAndTheNewTabsCursorShows)
{
    CursorRenderer3D* first = cursorModule->getCursorRenderer3D();
    ASSERT_NE(first, nullptr);
    const int tabs = window->getModuleManager()->getSize();
    ::testing::internal::CaptureStdout();
    fileManager->getController()->loadNiftiFile(file);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(window->getModuleManager()->getSize(), tabs + 1);
    auto second = std::dynamic_pointer_cast<AcquisitionModule>(
        window->getModuleManager()->getModule(static_cast<unsigned short>(tabs)));
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitFor([&] { return second->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    auto* secondCursor = dynamic_cast<VisSubModuleCursorBase*>(second->getVisSubModule("VisSubModuleCursor"));
    ASSERT_NE(secondCursor, nullptr);
    ASSERT_NE(secondCursor->getCursorRenderer3D(), nullptr);
    ASSERT_NE(first->programId(), 0u);
    EXPECT_EQ(secondCursor->getCursorRenderer3D()->programId(), first->programId());
    // As in the first tab: the cursor in the middle of the block, drawn
    // inside the volume (green).
    const feln_test::ViewSquare s(second->getRenderingSurface(VisualizationModule::VIEW_3D));
    const float half = 1.0f / 1.3f;
    const int reach = static_cast<int>(0.15f * half * s.side / 2);
    const QImage frame = feln_test::frameOf(*second, VisualizationModule::VIEW_3D);
    EXPECT_GT(feln_test::countPixelsAround(frame, s.framePixel(0.0f, 0.0f), reach, isGreenish), 50)
        << "the new tab's 3D view shows no cursor";
}

TEST_F(CursorWindowGL, TheLineShapeChosenInThePanelCrossesTheViews)
{
    auto* panel = dynamic_cast<QToolCursor*>(window->getTool("ToolCursor", "Exploration"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getController(), cursorModule->getController());
    auto* combo = panel->findChild<QComboBox*>("m_comboBoxSelectDraw");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 4);
    combo->setCurrentIndex(combo->findText("Line"));
    EXPECT_EQ(cursor->getDrawCursorType(), LINE);

    // In the axial view: a full horizontal and a full vertical red line
    // through the cursor (at the centre here).
    const QImage axial = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    const feln_test::ViewSquare a(surface(VisualizationModule::VIEW_AXIAL));
    int row = 0, column = 0;
    for (float t = -0.95f; t <= 0.95f; t += 0.05f)
    {
        row += feln_test::countPixelsAround(axial, a.framePixel(t, 0.0f), 1, feln_test::isCursorRed) > 0;
        column += feln_test::countPixelsAround(axial, a.framePixel(0.0f, t), 1, feln_test::isCursorRed) > 0;
    }
    EXPECT_GE(row, 37);
    EXPECT_GE(column, 37);
    // Away from the lines nothing is red.
    EXPECT_EQ(feln_test::countPixelsAround(axial, a.framePixel(0.5f, 0.5f), 4, feln_test::isCursorRed), 0);

    // The 3D view draws its three lines: some red outside the block and
    // some inside it, faded.
    const QImage view3D = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    const feln_test::ViewSquare s(surface(VisualizationModule::VIEW_3D));
    const float half = 1.0f / 1.3f;
    EXPECT_GT(feln_test::countPixelsAround(view3D, s.framePixel(0.9f * half, 0.0f), 3, feln_test::isCursorRed) +
                  feln_test::countPixelsAround(view3D, s.framePixel(0.9f * half, 0.0f), 3, isGreenish),
              0);

    combo->setCurrentIndex(combo->findText("Invisible"));
    const QImage hidden = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    EXPECT_EQ(feln_test::countPixelsAround(hidden, a.framePixel(0.5f, 0.0f), 2, feln_test::isCursorRed), 0);
}

// A diffusion series gets its cursor and oblique plane too, sized by its
// own voxels: 12 x 10 x 8 voxels of 2 x 2 x 3 mm (extents 24, 20, 24 mm).
TEST(CursorDiffusionWindowGL, ADiffusionTabHasItsCursorAndPlane)
{
    feln_test::glApplication();
    registerStartupPlugins();
    auto window = std::make_unique<QMainWindowFELN>();
    window->resize(1200, 900);
    window->show();
    QApplication::processEvents();
    auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(
        window->getModuleManager()->getModule(std::string("FileManagerModule")));
    ASSERT_TRUE(fileManager);

    feln_test::NiftiHeaderFields fields;
    fields.dim[0] = 4;
    fields.dim[1] = 12;
    fields.dim[2] = 10;
    fields.dim[3] = 8;
    fields.dim[4] = 2;
    fields.pixdim[1] = 2;
    fields.pixdim[2] = 2;
    fields.pixdim[3] = 3;
    feln_test::setLPSAligned(fields);
    std::vector<std::int16_t> voxels(12 * 10 * 8 * 2, 500);
    const std::string stem = QDir::tempPath().toStdString() + "/feln_cursor_diffusion_" +
                             std::to_string(QCoreApplication::applicationPid());
    feln_test::writeNifti(stem + ".nii", fields, voxels);
    feln_test::writeText(stem + ".bval", "0 1000\n");
    feln_test::writeText(stem + ".bvec", "0 1\n0 0\n0 0\n");
    fileManager->getController()->loadNiftiFile(stem + ".nii");
    auto module =
        std::dynamic_pointer_cast<VisualizationModule>(window->getModuleManager()->getModule("DiffusionAcquisitionModule"));
    ASSERT_TRUE(module);
    EXPECT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));

    auto* cursorModule = dynamic_cast<VisSubModuleCursorBase*>(module->getVisSubModule("VisSubModuleCursor"));
    ASSERT_NE(cursorModule, nullptr);
    ModelCursor* cursor = cursorModule->getModelCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_FLOAT_EQ(cursor->axialPosition(8), 1.0f);        // the slice axis spans the largest extent
    EXPECT_FLOAT_EQ(cursor->coronalPosition(0), 20.0f / 24); // y spans 20 of 24 mm
    EXPECT_EQ(cursor->sagittalIndex(0.0f), 6);
    EXPECT_NE(cursorModule->getMouseHandler2D(0), nullptr);
    EXPECT_NE(cursorModule->getCursorRenderer3D(), nullptr);
    EXPECT_NE(module->getVisSubModule("VisSubModuleMPR"), nullptr);
    EXPECT_TRUE(module->getStateManager()->isAdded("MULTIPLANAR"));
    EXPECT_TRUE(module->getStateManager()->isActivated("MOVABLE_CURSOR"));

    module.reset();
    window.reset();
    QApplication::processEvents();
    for (const char* suffix : {".nii", ".bval", ".bvec"})
        QFile::remove(QString::fromStdString(stem + suffix));
}

namespace
{
// A volume of 20 x 24 x 10 voxels of 2 x 1.5 x 3 mm holding a faint ramp and
// one bright voxel, the marker. A right click on the marker in one view must
// bring the other two views onto the slices that hold it, whichever order the
// views are drawn in, for NIfTI files of either handedness and a DICOM series.
constexpr int MX = 20, MY = 24, MZ = 10;
constexpr int MARKER_I = 6, MARKER_J = 15, MARKER_K = 4; // in the file's own voxel order
constexpr int MARKER_VALUE = 4000;

std::int16_t markerVolumeValue(int i, int j, int k)
{
    return static_cast<std::int16_t>(i == MARKER_I && j == MARKER_J && k == MARKER_K ? MARKER_VALUE
                                                                                      : 300 + 10 * i + 5 * k);
}

enum class MarkerFile
{
    NiftiRightHanded,
    NiftiLeftHanded,
    DicomSeries
};

std::string markerFolder()
{
    return QDir::tempPath().toStdString() + "/feln_cursor_marker_" +
           std::to_string(QCoreApplication::applicationPid());
}

/// Writes the marker volume; the path to open (a file or a folder).
std::string writeMarkerVolume(MarkerFile kind)
{
    const std::string folder = markerFolder();
    QDir().mkpath(QString::fromStdString(folder));
    if (kind == MarkerFile::DicomSeries)
    {
        // Axial files 3 mm apart, rows along y (1.5 mm), columns along x (2 mm),
        // written in reverse order of position.
        std::vector<feln_test::PydicomFile> files;
        for (int k = 0; k < MZ; ++k)
        {
            feln_test::PydicomFile file;
            file.path = folder + "/slice" + std::to_string(MZ - 1 - k) + ".dcm";
            file.elements.add(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.4")
                .add(0x00080060, "CS", "MR")
                .add(0x0020000D, "UI", "1.2.826.0.1.3680043.10.7")
                .add(0x0020000E, "UI", "1.2.826.0.1.3680043.10.7.1")
                .add(0x00200013, "IS", QString::number(MZ - k))
                .add(0x00200032, "DS", QJsonArray{"-20", "-18", QString::number(3 * k - 15)})
                .add(0x00200037, "DS", QJsonArray{"1", "0", "0", "0", "1", "0"})
                .add(0x00280030, "DS", QJsonArray{"1.5", "2"})
                .add(0x00180050, "DS", "3");
            file.pixels.rows = MY;
            file.pixels.columns = MX;
            for (int j = 0; j < MY; ++j)
                for (int i = 0; i < MX; ++i)
                    file.pixels.values.push_back(markerVolumeValue(i, j, k));
            files.push_back(std::move(file));
        }
        EXPECT_EQ(feln_test::writeWithPydicom(files), "");
        return folder;
    }
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = MX;
    fields.dim[2] = MY;
    fields.dim[3] = MZ;
    fields.pixdim[1] = 2.0f;
    fields.pixdim[2] = 1.5f;
    fields.pixdim[3] = 3.0f;
    // Right-handed: the file's x runs to the right (RAS), so the program
    // stores it reversed; left-handed: x runs to the left already.
    const float sx = kind == MarkerFile::NiftiRightHanded ? 2.0f : -2.0f;
    const float rows[3][4] = {{sx, 0, 0, -19}, {0, 1.5f, 0, -17}, {0, 0, 3.0f, -14}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            fields.srow[r][c] = rows[r][c];
    fields.sformCode = 1;
    std::vector<std::int16_t> voxels;
    for (int k = 0; k < MZ; ++k)
        for (int j = 0; j < MY; ++j)
            for (int i = 0; i < MX; ++i)
                voxels.push_back(markerVolumeValue(i, j, k));
    const std::string path = folder + "/marker.nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

/// Grey well above the ramp: the ramp's greys stay below 25, and the
/// marker's voxel, blended linearly with its neighbours, is brighter than
/// this over the middle part of its voxel only.
bool isMarkerBright(QRgb c)
{
    return qGreen(c) > 100 && std::abs(qRed(c) - qGreen(c)) < 8 && std::abs(qBlue(c) - qGreen(c)) < 8;
}

/// Bright with its eight neighbours: the captions' thin strokes are not.
bool isInsideWhite(const QImage& frame, int x, int y)
{
    return feln_test::countPixelsAround(frame, QPoint(x, y), 1, isMarkerBright) == 9;
}

/// The pixels of a frame inside the marker: how many, and their centre.
struct WhiteSpot
{
    int count = 0;
    QPoint centre;
};

/// Looked for in the square the view draws the volume in, away from the captions.
WhiteSpot whiteSpotOf(const QImage& frame)
{
    WhiteSpot spot;
    long long sx = 0, sy = 0;
    const int side = std::min(frame.width(), frame.height());
    const int left = (frame.width() - side) / 2, top = (frame.height() - side) / 2;
    for (int y = top; y < top + side; ++y)
        for (int x = left; x < left + side; ++x)
            if (isInsideWhite(frame, x, y))
            {
                ++spot.count;
                sx += x;
                sy += y;
            }
    if (spot.count > 0)
        spot.centre = QPoint(static_cast<int>(sx / spot.count), static_cast<int>(sy / spot.count));
    return spot;
}

class CursorMarkerGL : public feln_test::MainWindowGlTest, public ::testing::WithParamInterface<MarkerFile>
{
protected:
    void TearDown() override
    {
        if (const char* shot = std::getenv("FELN_SCREENSHOT"))
            if (module)
                feln_test::saveViews(*module, std::string(shot) + "_marker_" + std::to_string(static_cast<int>(GetParam())) +
                                                  ".png");
        module.reset();
        feln_test::MainWindowGlTest::TearDown();
        QDir(QString::fromStdString(markerFolder())).removeRecursively();
    }

    /// Right-clicks the view at a pixel of its frame.
    void rightClick(int view, QPoint framePixel)
    {
        QWidget* widget = feln_test::viewWidget(*module, view);
        const qreal ratio = widget->devicePixelRatioF();
        feln_test::clickInView(widget,
                               QPoint(static_cast<int>(std::lround(framePixel.x() / ratio)),
                                      static_cast<int>(std::lround(framePixel.y() / ratio))),
                               Qt::RightButton);
    }

    std::shared_ptr<AcquisitionModule> module;
};
} // namespace

TEST_P(CursorMarkerGL, ARightClickOnAOneVoxelMarkerShowsItInTheOtherTwoViews)
{
    const std::string path = writeMarkerVolume(GetParam());
    ::testing::internal::CaptureStdout();
    if (GetParam() == MarkerFile::DicomSeries)
        fileManager->getController()->loadDicomFolder(path);
    else
        fileManager->getController()->loadNiftiFile(path);
    ::testing::internal::GetCapturedStdout();
    module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    ASSERT_TRUE(feln_test::waitForTwoDViews(*module, 150, 10000));
    auto* cursorModule = dynamic_cast<VisSubModuleCursorBase*>(module->getVisSubModule("VisSubModuleCursor"));
    ASSERT_NE(cursorModule, nullptr);
    Model2DSlice* slices = cursorModule->getModelCursor()->getModel2DSlice();
    ASSERT_NE(slices, nullptr);

    // Where the loader put the marker: the brightest voxel of the volume.
    const felnAcquisition& acquisition = *module->getAcquisition();
    const int n[3] = {acquisition.getDimensions(0), acquisition.getDimensions(1), acquisition.getDimensions(2)};
    ASSERT_EQ(n[0] * n[1] * n[2], MX * MY * MZ);
    const auto* stored = reinterpret_cast<const std::uint16_t*>(acquisition.getImageBuffer());
    const std::size_t brightest = static_cast<std::size_t>(std::max_element(stored, stored + MX * MY * MZ) - stored);
    const int marker[3] = {static_cast<int>(brightest % n[0]), static_cast<int>(brightest / n[0] % n[1]),
                           static_cast<int>(brightest / n[0] / n[1])};
    // The loader keeps z; x and y stand where the file's orientation puts them.
    EXPECT_EQ(marker[2], MARKER_K);

    for (const bool radiological : {true, false})
    {
        SCOPED_TRACE(radiological ? "radiological" : "neurological");
        slices->notify(radiological ? slices->setRadiological() : slices->setNeurological(), nullptr);
        // The slices that hold the marker, as the views number them: z and x
        // counted along the axis, y against it, x against it in neurological order.
        const int axial = marker[2] + 1;
        const int coronal = n[1] - marker[1];
        const int sagittal = radiological ? marker[0] + 1 : n[0] - marker[0];

        // The axial view on the marker's slice, the other two elsewhere.
        slices->setAxialSlice(static_cast<std::uint16_t>(axial));
        slices->setCoronalSlice(static_cast<std::uint16_t>(coronal > n[1] / 2 ? 2 : n[1] - 1));
        slices->setSagittalSlice(static_cast<std::uint16_t>(sagittal > n[0] / 2 ? 2 : n[0] - 1));
        slices->notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
        QApplication::processEvents();
        const WhiteSpot inAxial = whiteSpotOf(feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL));
        ASSERT_GT(inAxial.count, 8) << "the marker is drawn in the axial view";
        EXPECT_EQ(whiteSpotOf(feln_test::frameOf(*module, VisualizationModule::VIEW_CORONAL)).count, 0);

        rightClick(VisualizationModule::VIEW_AXIAL, inAxial.centre);
        EXPECT_EQ(slices->getSagittalSlice(Model2DSlice::VIEW_ORDER), sagittal);
        EXPECT_EQ(slices->getCoronalSlice(Model2DSlice::VIEW_ORDER), coronal);
        EXPECT_EQ(slices->getAxialSlice(Model2DSlice::VIEW_ORDER), axial);
        const WhiteSpot inCoronal = whiteSpotOf(feln_test::frameOf(*module, VisualizationModule::VIEW_CORONAL));
        EXPECT_GT(inCoronal.count, 8) << "the coronal view shows the marker";
        EXPECT_GT(whiteSpotOf(feln_test::frameOf(*module, VisualizationModule::VIEW_SAGITTAL)).count, 8)
            << "the sagittal view shows the marker";

        // The axial view moved away; a click on the marker in the coronal view
        // brings it back.
        slices->notify(slices->setAxialSlice(static_cast<std::uint16_t>(axial > n[2] / 2 ? 1 : n[2])), nullptr);
        QApplication::processEvents();
        ASSERT_GT(inCoronal.count, 8);
        rightClick(VisualizationModule::VIEW_CORONAL, inCoronal.centre);
        EXPECT_EQ(slices->getAxialSlice(Model2DSlice::VIEW_ORDER), axial);
        EXPECT_EQ(slices->getSagittalSlice(Model2DSlice::VIEW_ORDER), sagittal);
        EXPECT_GT(whiteSpotOf(feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL)).count, 8)
            << "the axial view shows the marker again";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CursorMarkerGL,
                         ::testing::Values(MarkerFile::NiftiRightHanded, MarkerFile::NiftiLeftHanded,
                                           MarkerFile::DicomSeries),
                         [](const ::testing::TestParamInfo<MarkerFile>& info) {
                             switch (info.param)
                             {
                             case MarkerFile::NiftiRightHanded:
                                 return "NiftiRightHanded";
                             case MarkerFile::NiftiLeftHanded:
                                 return "NiftiLeftHanded";
                             default:
                                 return "DicomSeries";
                             }
                         });
