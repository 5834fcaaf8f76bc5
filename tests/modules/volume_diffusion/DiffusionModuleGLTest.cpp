// A diffusion NIfTI series (with its .bval and .bvec) opened the way the
// application opens it: the file manager's controller loads it into the
// acquisition set of a real main window, the diffusion observer adds a
// DiffusionAcquisitionModule, whose volume sub-module shows the series' first
// volume in the four views. The views are read back, then other volumes and
// other kinds of data are put in. FELN_SCREENSHOT names a PNG that receives
// the four frames of the first volume.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionSliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/QToolDiffusion.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/VisSubModuleDiffusionVolumeRenderer.h"
#include "renderer/QWidgetOpenGL.h"
#include "renderer/felnAbstractRender.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/text/TextRenderer3DView.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using feln_test::frameOf;
using feln_test::waitFor;

constexpr int N = 16;
constexpr int VOLUMES = 4;
constexpr std::int16_t HIGH = 1000;


// Volume k of the series: even volumes hold HIGH where x + y + z >= 23 and 0
// elsewhere, odd volumes the complement. Every plane through the middle of
// the grid (sum 22.5) is cut in two along a diagonal, whatever its
// orientation, and the complement swaps the two parts. Volume 0 is the b0.
std::int16_t voxel(int volume, int x, int y, int z)
{
    const bool upper = x + y + z >= 23;
    return (volume % 2 == 0) == upper ? HIGH : 0;
}

// 16^3 x 4 int16 voxels of 1 mm, with FSL gradient files beside them.
std::string writeSeries()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[0] = 4;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
    fields.dim[4] = VOLUMES;
    std::vector<std::int16_t> voxels(static_cast<std::size_t>(N) * N * N * VOLUMES);
    std::size_t i = 0;
    for (int v = 0; v < VOLUMES; ++v)
        for (int z = 0; z < N; ++z)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x)
                    voxels[i++] = voxel(v, x, y, z);
    // One file per test process: ctest runs the tests of this binary in parallel.
    const std::string stem = QDir::tempPath().toStdString() + "/feln_volume_diffusion_series_" +
                             std::to_string(QCoreApplication::applicationPid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    feln_test::writeNifti(feln_test::removedAtExit(stem + ".nii"), fields, voxels);
    feln_test::writeText(feln_test::removedAtExit(stem + ".bval"), "0 1000 1000 1000\n");
    feln_test::writeText(feln_test::removedAtExit(stem + ".bvec"), "0 1 0 0\n0 0 1 0\n0 0 0 1\n");
    return stem + ".nii";
}


/// Counts of background-grey, dark and bright pixels inside the square
/// viewport (centred, side min(width, height)), away from its border.
struct PixelCounts
{
    int grey = 0;
    int dark = 0;
    int bright = 0;
};

PixelCounts measure(const QImage& frame)
{
    PixelCounts h;
    const int side = std::min(frame.width(), frame.height());
    const int x0 = (frame.width() - side) / 2;
    const int y0 = (frame.height() - side) / 2;
    const int margin = side / 8;
    for (int y = y0 + margin; y < y0 + side - margin; ++y)
        for (int x = x0 + margin; x < x0 + side - margin; ++x)
        {
            const int red = qRed(frame.pixel(x, y));
            h.grey += red >= 125 && red <= 130;
            h.dark += red < 40;
            h.bright += red > 200;
        }
    return h;
}

/// Share of the pixels inside the square viewport (away from its border)
/// whose red differs by more than 100 between the two frames.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return -1.0;
    const int side = std::min(a.width(), a.height());
    const int x0 = (a.width() - side) / 2;
    const int y0 = (a.height() - side) / 2;
    const int margin = side / 8;
    long long differing = 0, all = 0;
    for (int y = y0 + margin; y < y0 + side - margin; ++y)
        for (int x = x0 + margin; x < x0 + side - margin; ++x)
        {
            differing += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y))) > 100;
            ++all;
        }
    return all > 0 ? static_cast<double>(differing) / all : 0.0;
}


const char* const NAMES[4] = {"3D", "axial", "coronal", "sagittal"};

class DiffusionModuleGL : public feln_test::MainWindowGlTest
{
protected:
    std::shared_ptr<DiffusionAcquisitionModule> diffusionModule() const
    {
        return moduleOfClass<DiffusionAcquisitionModule>("DiffusionAcquisitionModule");
    }
};
} // namespace

TEST_F(DiffusionModuleGL, SeriesFromTheFileManagerShowsTheChosenVolumeInTheFourViews)
{
    fileManager->getController()->loadNiftiFile(writeSeries());
    std::shared_ptr<DiffusionAcquisitionModule> module = diffusionModule();
    ASSERT_TRUE(module) << "the diffusion observer opens the new series";
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000))
        << module->getNumInitializedRenderingSurfaces() << " of 4 views initialised";

    ASSERT_FALSE(module->getVisSubModules().empty());
    auto* sub =
        dynamic_cast<VisSubModuleDiffusionVolumeRenderer<DiffusionAcquisitionModule>*>(module->getVisSubModules()[0]);
    ASSERT_NE(sub, nullptr) << "the volume sub-module comes first";
    EXPECT_EQ(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"), sub);
    felnDiffAcquisition* series = module->getAcquisition();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->getDimensions(3), VOLUMES);
    // The slicing sub-module follows, with the series' slice intervals, so
    // each 2D view samples its own plane.
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
    ASSERT_NE(slicing, nullptr);
    ASSERT_NE(slicing->getModel2DSlice(), nullptr);
    std::uint16_t lowest = 0, last = 0;
    slicing->getModel2DSlice()->getCoronalInterval(lowest, last);
    EXPECT_EQ(last, series->getDimensions(1));
    slicing->getModel2DSlice()->getSagittalInterval(lowest, last);
    EXPECT_EQ(last, series->getDimensions(0));
    ModelVolume* volume = sub->getModelVolume();
    ModelDiffusionUI* dwi = sub->getModelDiffusionUI();
    ControllerDiffusionTool* controller = sub->getControllerDiffusionTool();
    ASSERT_TRUE(volume && dwi && controller);

    // Volume 0 first, the display on, the threshold 1 above the zero background.
    EXPECT_EQ(volume->getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(0)));
    EXPECT_EQ(volume->getThreshold(), 1);
    EXPECT_TRUE(volume->getThresholdState());
    EXPECT_TRUE(dwi->isDWIRenderingActivated());
    EXPECT_EQ(controller->getDWIVolumeNumber(), 1);
    EXPECT_EQ(controller->getDWIVolumeNumberMax(), VOLUMES);

    // The diffusion passes are each view's first pass.
    auto* pass3D = dynamic_cast<DiffusionRaycastingVolumeRenderer3D*>(sub->getRaycastingVolumeRenderer3D());
    ASSERT_NE(pass3D, nullptr);
    EXPECT_EQ(module->getRenderer3D()->getSubRenderers().at(0), pass3D);
    BaseSliceRenderer* slices[3] = {sub->getSliceRendererAxial(), sub->getSliceRendererCoronal(),
                                    sub->getSliceRendererSagittal()};
    felnAbstractRender* renderers[3] = {module->getRendererAxial(), module->getRendererCoronal(),
                                        module->getRendererSagittal()};
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_NE(dynamic_cast<DiffusionSliceRenderer*>(slices[v]), nullptr) << NAMES[v + 1];
        EXPECT_EQ(renderers[v]->getSubRenderers().at(0), slices[v]) << NAMES[v + 1];
    }
    ASSERT_TRUE(pass3D->isInitialized());
    EXPECT_FLOAT_EQ(pass3D->getRaycastingShader()->getNoiseThreshold(), volume->getMappedThreshold());

    // Each 2D view shows both values of the volume; the 3D view the bright
    // part in front of the grey background where rays meet only zeros.
    auto framesOf = [&](const char* when, QImage out[4]) {
        for (int v = 0; v < 4; ++v)
        {
            out[v] = frameOf(*module, v);
            ASSERT_FALSE(out[v].isNull()) << NAMES[v];
            const PixelCounts h = measure(out[v]);
            if (v == 0)
                EXPECT_GT(h.grey, 0) << when << ", 3D background";
            else
                EXPECT_GT(h.dark, 0) << when << ", " << NAMES[v] << " part of 0";
            EXPECT_GT(h.bright, 0) << when << ", " << NAMES[v] << " part of the maximum";
        }
    };
    QImage first[4], second[4], unchanged[4], back[4];
    framesOf("volume 1", first);
    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        QImage frames[4];
        int w = 0, h = 0;
        for (int v = 0; v < 4; ++v)
        {
            frames[v] = frameOf(*module, v);
            w = std::max(w, frames[v].width());
            h = std::max(h, frames[v].height());
        }
        QImage montage(2 * w, 2 * h, QImage::Format_RGB32);
        montage.fill(Qt::darkBlue);
        QPainter painter(&montage);
        for (int v = 0; v < 4; ++v)
            painter.drawImage((v % 2) * w, (v / 2) * h, frames[v]);
        painter.end();
        EXPECT_TRUE(montage.save(shot)) << shot;
    }

    // Texture 1 of the caster's frame buffer: -1 where the background shows,
    // a volume coordinate in 0 .. 1 where the ray met the bright half.
    {
        module->getRenderingSurface(VisualizationModule::View::VIEW_3D)->setRenderingContext();
        felnFrameBufferObject& fbo = pass3D->getRaycastingShader()->getRayTracedFBO();
        const int w = fbo.getWidth(), h = fbo.getHeight();
        std::vector<float> coordinates(static_cast<std::size_t>(w) * h * 4);
        glBindTexture(GL_TEXTURE_2D, fbo.getTexture(1));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, coordinates.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        const float* corner = &coordinates[0];
        EXPECT_FLOAT_EQ(corner[0], -1.0f);
        EXPECT_FLOAT_EQ(corner[3], -1.0f);
        // The middle ray crosses the bright part of volume 0.
        const float* inside = &coordinates[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4];
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_GE(inside[c], 0.0f) << c;
            EXPECT_LE(inside[c], 1.0f) << c;
        }
        EXPECT_FLOAT_EQ(inside[3], 0.0f);
    }

    // Volume number 2 (index 1, the complement): the 2D views swap their two
    // parts; the 3D view loses most of its background.
    controller->setDWIVolumeNumber(2);
    EXPECT_EQ(dwi->getCurrentDWIIndex(), 1);
    EXPECT_EQ(volume->getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(1)));
    framesOf("volume 2", second);
    EXPECT_GT(differingShare(first[0], second[0]), 0.05) << NAMES[0];
    for (int v = 1; v < 4; ++v)
        EXPECT_GT(differingShare(first[v], second[v]), 0.6) << NAMES[v];

    // With the display off a new number only moves the index; switching it
    // on shows that volume.
    controller->setDWIRenderingActivated(false);
    controller->setDWIVolumeNumber(3);
    EXPECT_EQ(dwi->getCurrentDWIIndex(), 2);
    EXPECT_EQ(volume->getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(1)));
    framesOf("display off", unchanged);
    for (int v = 0; v < 4; ++v)
        EXPECT_LT(differingShare(unchanged[v], second[v]), 0.01) << NAMES[v];
    controller->setDWIRenderingActivated(true);
    EXPECT_EQ(volume->getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(2)));
    framesOf("volume 3", back);
    for (int v = 0; v < 4; ++v)
        EXPECT_LT(differingShare(back[v], first[v]), 0.01) << NAMES[v];

    // Numbers outside 1 .. 4 change nothing.
    controller->setDWIVolumeNumber(5);
    controller->setDWIVolumeNumber(0);
    EXPECT_EQ(controller->getDWIVolumeNumber(), 3);

    std::weak_ptr<DiffusionAcquisitionModule> gone = module;
    module.reset();
    window->visualuzationTabClosed(0);
    EXPECT_TRUE(gone.expired());
    QApplication::processEvents();
    EXPECT_FALSE(diffusionModule());
}

// A scalar map (float data) shows plain grey levels and a colour-coded map
// (RGB data) its own colours; raw intensities go back through the transfer function.
TEST_F(DiffusionModuleGL, ScalarAndColourMapsChangeTheColouringOfEveryView)
{
    ::testing::internal::CaptureStdout();
    fileManager->getController()->loadNiftiFile(writeSeries());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("getMax1D2DTextyureSize"), std::string::npos) << "the structural module's debug line only";
    std::shared_ptr<DiffusionAcquisitionModule> module = diffusionModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    // The centre pixels are read below: in a view the dock layout has not
    // grown yet, the captions in its corners reach the centre.
    ASSERT_TRUE(feln_test::waitForTwoDViews(*module, 120, 10000));
    auto* sub = dynamic_cast<VisSubModuleDiffusionVolumeRendererBase*>(module->getVisSubModules().at(0));
    ASSERT_NE(sub, nullptr);
    ModelVolume* volume = sub->getModelVolume();
    const std::size_t voxels = static_cast<std::size_t>(N) * N * N;

    // Float 0.25 everywhere: grey 64 in the slices, whatever the transfer function.
    std::unique_ptr<float[]> map(new float[voxels]);
    std::fill(map.get(), map.get() + voxels, 0.25f);
    volume->notify(volume->setGrayscaleVolumeData(std::make_shared<GrayscaleImage3DFloat>(std::move(map), N, N, N)),
                   nullptr);
    for (int v = 1; v < 4; ++v)
    {
        const QImage frame = frameOf(*module, v);
        const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
        EXPECT_NEAR(qRed(centre), 64, 2) << NAMES[v];
        EXPECT_NEAR(qGreen(centre), 64, 2) << NAMES[v];
        EXPECT_NEAR(qBlue(centre), 64, 2) << NAMES[v];
    }

    // RGB (0, 1, 0) everywhere: green in every view, the 3D view included.
    std::unique_ptr<float[]> rgb(new float[voxels * 3]);
    for (std::size_t i = 0; i < voxels; ++i)
    {
        rgb[3 * i] = 0.0f;
        rgb[3 * i + 1] = 1.0f;
        rgb[3 * i + 2] = 0.0f;
    }
    volume->notify(volume->setRGBVolumeData(std::move(rgb)), nullptr);
    for (int v = 0; v < 4; ++v)
    {
        const QImage frame = frameOf(*module, v);
        const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
        EXPECT_LT(qRed(centre), 10) << NAMES[v];
        EXPECT_GT(qGreen(centre), 245) << NAMES[v];
        EXPECT_LT(qBlue(centre), 10) << NAMES[v];
    }

    // A DWI volume again: its part of 0 dark, the other bright, in grey.
    sub->getControllerDiffusionTool()->setDWIVolumeNumber(2);
    for (int v = 1; v < 4; ++v)
    {
        const QImage frame = frameOf(*module, v);
        const PixelCounts h = measure(frame);
        EXPECT_GT(h.dark, 0) << NAMES[v];
        EXPECT_GT(h.bright, 0) << NAMES[v];
        const QRgb pixel = frame.pixel(frame.width() / 2, frame.height() / 2);
        EXPECT_EQ(qRed(pixel), qGreen(pixel)) << NAMES[v];
        EXPECT_EQ(qRed(pixel), qBlue(pixel)) << NAMES[v];
    }
}

// One DWI panel for the application, reached from the "Diffusion" menu; it
// works on the module of the current tab.
TEST_F(DiffusionModuleGL, TheSingleDwiPanelFollowsTheCurrentTabsModule)
{
    const std::string path = writeSeries();
    fileManager->getController()->loadNiftiFile(path);
    std::shared_ptr<DiffusionAcquisitionModule> first = diffusionModule();
    ASSERT_TRUE(first);
    auto* panel = dynamic_cast<QToolDiffusion*>(window->getToolUniqueWindowFloat("ToolDiffusion"));
    ASSERT_NE(panel, nullptr) << "the first diffusion module creates the DWI dialog";
    auto* spinBox = panel->findChild<QSpinBox*>("m_spinBoxVolumeNumber");
    auto* radio = panel->findChild<QRadioButton*>("m_radioButtonDWI");
    ASSERT_TRUE(spinBox && radio);
    EXPECT_TRUE(radio->isChecked());
    EXPECT_TRUE(spinBox->isEnabled());
    EXPECT_EQ(spinBox->minimum(), 1);
    EXPECT_EQ(spinBox->maximum(), VOLUMES);
    EXPECT_EQ(spinBox->value(), 1);

    // The user picks volume 3 of the first series.
    auto* firstSub = dynamic_cast<VisSubModuleDiffusionVolumeRendererBase*>(first->getVisSubModules().at(0));
    ASSERT_NE(firstSub, nullptr);
    spinBox->setValue(3);
    EXPECT_EQ(firstSub->getModelDiffusionUI()->getCurrentDWIIndex(), 2);
    EXPECT_EQ(firstSub->getModelVolume()->getGrayscaleVolumeDataUshort(),
              reinterpret_cast<const std::uint16_t*>(first->getAcquisition()->getImageBuffer(2)));

    // A second series opens its own tab; the panel shows that module's state.
    fileManager->getController()->loadNiftiFile(path);
    std::shared_ptr<DiffusionAcquisitionModule> second;
    for (unsigned short i = 0; i < 8 && !second; ++i)
    {
        auto candidate = std::dynamic_pointer_cast<DiffusionAcquisitionModule>(window->getModuleManager()->getModule(i));
        if (candidate && candidate != first)
            second = candidate;
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(window->getToolUniqueWindowFloat("ToolDiffusion"), panel) << "one dialog for every module";
    const short firstTab = window->getVisualizationTabIndexOf(first->getVisualizationTab());
    const short secondTab = window->getVisualizationTabIndexOf(second->getVisualizationTab());
    ASSERT_GE(firstTab, 0);
    ASSERT_GE(secondTab, 0);
    window->setCurrentVisualizationTab(secondTab);
    QApplication::processEvents();
    EXPECT_EQ(spinBox->value(), 1);
    window->setCurrentVisualizationTab(firstTab);
    QApplication::processEvents();
    EXPECT_EQ(spinBox->value(), 3);

    // Closing the first tab leaves the second module's controller on the panel.
    std::weak_ptr<DiffusionAcquisitionModule> gone = first;
    first.reset();
    firstSub = nullptr;
    window->visualuzationTabClosed(firstTab);
    EXPECT_TRUE(gone.expired());
    QApplication::processEvents();
    window->setCurrentVisualizationTab(window->getVisualizationTabIndexOf(second->getVisualizationTab()));
    QApplication::processEvents();
    auto* secondSub = dynamic_cast<VisSubModuleDiffusionVolumeRendererBase*>(second->getVisSubModules().at(0));
    ASSERT_NE(secondSub, nullptr);
    EXPECT_EQ(panel->getController(), secondSub->getControllerDiffusionTool());
    spinBox->setValue(2);
    EXPECT_EQ(secondSub->getModelDiffusionUI()->getCurrentDWIIndex(), 1);
}

TEST_F(DiffusionModuleGL, SeriesWithoutVolumesOpensATabWithNothingToShow)
{
    std::shared_ptr<ModelAcquisitionSet> set = fileManager->getModelAcquisitionSet();
    auto* empty = new felnDiffAcquisition();
    empty->m_modality = "MR";
    ::testing::internal::CaptureStderr();
    set->notify(set->addAcquisition(empty), nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("VisSubModuleDiffusionVolumeRenderer::init -->> The acquisition has no 16-bit voxel buffer "
                          "of 0 x 0 x 0 voxels (0 bytes, 16 bits allocated); nothing is shown!"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("felnDiffAcquisition::getImageBuffer"), std::string::npos) << errors;
    std::shared_ptr<DiffusionAcquisitionModule> module = diffusionModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    auto* sub = dynamic_cast<VisSubModuleDiffusionVolumeRendererBase*>(module->getVisSubModules().at(0));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getModelDiffusionUI(), nullptr);
    EXPECT_EQ(sub->getControllerDiffusionTool(), nullptr);
    // No volume pass: the caption is the 3D view's only pass.
    const auto& passes = module->getRenderer3D()->getSubRenderers();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_NE(dynamic_cast<TextRenderer3DView*>(passes[0]), nullptr);
}
