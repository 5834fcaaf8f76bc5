// A structural NIfTI file opened the way the application opens it: the file
// manager's controller loads it into the acquisition set of a real main
// window, the structural observer adds an AcquisitionModule, whose volume
// sub-module fills its models and puts its passes first in the four views.
// The views are read back once their contexts are up. FELN_SCREENSHOT names a
// PNG that receives the four frames (3D top left, axial, coronal, sagittal).
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"
#include "renderer/OpenGLTextureLimits.h"
#include "renderer/QWidgetOpenGL.h"
#include "renderer/felnAbstractRender.h"
#include "renderer/text/TextRenderer3DView.h"
#include "shell/QMainWindowFELN.h"
#include "tests/shell/ModalCloser.h"

#include <QTest>
#include "shell/core/StateManager.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

constexpr int N = 16;
constexpr std::int16_t HIGH = 1000;


// 16^3 int16 voxels of 1 mm: 0 where x < 8, HIGH elsewhere; no VOI window.
std::string writeHalfVolume()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
    std::vector<std::int16_t> voxels(N * N * N);
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                voxels[(z * N + y) * N + x] = x < N / 2 ? 0 : HIGH;
    const std::string path = feln_test::removedAtExit(QDir::tempPath().toStdString() + "/feln_volume_submodule_half_" +
                                                      std::to_string(QCoreApplication::applicationPid()) + ".nii");
    feln_test::writeNifti(path, fields, voxels);
    return path;
}


/// Mean red of the left and right halves of the picture in the square
/// viewport (centred, side min(width, height)), and the number of pixels in
/// the background grey. The picture fills `extent` of the square's side: the
/// 3D view's projection spans [-1.3, 1.3], so its cube fills 1 / 1.3.
struct Halves
{
    double left = 0;
    double right = 0;
    int grey = 0;
    int dark = 0;
    int bright = 0;
};

Halves measure(const QImage& frame, double extent = 1.0)
{
    Halves h;
    const int square = std::min(frame.width(), frame.height());
    const int side = static_cast<int>(square * extent);
    const int x0 = (frame.width() - side) / 2;
    const int y0 = (frame.height() - side) / 2;
    // Keep away from the border of the square and from the middle column,
    // where the linear filter blends the two halves.
    const int margin = side / 8;
    long long sums[2] = {0, 0};
    long long counts[2] = {0, 0};
    for (int y = y0 + margin; y < y0 + side - margin; ++y)
        for (int x = x0 + margin; x < x0 + side - margin; ++x)
        {
            if (std::abs(x - (x0 + side / 2)) < side / 8)
                continue;
            const int red = qRed(frame.pixel(x, y));
            const int half = x < x0 + side / 2 ? 0 : 1;
            sums[half] += red;
            ++counts[half];
            h.grey += red >= 125 && red <= 130;
            h.dark += red < 40;
            h.bright += red > 200;
        }
    h.left = counts[0] > 0 ? static_cast<double>(sums[0]) / counts[0] : 0;
    h.right = counts[1] > 0 ? static_cast<double>(sums[1]) / counts[1] : 0;
    return h;
}

class StructuralModuleGL : public feln_test::MainWindowGlTest
{
protected:
    std::shared_ptr<AcquisitionModule> structuralModule() const
    {
        return moduleOfClass<AcquisitionModule>("AcquisitionModule");
    }
};
} // namespace

TEST_F(StructuralModuleGL, NiftiFromTheFileManagerShowsInTheFourViews)
{
    const std::string path = writeHalfVolume();
    fileManager->getController()->loadNiftiFile(path);
    std::shared_ptr<AcquisitionModule> module = structuralModule();
    ASSERT_TRUE(module) << "the structural observer opens the new acquisition";
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000))
        << module->getNumInitializedRenderingSurfaces() << " of 4 views initialised";

    // The volume sub-module is the module's first, under the hub's name.
    ASSERT_FALSE(module->getVisSubModules().empty());
    auto* hub = dynamic_cast<VisSubModuleSingleVolumeRenderer<AcquisitionModule>*>(module->getVisSubModules()[0]);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"), hub);
    ModelVolume* volume = hub->getModelVolume();
    ModelTransferFunction* transferFunction = hub->getModelTransferFunction();
    Model3DRendering* rendering3D = hub->getModel3DRendering();
    ASSERT_TRUE(volume && transferFunction && rendering3D && hub->getModel2DRendering());

    // The default grey ramp over the whole range (no VOI window), the
    // threshold just above the low end, switched on; sizes from the GL limit.
    felnAcquisition* acquisition = module->getAcquisition();
    ASSERT_NE(acquisition, nullptr);
    EXPECT_EQ(acquisition->getUmax(), HIGH);
    int low = -1, high = -1;
    volume->getEstimateDefaultRanges(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, HIGH);
    EXPECT_EQ(volume->getThreshold(), 1);
    EXPECT_TRUE(volume->getThresholdState());
    int intervalMin = -1, intervalMax = -1;
    volume->getThresholdInterval(intervalMin, intervalMax);
    EXPECT_EQ(intervalMin, 0);
    EXPECT_EQ(intervalMax, HIGH);
    int minimum = -1, maximum = -1;
    transferFunction->getAcquisitionMinMax(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, HIGH);
    const auto& resource = hub->getOpenGLVolumeRenderingResource();
    ASSERT_TRUE(resource);
    ASSERT_NE(volume->getTransferFunction(), nullptr);
    EXPECT_EQ(resource->getTransferFunctionData(), volume->getTransferFunction()) << "the resource holds the table";
    EXPECT_EQ(volume->getTransferFunction()->getBufferSize(), resource->getMax1D2DTextureSize() / 4);
    EXPECT_TRUE(volume->isVolumeLoadedAsTexture());
    EXPECT_TRUE(rendering3D->isHighlightedPlanesActivated() == false);
    EXPECT_TRUE(module->getStateManager()->isAdded("HIGHLIGHTED_3D_PLANE"));

    // Each view's first pass is the hub's pass; the 3D one got the threshold.
    BaseRaycastingVolumeRenderer3D* pass3D = hub->getRaycastingVolumeRenderer3D();
    ASSERT_NE(pass3D, nullptr);
    ASSERT_FALSE(module->getRenderer3D()->getSubRenderers().empty());
    EXPECT_EQ(module->getRenderer3D()->getSubRenderers()[0], pass3D);
    EXPECT_EQ(module->getRendererAxial()->getSubRenderers().at(0), hub->getSliceRendererAxial());
    EXPECT_EQ(module->getRendererCoronal()->getSubRenderers().at(0), hub->getSliceRendererCoronal());
    EXPECT_EQ(module->getRendererSagittal()->getSubRenderers().at(0), hub->getSliceRendererSagittal());
    ASSERT_TRUE(pass3D->isInitialized());
    EXPECT_TRUE(pass3D->getRaycastingShader()->getStateThreshold());
    EXPECT_GT(volume->getMappedThreshold(), 0.0f);
    EXPECT_FLOAT_EQ(pass3D->getRaycastingShader()->getNoiseThreshold(), volume->getMappedThreshold());
    EXPECT_FALSE(hub->getEventHandlerVolume()->hasPendingThreshold());

    // The tab is laid out for use: the 3D view and the 2D column split the
    // width and the three 2D views stack in equal heights, none squeezed to
    // its minimum.
    {
        int heights[4] = {}, widths[4] = {};
        auto measureViews = [&] {
            for (int v = 0; v < 4; ++v)
            {
                QWidget* view = dynamic_cast<QWidget*>(
                    module->getRenderingSurface(static_cast<VisualizationModule::View>(v)));
                heights[v] = view ? view->height() : 0;
                widths[v] = view ? view->width() : 0;
            }
            return std::abs(heights[1] - heights[2]) <= 16 && std::abs(heights[1] - heights[3]) <= 16 &&
                   std::abs(widths[0] - widths[1]) <= 16;
        };
        for (int waited = 0; waited < 2000 && !measureViews(); waited += 20)
            QTest::qWait(20);
        EXPECT_NEAR(heights[2], heights[1], 16) << "coronal view squeezed";
        EXPECT_NEAR(heights[3], heights[1], 16) << "sagittal view squeezed";
        EXPECT_NEAR(widths[0], widths[1], 16) << "3D view and 2D column";
    }

    // Read the four views back. The loader turned the file's x (RAS) into
    // LPS, so the bright half may lie on either side; it must be one side in
    // the views that cross x.
    const char* names[4] = {"3D", "axial", "coronal", "sagittal"};
    QImage frames[4];
    for (int v = 0; v < 4; ++v)
    {
        auto* view = dynamic_cast<QWidgetOpenGL*>(module->getRenderingSurface(static_cast<VisualizationModule::View>(v)));
        ASSERT_NE(view, nullptr) << names[v];
        ASSERT_GT(view->width(), 16) << names[v];
        frames[v] = view->grabRenderedFrame();
        const Halves h = measure(frames[v], v == 0 ? 1.0 / 1.3 : 1.0);
        const double contrast = std::abs(h.left - h.right);
        if (v == 3)
        {
            // The sagittal view shows one x column (its middle slice): a
            // single value, 0 or the maximum depending on the side.
            EXPECT_LT(contrast, 20.0) << names[v] << " left " << h.left << " right " << h.right;
            EXPECT_TRUE((h.dark > 0) != (h.bright > 0)) << names[v] << " dark " << h.dark << " bright " << h.bright;
            continue;
        }
        EXPECT_GT(contrast, 120.0) << names[v] << " left " << h.left << " right " << h.right;
        if (v == 0)
        {
            // Voxels of 0 lie below the threshold: the grey background shows
            // through that half of the cube.
            EXPECT_GT(h.grey, 0) << "3D background";
            EXPECT_GT(h.bright, 0) << "3D volume";
        }
        else
        {
            EXPECT_GT(h.dark, 0) << names[v] << " half of 0";
            EXPECT_GT(h.bright, 0) << names[v] << " half of the maximum";
        }
    }
    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        int w = 0, h = 0;
        for (const QImage& frame : frames)
        {
            w = std::max(w, frame.width());
            h = std::max(h, frame.height());
        }
        QImage montage(2 * w, 2 * h, QImage::Format_RGB32);
        montage.fill(Qt::darkBlue);
        QPainter painter(&montage);
        for (int v = 0; v < 4; ++v)
            painter.drawImage((v % 2) * w, (v / 2) * h, frames[v]);
        painter.end();
        EXPECT_TRUE(montage.save(shot)) << shot;
    }

    // Closing the tab removes the module with its sub-modules while its views
    // still exist (they hold the contexts the passes are deleted in); the
    // window goes on.
    std::weak_ptr<AcquisitionModule> gone = module;
    module.reset();
    window->visualuzationTabClosed(0);
    EXPECT_TRUE(gone.expired());
    QApplication::processEvents();
    EXPECT_FALSE(structuralModule());
}

TEST_F(StructuralModuleGL, AcquisitionWithoutVoxelsOpensATabWithNothingToShow)
{
    std::shared_ptr<ModelAcquisitionSet> set = fileManager->getModelAcquisitionSet();
    auto* empty = new felnAcquisition();
    empty->m_modality = "MR";
    ::testing::internal::CaptureStderr();
    set->notify(set->addAcquisition(empty), nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("VisSubModuleSingleVolumeRenderer::init -->> The acquisition has no 16-bit voxel buffer of "
                          "0 x 0 x 0 voxels (0 bytes, 16 bits allocated); nothing is shown!"),
              std::string::npos)
        << errors;
    std::shared_ptr<AcquisitionModule> module = structuralModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(hub, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hub->getModelVolume(), nullptr);
    EXPECT_EQ(hub->getRaycastingVolumeRenderer3D(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "VisSubModuleBaseVolumeRenderer::getModelVolume() -->> model not set!\n"
              "VisSubModuleBaseVolumeRenderer::getRaycastingVolumeRenderer3D() -->> renderer not set!\n");
    // No volume pass: the caption is the 3D view's only pass.
    const auto& passes = module->getRenderer3D()->getSubRenderers();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_NE(dynamic_cast<TextRenderer3DView*>(passes[0]), nullptr);
}

TEST_F(StructuralModuleGL, WindowClosedWithAShownVolumeEndsCleanly)
{
    fileManager->getController()->loadNiftiFile(writeHalfVolume());
    std::weak_ptr<AcquisitionModule> module = structuralModule();
    ASSERT_FALSE(module.expired());
    ASSERT_TRUE(waitFor([&] { return module.lock()->getNumInitializedRenderingSurfaces() == 4; }, 20000));
    fileManager.reset();
    // As at the end of the program: the window releases its modules first,
    // while their views and contexts still exist.
    window.reset();
    EXPECT_TRUE(module.expired());
}

TEST_F(StructuralModuleGL, VolumeBeyondTheTextureLimitsSaysWhyAndOpensNoTab)
{
    // 4096 voxels across: twice llvmpipe's GL_MAX_3D_TEXTURE_SIZE.
    const std::uint16_t dims[3] = {4096, 16, 16};
    const std::string refusal = OpenGLTextureLimits::refusal(dims, OpenGLTextureLimits::UNSIGNED_16);
    if (refusal.empty())
        GTEST_SKIP() << "this OpenGL holds 3-D textures of 4096 voxels";
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = 4096;
    fields.dim[2] = fields.dim[3] = 16;
    const std::vector<std::int16_t> voxels(std::size_t(4096) * 16 * 16, 7);
    const std::string path = QDir::tempPath().toStdString() + "/feln_volume_submodule_wide_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    std::shared_ptr<ModelAcquisitionSet> set = fileManager->getModelAcquisitionSet();
    const std::size_t loadedBefore = set->getAcquisitions().size();

    ModalCloser closer;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    fileManager->getController()->loadNiftiFile(path);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    QFile::remove(QString::fromStdString(path));

    EXPECT_EQ(set->getAcquisitions().size(), loadedBefore + 1) << "the file itself was read";
    EXPECT_EQ(closer.seen, QStringList{"Alert|" + QString::fromStdString(refusal)});
    EXPECT_EQ(refusal, "The volume of 4096 x 16 x 16 voxels cannot be shown: this OpenGL takes at most 2048 voxels "
                       "along each axis of a 3-D texture.");
    EXPECT_NE(errors.find(refusal), std::string::npos) << errors;
    EXPECT_FALSE(structuralModule()) << "no tab for a volume the views cannot hold";
}
