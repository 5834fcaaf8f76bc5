// The slicing tools in the application's own window, on NIfTI files opened
// through the file manager: the start state of a 256 x 256 x 150 volume, the
// "Anatomy Slicing" panel, presses in the 2D views, the slice animation
// dialog and the orientation panel, read back from the models and as pixels
// of the views; and the shared panels following the current tab across a
// structural and a diffusion tab. FELN_SCREENSHOT names a prefix for PNGs
// of the views after each step.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/ControllerMouseHandler2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/QTool2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/QToolSliceAnimation.h"
#include "modules/visualization/submodules/slicing/tools/QToolSliceOrientation.h"
#include "modules/visualization/submodules/transformation/QToolTransformation.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSlider>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;
using Clip = Model3DClipping;

constexpr int NX = 256, NY = 256, NZ = 150;

// 256 x 256 x 150 voxels of 1 mm: 1000 where (x < 128) differs from
// (z >= 75), else 400. An axial slice is bright on one half, and the other
// half from slice 76 (voxel 75) on; a coronal or sagittal cut of the 3D view
// removes part of the cube.
std::string writeHalvesVolume()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = NX;
    fields.dim[2] = NY;
    fields.dim[3] = NZ;
    std::vector<std::int16_t> voxels(static_cast<std::size_t>(NX) * NY * NZ);
    for (int z = 0; z < NZ; ++z)
        for (int y = 0; y < NY; ++y)
            for (int x = 0; x < NX; ++x)
                voxels[(static_cast<std::size_t>(z) * NY + y) * NX + x] = ((x < NX / 2) != (z >= NZ / 2)) ? 1000 : 400;
    const std::string path = QDir::tempPath().toStdString() + "/feln_slicing_tools_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

/// Mean red of the left or right third of the square viewport's middle band.
double sideRed(const QImage& frame, bool left)
{
    const int side = std::min(frame.width(), frame.height());
    const int x0 = (frame.width() - side) / 2, y0 = (frame.height() - side) / 2;
    const int u0 = left ? side / 8 : side * 5 / 8, u1 = left ? side * 3 / 8 : side * 7 / 8;
    long long sum = 0, count = 0;
    for (int y = y0 + side * 3 / 8; y < y0 + side * 5 / 8; ++y)
        for (int x = x0 + u0; x < x0 + u1; ++x)
        {
            sum += qRed(frame.pixel(x, y));
            ++count;
        }
    return static_cast<double>(sum) / count;
}

/// +1 when the left half is brighter, -1 when the right one is.
int brighterSide(const QImage& frame)
{
    const double l = sideRed(frame, true), r = sideRed(frame, false);
    if (std::abs(l - r) < 40)
        return 0;
    return l > r ? 1 : -1;
}

/// Rows of one column of the square viewport that show the background colour
/// of the view's top-left corner. The column is the middle of the cube's left
/// half: after an axial press only that half is drawn (the other one holds
/// the 400 voxels the transfer function leaves clear), and the view's middle
/// column is the edge between the halves, on either side by pixel rounding
/// with the width of the view.
int backgroundRows(const QImage& frame)
{
    const QRgb background = frame.pixel(1, 1);
    const int side = std::min(frame.width(), frame.height());
    const int x = frame.width() / 2 - side / 5, y0 = (frame.height() - side) / 2;
    int rows = 0;
    for (int y = y0; y < y0 + side; ++y)
        rows += frame.pixel(x, y) == background;
    return rows;
}

void saveShot(const QImage& frame, const char* step)
{
    if (const char* prefix = std::getenv("FELN_SCREENSHOT"))
        frame.save(QString("%1_%2.png").arg(prefix, step));
}

class SlicingToolsGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        module.reset();
        feln_test::MainWindowGlTest::TearDown();
        if (!file.empty())
            QFile::remove(QString::fromStdString(file));
    }

    void openHalves()
    {
        file = writeHalvesVolume();
        fileManager->getController()->loadNiftiFile(file);
        module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
        ASSERT_TRUE(module);
        ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 30000));
        waitFor(
            [&] {
                QWidget* coronal = feln_test::viewWidget(*module, VisualizationModule::VIEW_CORONAL);
                return coronal != nullptr && coronal->height() >= 150;
            },
            3000);
        slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
        ASSERT_NE(slicing, nullptr);
        slice = slicing->getModel2DSlice();
        clipping = slicing->getModel3DClipping();
    }

    std::vector<int> box() const
    {
        return {clipping->getLeftClipping(Clip::STORED),   clipping->getRightClipping(Clip::STORED),
                clipping->getBottomClipping(Clip::STORED), clipping->getTopClipping(Clip::STORED),
                clipping->getBackClipping(Clip::STORED),   clipping->getFrontClipping(Clip::STORED)};
    }
    QImage frame(VisualizationModule::View view) { return feln_test::frameOf(*module, view); }
    void press(VisualizationModule::View view)
    {
        QWidget* widget = feln_test::viewWidget(*module, view);
        ASSERT_NE(widget, nullptr);
        feln_test::clickInView(widget, QPoint(widget->width() / 2, widget->height() / 2));
    }

    std::string file;
    std::shared_ptr<AcquisitionModule> module;
    VisSubModule2D3DSlicingBase* slicing = nullptr;
    Model2DSlice* slice = nullptr;
    Model3DClipping* clipping = nullptr;
};
} // namespace

TEST_F(SlicingToolsGL, AVolumeStartsInTheMiddleWithTheWholeBoxAndThePanelsBound)
{
    openHalves();
    EXPECT_EQ(box(), (std::vector<int>{1, NX, NY, 1, 1, NZ})) << "radiological frame";
    EXPECT_EQ(clipping->getBottomClipping(Clip::VOLUME), 1);
    EXPECT_EQ(clipping->getTopClipping(Clip::VOLUME), NY);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), 75);
    EXPECT_EQ(slice->getCoronalSlice(Model2DSlice::VIEW_ORDER), 128);
    EXPECT_EQ(slice->getSagittalSlice(Model2DSlice::VIEW_ORDER), 128);
    StateManager* manager = module->getStateManager();
    EXPECT_TRUE(manager->isActivated("2D_SLICE"));
    EXPECT_TRUE(manager->isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
    EXPECT_TRUE(manager->isActivated("2D_TRANSFORMATION"));
    EXPECT_TRUE(manager->isActivated("3D_TRANSFORMATION"));
    EXPECT_FALSE(manager->isActivated("3D_CLIPPING"));

    // The press handlers are attached to the three 2D views.
    for (int view = 0; view < 3; ++view)
    {
        ASSERT_NE(slicing->getMouseHandler(view), nullptr);
        EXPECT_TRUE(slicing->getMouseHandler(view)->isSyncActivated()) << view;
    }

    auto* anatomy = dynamic_cast<QTool2D3DSlicing*>(window->getTool("Tool2D3DSlicing", "Exploration"));
    ASSERT_NE(anatomy, nullptr);
    EXPECT_EQ(anatomy->getController(), slicing->getController2D3DSlicingTool());
    EXPECT_EQ(anatomy->findChild<QComboBox*>("m_comboBox3DMode")->currentText(), "2D Stacking");
    auto* orientation = dynamic_cast<QToolSliceOrientation*>(window->getTool("ToolSliceOrientation", "Exploration"));
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation->getController(), slicing->getControllerToolSliceOrientation());
    EXPECT_TRUE(orientation->findChild<QComboBox*>("m_comboBoxOrientation")->isEnabled());
    auto* animation = dynamic_cast<QToolSliceAnimation*>(window->getToolUniqueWindowFloat("ToolSliceAnimation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getController(), slicing->getControllerToolSliceAnimation());
    EXPECT_TRUE(animation->findChild<QPushButton*>("m_pushButtonPlay")->isEnabled());
    auto* transformation = dynamic_cast<QToolTransformation*>(window->getTool("ToolTransformation", "Exploration"));
    ASSERT_NE(transformation, nullptr);

    // The 3D view's cube spans the whole volume, to the outer faces of its end voxels.
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    float l, r, b, t, f, k;
    hub->getModel3DRendering()->getProxyGeometryDim(l, r, b, t, f, k);
    EXPECT_FLOAT_EQ(l, -1.0f);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(b, -1.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
}

TEST_F(SlicingToolsGL, PressesPanelsAndTheAnimationSliceAndClipTheViews)
{
    openHalves();
    // A press in the coronal view cuts the 3D volume at the coronal slice:
    // half of the cube's height goes.
    const int openRows = backgroundRows(frame(VisualizationModule::VIEW_3D));
    press(VisualizationModule::VIEW_CORONAL);
    EXPECT_EQ(module->getRenderingSurfaceSet()->getFocus(), RenderingSurfaceSet::FOCUS_CORONAL);
    EXPECT_EQ(box(), (std::vector<int>{1, NX, NY, 128, 1, NZ}));
    const QImage cut = frame(VisualizationModule::VIEW_3D);
    saveShot(cut, "3d_coronal_cut");
    const int side = std::min(cut.width(), cut.height());
    EXPECT_NEAR(backgroundRows(cut) - openRows, side / 1.3 / 2, side / 20) << "half the cube's height";
    // A press in the axial view replaces the cut: the cube is whole in height again.
    press(VisualizationModule::VIEW_AXIAL);
    EXPECT_EQ(box(), (std::vector<int>{1, NX, NY, 1, 75, NZ}));
    EXPECT_NEAR(backgroundRows(frame(VisualizationModule::VIEW_3D)), openRows, side / 50);

    // The animation dialog pages the focused (axial) view: slice 76 is voxel
    // 75, where the bright half changes sides.
    auto* animation = dynamic_cast<QToolSliceAnimation*>(window->getToolUniqueWindowFloat("ToolSliceAnimation"));
    ASSERT_NE(animation, nullptr);
    const int before = brighterSide(frame(VisualizationModule::VIEW_AXIAL));
    ASSERT_NE(before, 0);
    animation->findChild<QPushButton*>("m_pushButtonNext")->click();
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), 76);
    const QImage paged = frame(VisualizationModule::VIEW_AXIAL);
    saveShot(paged, "axial_76");
    EXPECT_EQ(brighterSide(paged), -before);
    animation->findChild<QPushButton*>("m_pushButtonPlay")->click();
    EXPECT_TRUE(waitFor([&] { return slice->getAxialSlice(Model2DSlice::VIEW_ORDER) >= 79; }, 20000));
    animation->findChild<QPushButton*>("m_pushButtonPause")->click();
    const int paused = slice->getAxialSlice(Model2DSlice::VIEW_ORDER);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), paused);
    animation->findChild<QPushButton*>("m_pushButtonFirst")->click();
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), 1);

    // The "Anatomy Slicing" sliders move the slices; "3D Clipping" takes them
    // into the box: back 40, top 60, left 70 in radiological order.
    auto* anatomy = dynamic_cast<QTool2D3DSlicing*>(window->getTool("Tool2D3DSlicing", "Exploration"));
    ASSERT_NE(anatomy, nullptr);
    anatomy->findChild<QSlider*>("m_sliderClipZBack")->setValue(40);
    anatomy->findChild<QSlider*>("m_sliderClipYTop")->setValue(60);
    anatomy->findChild<QSlider*>("m_sliderClipXLeft")->setValue(70);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), 40);
    EXPECT_EQ(slice->getCoronalSlice(Model2DSlice::VIEW_ORDER), 60);
    EXPECT_EQ(slice->getSagittalSlice(Model2DSlice::VIEW_ORDER), 70);
    auto* mode = anatomy->findChild<QComboBox*>("m_comboBox3DMode");
    mode->setCurrentIndex(3);
    EXPECT_TRUE(clipping->isActivated());
    EXPECT_EQ(box(), (std::vector<int>{70, NX, NY, 60, 40, NZ}));
    EXPECT_FALSE(module->getStateManager()->isActivated("2D_SLICE"));
    EXPECT_FALSE(slicing->getMouseHandler(0)->isSyncActivated()) << "clipping detaches the press handlers";
    saveShot(frame(VisualizationModule::VIEW_3D), "3d_clipping");
    mode->setCurrentIndex(2);
    EXPECT_FALSE(clipping->isActivated());
    EXPECT_EQ(box(), (std::vector<int>{1, NX, NY, 1, 1, NZ}));
    EXPECT_TRUE(slicing->getMouseHandler(0)->isSyncActivated());

    // Neurological order mirrors the views left to right and the sagittal
    // index between the view and the volume.
    auto* orientation = dynamic_cast<QToolSliceOrientation*>(window->getTool("ToolSliceOrientation", "Exploration"));
    ASSERT_NE(orientation, nullptr);
    slice->notify(slice->setAxialSlice(75), nullptr);
    const int radiological = brighterSide(frame(VisualizationModule::VIEW_AXIAL));
    orientation->findChild<QComboBox*>("m_comboBoxOrientation")->setCurrentIndex(1);
    EXPECT_TRUE(slice->isNeurological());
    EXPECT_EQ(slice->getSagittalSlice(Model2DSlice::VOLUME_ORDER), NX + 1 - 70);
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    EXPECT_EQ(hub->getModel3DRendering()->getHighlightedPlaneSagittal(), static_cast<unsigned>(NX + 1 - 70));
    const QImage mirrored = frame(VisualizationModule::VIEW_AXIAL);
    saveShot(mirrored, "axial_neurological");
    EXPECT_EQ(brighterSide(mirrored), -radiological);
}

TEST_F(SlicingToolsGL, TheSharedPanelsShowTheCurrentTabsControllersForStructuralAndDiffusionTabs)
{
    const std::string folder = "/usr/lib/python3/dist-packages/dipy/data/files/";
    if (!std::ifstream(folder + "small_64D.nii").good())
        GTEST_SKIP() << "dipy's small_64D files are not installed";
    openHalves();
    fileManager->getController()->loadNiftiFile(folder + "small_64D.nii");
    auto diffusion = moduleOfClass<DiffusionAcquisitionModule>("DiffusionAcquisitionModule");
    ASSERT_TRUE(diffusion);
    ASSERT_TRUE(waitFor([&] { return diffusion->getNumInitializedRenderingSurfaces() == 4; }, 30000));
    auto* diffusionSlicing =
        dynamic_cast<VisSubModule2D3DSlicingBase*>(diffusion->getVisSubModule("VisSubModule2D3DSlicing"));
    auto* diffusionTransformation =
        dynamic_cast<VisSubModuleTransformation*>(diffusion->getVisSubModule("VisSubModuleTransformation"));
    ASSERT_NE(diffusionSlicing, nullptr);
    ASSERT_NE(diffusionTransformation, nullptr);
    EXPECT_EQ(diffusionSlicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VIEW_ORDER), 5);

    auto* anatomy = dynamic_cast<QTool2D3DSlicing*>(window->getTool("Tool2D3DSlicing", "Exploration"));
    auto* transformation = dynamic_cast<QToolTransformation*>(window->getTool("ToolTransformation", "Exploration"));
    ASSERT_NE(anatomy, nullptr);
    ASSERT_NE(transformation, nullptr);
    // The diffusion tab is current: its controllers are shown.
    EXPECT_EQ(anatomy->getController(), diffusionSlicing->getController2D3DSlicingTool());
    EXPECT_EQ(transformation->getController(), diffusionTransformation->getControllerToolTransformation());
    EXPECT_EQ(anatomy->findChild<QSlider*>("m_sliderClipZBack")->maximum(), 10);

    window->setCurrentVisualizationTab(0);
    QApplication::processEvents();
    EXPECT_EQ(anatomy->getController(), slicing->getController2D3DSlicingTool());
    EXPECT_EQ(anatomy->findChild<QSlider*>("m_sliderClipZBack")->maximum(), NZ);
    auto* structuralTransformation =
        dynamic_cast<VisSubModuleTransformation*>(module->getVisSubModule("VisSubModuleTransformation"));
    EXPECT_EQ(transformation->getController(), structuralTransformation->getControllerToolTransformation());

    // Closing the diffusion tab unbinds its controllers from the panels.
    window->setCurrentVisualizationTab(1);
    QApplication::processEvents();
    std::weak_ptr<DiffusionAcquisitionModule> gone = diffusion;
    diffusion.reset();
    window->visualuzationTabClosed(1);
    EXPECT_TRUE(gone.expired());
    QApplication::processEvents();
    EXPECT_NE(anatomy->getController(), nullptr);
    EXPECT_EQ(anatomy->getController(), slicing->getController2D3DSlicingTool());
}
