// A NIfTI file opened the way the application opens it (file manager, main
// window, structural module) whose content differs along each axis: the
// three 2D views are read back and each must show its own plane, first at
// the middle slices the slicing sub-module starts with and then after a
// slice is set through the slice model. FELN_SCREENSHOT names a PNG that
// receives the three 2D frames side by side.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/QWidgetOpenGL.h"
#include "shell/QMainWindowFELN.h"
#include "shell/core/StateManager.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

constexpr int N = 16;
constexpr std::int16_t HIGH = 1000;


bool centred(int i)
{
    return std::abs(2 * i - (N - 1)) < N / 2; // voxels 4 .. 11 of 16
}

// 16^3 int16 voxels of 1 mm, HIGH where (z >= 8 and x is central) or
// (z < 8 and y is central), else 0. The pattern is symmetric under the
// loader's x and y reversal (RAS to LPS), so each view's picture is fixed:
// axial (z = 8th slice): a bright band across the middle rows; coronal: the
// bottom half bright, the top half bright in the middle columns; sagittal:
// the top half bright, the bottom half bright in the middle columns.
std::string writeAxesVolume()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
    std::vector<std::int16_t> voxels(N * N * N);
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                voxels[(z * N + y) * N + x] = (z >= N / 2 ? centred(x) : centred(y)) ? HIGH : 0;
    const std::string path = feln_test::removedAtExit(QDir::tempPath().toStdString() + "/feln_slicing_axes_" +
                                                      std::to_string(QCoreApplication::applicationPid()) + ".nii");
    feln_test::writeNifti(path, fields, voxels);
    return path;
}


/// The 4 x 4 cells of the square viewport, row by row from the top: '#'
/// bright, '.' dark, '?' neither (mean red of a box around the cell centre).
std::string cells(const QImage& frame)
{
    const int side = std::min(frame.width(), frame.height());
    const int x0 = (frame.width() - side) / 2;
    const int y0 = (frame.height() - side) / 2;
    const int half = side / 16;
    std::string out;
    for (int row = 0; row < 4; ++row)
    {
        for (int col = 0; col < 4; ++col)
        {
            const int cx = x0 + (2 * col + 1) * side / 8;
            const int cy = y0 + (2 * row + 1) * side / 8;
            long long sum = 0, count = 0;
            for (int y = cy - half; y <= cy + half; ++y)
                for (int x = cx - half; x <= cx + half; ++x)
                {
                    sum += qRed(frame.pixel(x, y));
                    ++count;
                }
            const double mean = static_cast<double>(sum) / count;
            out += mean > 200 ? '#' : (mean < 50 ? '.' : '?');
        }
        if (row < 3)
            out += '/';
    }
    return out;
}

class SlicingModuleGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        feln_test::MainWindowGlTest::TearDown();
        if (!file.empty())
            QFile::remove(QString::fromStdString(file));
    }
    std::string file;
    QImage grab(AcquisitionModule& module, VisualizationModule::View view) { return feln_test::frameOf(module, view); }
};
} // namespace

TEST_F(SlicingModuleGL, EachTwoDViewShowsItsOwnPlaneAndFollowsTheSliceModel)
{
    file = writeAxesVolume();
    fileManager->getController()->loadNiftiFile(file);
    std::shared_ptr<AcquisitionModule> module = std::dynamic_pointer_cast<AcquisitionModule>(
        window->getModuleManager()->getModule(std::string("AcquisitionModule")));
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));

    // The slicing sub-module follows the volume hub and starts in the middle.
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
    ASSERT_NE(slicing, nullptr);
    Model2DSlice* slice = slicing->getModel2DSlice();
    ASSERT_NE(slice, nullptr);
    ASSERT_NE(slicing->getModel3DClipping(), nullptr);
    ASSERT_NE(slicing->getSliceSynchronizer(), nullptr);
    EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), N / 2);
    EXPECT_EQ(slice->getCoronalSlice(Model2DSlice::VIEW_ORDER), N / 2);
    EXPECT_EQ(slice->getSagittalSlice(Model2DSlice::VIEW_ORDER), N / 2);
    StateManager* manager = module->getStateManager();
    EXPECT_TRUE(manager->isActivated("2D_SLICE"));
    EXPECT_TRUE(manager->isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
    EXPECT_TRUE(manager->isAdded("3D_CLIPPING"));
    EXPECT_FALSE(manager->isActivated("3D_CLIPPING"));
    EXPECT_TRUE(manager->isAdded("SLICE_SYNCRONIZER"));
    EXPECT_FALSE(slicing->getModel3DClipping()->isActivated());

    Model3DClipping* clipping = slicing->getModel3DClipping();
    EXPECT_EQ(clipping->getLeftClipping(Model3DClipping::VOLUME), 1);
    EXPECT_EQ(clipping->getRightClipping(Model3DClipping::VOLUME), N);
    EXPECT_EQ(clipping->getBottomClipping(Model3DClipping::VOLUME), 1);
    EXPECT_EQ(clipping->getTopClipping(Model3DClipping::VOLUME), N);
    EXPECT_EQ(clipping->getFrontClipping(Model3DClipping::VOLUME), N);

    // Clipping switches off 2D slicing and the slice-to-clipping feature; both
    // come back with it off. A second call of the last hook changes nothing.
    clipping->setActivated(true);
    clipping->notify(nullptr);
    EXPECT_FALSE(manager->isActivated("2D_SLICE"));
    EXPECT_FALSE(manager->isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
    clipping->setActivated(false);
    clipping->notify(nullptr);
    EXPECT_TRUE(manager->isActivated("2D_SLICE"));
    EXPECT_TRUE(manager->isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
    slicing->onAllRenderingSurfacesCreated();
    EXPECT_TRUE(manager->isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));

    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(hub, nullptr);
    Model3DRendering* rendering3D = hub->getModel3DRendering();
    ASSERT_NE(rendering3D, nullptr);
    EXPECT_EQ(rendering3D->getHighlightedPlaneAxial(), 8u);
    EXPECT_EQ(rendering3D->getHighlightedPlaneCoronal(), 9u) << "volume order counts coronal back";
    EXPECT_EQ(rendering3D->getHighlightedPlaneSagittal(), 8u);
    float l, r, b, t, f, k;
    rendering3D->getProxyGeometryDim(l, r, b, t, f, k);
    EXPECT_FLOAT_EQ(l, -1.0f);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(b, -1.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);

    const std::string axial = "..../####/####/....";
    const std::string coronal = ".##./.##./####/####";
    const std::string sagittal = "####/####/.##./.##.";
    const VisualizationModule::View views[3] = {VisualizationModule::VIEW_AXIAL, VisualizationModule::VIEW_CORONAL,
                                                VisualizationModule::VIEW_SAGITTAL};
    // Let the dock layout give the 2D column its share of the height.
    waitFor(
        [&] {
            auto* coronalView = dynamic_cast<QWidget*>(module->getRenderingSurface(VisualizationModule::VIEW_CORONAL));
            return coronalView != nullptr && coronalView->height() >= 150;
        },
        3000);
    QImage frames[3];
    for (int v = 0; v < 3; ++v)
        frames[v] = grab(*module, views[v]);
    EXPECT_EQ(cells(frames[0]), axial);
    EXPECT_EQ(cells(frames[1]), coronal);
    EXPECT_EQ(cells(frames[2]), sagittal);
    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        int w = 0, h = 0;
        for (const QImage& frame : frames)
        {
            w = std::max(w, frame.width());
            h = std::max(h, frame.height());
        }
        QImage montage(3 * w, h, QImage::Format_RGB32);
        montage.fill(Qt::darkBlue);
        QPainter painter(&montage);
        for (int v = 0; v < 3; ++v)
            painter.drawImage(v * w, 0, frames[v]);
        painter.end();
        EXPECT_TRUE(montage.save(shot)) << shot;
    }

    // Slices set through the slice model: coronal 1 samples y = 15 (not
    // central: only the top half's middle columns are bright), axial 16
    // samples z = 15 (the middle columns bright on every row). The sagittal
    // view stays.
    slice->notify(slice->setCoronalSlice(1), nullptr);
    slice->notify(slice->setAxialSlice(N), nullptr);
    EXPECT_EQ(cells(grab(*module, VisualizationModule::VIEW_CORONAL)), ".##./.##./..../....");
    EXPECT_EQ(cells(grab(*module, VisualizationModule::VIEW_AXIAL)), ".##./.##./.##./.##.");
    EXPECT_EQ(cells(grab(*module, VisualizationModule::VIEW_SAGITTAL)), sagittal);
    EXPECT_EQ(rendering3D->getHighlightedPlaneCoronal(), static_cast<unsigned>(N));

    std::weak_ptr<AcquisitionModule> gone = module;
    module.reset();
    window->visualuzationTabClosed(0);
    EXPECT_TRUE(gone.expired());
    QApplication::processEvents();
}
