// The transformation sub-module in the application's own window, on a NIfTI
// file opened through the file manager: drags sent to the views as the
// window system sends them rotate the 3D view and zoom a 2D view (read back
// as pixels), a press gives a view the focus and the "Misc." tab then saves
// that view's picture. FELN_SCREENSHOT names a PNG that receives the 3D view
// before and after the rotation and the axial view before and after the zoom.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/transformation/ControllerToolTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/transformation/QToolTransformation.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/misc/QTabMisc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::waitFor;

constexpr int N = 16;

// 16^3 voxels of 1 mm: bright where x < 8 and 4 <= y < 12, else 0. The
// axial view shows a bright bar from one side to the middle, half the height
// of the view; the 3D view shows a slab on one side of the cube.
std::string writeSlabVolume()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
    std::vector<std::int16_t> voxels(N * N * N);
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                voxels[(z * N + y) * N + x] = (x < N / 2 && y >= N / 4 && y < 3 * N / 4) ? 1000 : 0;
    const std::string path = QDir::tempPath().toStdString() + "/feln_transformation_slab_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

struct Square
{
    int x0, y0, side;
};

Square squareOf(const QImage& frame)
{
    const int side = std::min(frame.width(), frame.height());
    return {(frame.width() - side) / 2, (frame.height() - side) / 2, side};
}

/// Mean red over the box [u0, u1] x [v0, v1] of the square viewport, in
/// fractions of its side from the top left.
double meanRed(const QImage& frame, double u0, double u1, double v0, double v1)
{
    const Square s = squareOf(frame);
    long long sum = 0, count = 0;
    for (int y = s.y0 + static_cast<int>(v0 * s.side); y < s.y0 + static_cast<int>(v1 * s.side); ++y)
        for (int x = s.x0 + static_cast<int>(u0 * s.side); x < s.x0 + static_cast<int>(u1 * s.side); ++x)
        {
            sum += qRed(frame.pixel(x, y));
            ++count;
        }
    return count > 0 ? static_cast<double>(sum) / count : 0.0;
}

/// Rows of the square viewport whose pixel in the column at `u` is bright.
int brightRows(const QImage& frame, double u)
{
    const Square s = squareOf(frame);
    const int x = s.x0 + static_cast<int>(u * s.side);
    int rows = 0;
    for (int y = s.y0; y < s.y0 + s.side; ++y)
        rows += qRed(frame.pixel(x, y)) > 127; // half way up the blended edge
    return rows;
}

class TransformationModuleGL : public feln_test::MainWindowGlTest
{
protected:
    void SetUp() override
    {
        feln_test::MainWindowGlTest::SetUp();
        file = writeSlabVolume();
        fileManager->getController()->loadNiftiFile(file);
        module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
        ASSERT_TRUE(module);
        ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
        // Let the dock layout give every view its share.
        waitFor(
            [&] {
                QWidget* axial = feln_test::viewWidget(*module, VisualizationModule::VIEW_AXIAL);
                return axial != nullptr && axial->height() >= 150;
            },
            3000);
        transformation = dynamic_cast<VisSubModuleTransformation*>(module->getVisSubModule("VisSubModuleTransformation"));
        ASSERT_NE(transformation, nullptr);
    }

    void TearDown() override
    {
        module.reset();
        feln_test::MainWindowGlTest::TearDown();
        QFile::remove(QString::fromStdString(file));
    }

    std::string file;
    std::shared_ptr<AcquisitionModule> module;
    VisSubModuleTransformation* transformation = nullptr;
};
} // namespace

TEST_F(TransformationModuleGL, ALeftDragInThe3DViewRotatesTheVolume)
{
    Model3DTransformation* model = transformation->getModel3DTransformation();
    ASSERT_NE(model, nullptr);
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(hub, nullptr);
    // The view shows the cube at 1 / 1.3 of its width.
    EXPECT_EQ(hub->getModel3DRendering()->getProjectionMatrix(), model->getProjectionMatrix(true));
    EXPECT_NEAR(hub->getModel3DRendering()->getProjectionMatrix()[0][0], 1 / 1.3f, 1e-6f);

    QWidget* view = feln_test::viewWidget(*module, VisualizationModule::VIEW_3D);
    ASSERT_NE(view, nullptr);
    const QImage before = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    const double left = meanRed(before, 0.25, 0.4, 0.45, 0.55);
    const double right = meanRed(before, 0.6, 0.75, 0.45, 0.55);
    ASSERT_GT(std::abs(left - right), 60.0) << "the slab lies on one side: " << left << " " << right;

    // 60 moves to the right: 60 steps of 3 degrees about the vertical axis.
    const QPoint centre(view->width() / 2, view->height() / 2);
    std::vector<QPoint> path;
    for (int i = 1; i <= 60; ++i)
        path.emplace_back(centre.x() + i, centre.y());
    feln_test::dragInView(view, centre, path);

    const glm::mat4 half = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 1, 0));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(model->getRotationMatrix()[c][r], half[c][r], 1e-4f);
    EXPECT_EQ(module->getRenderingSurfaceSet()->getFocus(), RenderingSurfaceSet::FOCUS_3D);

    const QImage after = feln_test::frameOf(*module, VisualizationModule::VIEW_3D);
    EXPECT_NEAR(meanRed(after, 0.25, 0.4, 0.45, 0.55), right, 25.0) << "the slab is on the other side";
    EXPECT_NEAR(meanRed(after, 0.6, 0.75, 0.45, 0.55), left, 25.0);

    // The right button drags nothing.
    const glm::mat4 turned = model->getRotationMatrix();
    feln_test::dragInView(view, centre, {QPoint(centre.x() + 40, centre.y() + 40)}, Qt::RightButton);
    EXPECT_EQ(model->getRotationMatrix(), turned);

    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        QImage montage(before.width() * 2, before.height(), QImage::Format_RGB32);
        QPainter painter(&montage);
        painter.drawImage(0, 0, before);
        painter.drawImage(before.width(), 0, after);
        painter.end();
        montage.save(QString(shot) + "_3d.png");
    }
}

TEST_F(TransformationModuleGL, AZoomDragInAnAxialViewZoomsItAndLeavesTheOthers)
{
    auto* panel = dynamic_cast<QToolTransformation*>(window->getTool("ToolTransformation", "Exploration"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getController(), transformation->getControllerToolTransformation());
    auto* zoom = panel->findChild<QRadioButton*>("m_radioButtonMouseScale");
    ASSERT_NE(zoom, nullptr);
    ASSERT_TRUE(zoom->isEnabled());
    zoom->click();
    EXPECT_EQ(transformation->getModel2DTransformation()->getMouseMode(), Model2DTransformation::ZOOM);

    QWidget* axial = feln_test::viewWidget(*module, VisualizationModule::VIEW_AXIAL);
    ASSERT_NE(axial, nullptr);
    const QImage before = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    // The bar covers half the height of the view on one side.
    const double u = meanRed(before, 0.2, 0.3, 0.45, 0.55) > 200 ? 0.25 : 0.75;
    const int rowsBefore = brightRows(before, u);
    const Square s = squareOf(before);
    EXPECT_NEAR(rowsBefore, s.side / 2, 4);

    // 100 device pixels down in one move: a zoom by 1.2.
    const qreal ratio = axial->devicePixelRatioF();
    const QPoint start(axial->width() / 2, axial->height() / 2);
    feln_test::dragInView(axial, start, {QPoint(start.x(), start.y() + qRound(100 / ratio))});
    const QImage after = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    EXPECT_NEAR(brightRows(after, u), 1.2 * rowsBefore, 4);
    EXPECT_EQ(module->getRenderingSurfaceSet()->getFocus(), RenderingSurfaceSet::FOCUS_AXIAL);
    EXPECT_NEAR(transformation->getModel2DTransformation()->getAxialData().getScalingMatrix()[0][0], 1.2f, 1e-5f);
    EXPECT_EQ(transformation->getModel2DTransformation()->getCoronalData().getScalingMatrix(), glm::mat4(1.0f));

    // Reset from the panel brings the view back.
    auto* reset = panel->findChild<QPushButton*>("m_pushButtonResetMouseTools");
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset->isEnabled());
    reset->click();
    EXPECT_EQ(transformation->getModel2DTransformation()->getAxialData().getScalingMatrix(), glm::mat4(1.0f));
    EXPECT_NEAR(brightRows(feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL), u), rowsBefore, 2);

    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        QImage montage(before.width() * 2, before.height(), QImage::Format_RGB32);
        QPainter painter(&montage);
        painter.drawImage(0, 0, before);
        painter.drawImage(before.width(), 0, after);
        painter.end();
        montage.save(QString(shot) + "_axial_zoom.png");
    }
}

TEST_F(TransformationModuleGL, APressGivesTheViewTheFocusAndTheMiscTabSavesItsPicture)
{
    RenderingSurfaceSet* views = module->getRenderingSurfaceSet();
    const struct
    {
        VisualizationModule::View view;
        int focus;
    } presses[] = {{VisualizationModule::VIEW_CORONAL, RenderingSurfaceSet::FOCUS_CORONAL},
                   {VisualizationModule::VIEW_3D, RenderingSurfaceSet::FOCUS_3D},
                   {VisualizationModule::VIEW_AXIAL, RenderingSurfaceSet::FOCUS_AXIAL}};
    for (const auto& p : presses)
    {
        QWidget* view = feln_test::viewWidget(*module, p.view);
        ASSERT_NE(view, nullptr);
        // The right button too: the focus follows every press.
        feln_test::clickInView(view, QPoint(view->width() / 3, view->height() / 3), Qt::RightButton);
        EXPECT_EQ(views->getFocus(), p.focus) << p.view;
    }
    // A plain left click in the axial view, without a drag, keeps the picture.
    QWidget* axial = feln_test::viewWidget(*module, VisualizationModule::VIEW_AXIAL);
    feln_test::clickInView(axial, QPoint(axial->width() / 2, axial->height() / 2));
    EXPECT_EQ(views->getFocus(), RenderingSurfaceSet::FOCUS_AXIAL);

    auto* misc = window->findChild<QTabMisc*>();
    ASSERT_NE(misc, nullptr);
    auto* save = misc->findChild<QPushButton*>("m_pushButtonSaveImage");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    const QString target = QDir::temp().filePath(QString("feln_axial_%1.png").arg(QCoreApplication::applicationPid()));
    QFile::remove(target);
    bool answered = false;
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(target);
        else
            dialog->selectFile(target);
        answered = QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    save->click();
    ASSERT_TRUE(answered) << "no file dialog came up";
    const QImage saved(target);
    QFile::remove(target);
    ASSERT_FALSE(saved.isNull());
    const QImage axialFrame = feln_test::frameOf(*module, VisualizationModule::VIEW_AXIAL);
    ASSERT_EQ(saved.size(), axialFrame.size());
    // The axial view's picture: the bar on one side, half the view high.
    EXPECT_NEAR(meanRed(saved, 0.2, 0.3, 0.3, 0.7), meanRed(axialFrame, 0.2, 0.3, 0.3, 0.7), 3.0);
    EXPECT_NEAR(meanRed(saved, 0.7, 0.8, 0.3, 0.7), meanRed(axialFrame, 0.7, 0.8, 0.3, 0.7), 3.0);
    EXPECT_GT(std::abs(meanRed(saved, 0.2, 0.3, 0.3, 0.7) - meanRed(saved, 0.7, 0.8, 0.3, 0.7)), 150.0);
}
