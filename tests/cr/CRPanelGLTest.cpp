// The CR panel in the application's own window, on a NIfTI head phantom
// opened through the file manager: the panel sits on the "Exploration" tool
// tab at its cells, and the manual, automatic and temporal paths lead it
// through its pages with the buttons enabled as each step allows.
// FELN_SCREENSHOT names a PNG that receives the window on the peeling page.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"
#include "tests/modules/transfer_function/FileDialogDriver.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/core/CRVolume.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/CR/panel/QToolCR.h"
#include "modules/visualization/submodules/CR/panel/Ui_QToolCR.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/ControllerMouseHandlerPainting.h"
#include "modules/visualization/submodules/CR/render/CRLineRenderer.h"
#include "modules/visualization/submodules/CR/render/CRRenderer2D.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/RaycastingWithCroppingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <string>
#include <cstdlib>

namespace
{
using feln_test::waitFor;

constexpr int PANEL_HEAD_N = 96;

// A shell head of 1 mm voxels centred in the volume: scalp from 35 to 40 mm,
// a dark gap down to 29 mm, brain inside.
std::string writeHead()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = PANEL_HEAD_N;
    std::vector<std::int16_t> voxels(std::size_t(PANEL_HEAD_N) * PANEL_HEAD_N * PANEL_HEAD_N);
    for (int z = 0; z < PANEL_HEAD_N; ++z)
        for (int y = 0; y < PANEL_HEAD_N; ++y)
            for (int x = 0; x < PANEL_HEAD_N; ++x)
            {
                const float r = std::sqrt((x + 0.5f - 48) * (x + 0.5f - 48) + (y + 0.5f - 48) * (y + 0.5f - 48) +
                                          (z + 0.5f - 48) * (z + 0.5f - 48));
                voxels[(std::size_t(z) * PANEL_HEAD_N + y) * PANEL_HEAD_N + x] = r > 40 ? 0 : r >= 35 ? 1000 : r >= 29 ? 50 : 700;
            }
    const std::string path = QDir::tempPath().toStdString() + "/feln_cr_panel_head_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

class CRPanelGL : public feln_test::MainWindowGlTest
{
protected:
    // The tests that read the panel and the CR model only, never a frame or a
    // view's pixels, get views of half the usual height, which leaves
    // llvmpipe half the pixels to draw; those that paint on the 3D view or
    // read it keep the usual window.
    QSize windowSize() const override
    {
        static const std::set<std::string> modelOnly = {
            "PanelSitsOnTheExplorationTabAtItsCells", "AutomaticPathFromThePlaneToThePeeling",
            "ManualPathEnablesCropOnceThePaintingEnds", "TemporalPathPicksTwoPointsAndCropsWithoutTheFace"};
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test != nullptr && modelOnly.count(test->name()) > 0)
            return QSize(1200, 600);
        return feln_test::MainWindowGlTest::windowSize();
    }

    void SetUp() override
    {
        feln_test::MainWindowGlTest::SetUp();
        file = writeHead();
        fileManager->getController()->loadNiftiFile(file);
        module = moduleOfClass<AcquisitionModule>("AcquisitionModule");
        ASSERT_TRUE(module);
        ASSERT_TRUE(waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 20000));
        cr = dynamic_cast<VisSubModuleCRBase*>(module->getVisSubModule("VisSubModuleCR"));
        ASSERT_NE(cr, nullptr);
        panel = dynamic_cast<QToolCR*>(window->getTool("ToolCR", "Exploration"));
        ASSERT_NE(panel, nullptr);
        ui = panel->form();
        auto* volume =
            dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
        ASSERT_NE(volume, nullptr);
        volume->getModelVolume()->setThreshold(500);
    }

    void TearDown() override
    {
        panel = nullptr;
        module.reset();
        feln_test::MainWindowGlTest::TearDown();
        QFile::remove(QString::fromStdString(file));
    }

    int page() const { return ui->m_stackedWidgetCR->currentIndex(); }

    /// Crop from the painted mesh at depth 12 and the 3D view without and with the crop.
    void cropManually(QImage& uncropped, QImage& cropped)
    {
        ASSERT_TRUE(ui->m_manualCropPushButton->isEnabled());
        ui->m_manualCropPushButton->click();
        ASSERT_TRUE(cr->getModelCR()->isCropComputed());
        ui->m_sliderDepthCR->setValue(std::min(12, ui->m_sliderDepthCR->maximum()));
        cr->getCropCaster()->setCropEnabled(false);
        uncropped = feln_test::frameOf(*module, 0);
        cr->getCropCaster()->setCropEnabled(true);
        cropped = feln_test::frameOf(*module, 0);
    }

    std::string file;
    std::shared_ptr<AcquisitionModule> module;
    VisSubModuleCRBase* cr = nullptr;
    QToolCR* panel = nullptr;
    Ui_QToolCR* ui = nullptr;
};

TEST_F(CRPanelGL, PanelSitsOnTheExplorationTabAtItsCells)
{
    auto* grid = qobject_cast<QGridLayout*>(panel->parentWidget()->layout());
    ASSERT_NE(grid, nullptr);
    const int index = grid->indexOf(panel);
    ASSERT_GE(index, 0);
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(rowSpan, 2);
    EXPECT_EQ(columnSpan, 1);
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(panel->getController(), cr->getControllerCRTab());
    EXPECT_FALSE(ui->m_buttonLoadCR->isEnabled());
    // The model has the volume's geometry.
    EXPECT_FLOAT_EQ(cr->getModelCR()->getMaxPhySlice(), 96.0f);
    // The 3D view runs the volume, then the depth maps, then the stroke; each
    // 2D view has its CR line pass.
    const auto& passes = module->getRenderer3D()->getSubRenderers();
    const auto at = [&](const SubRendererBase* pass) { return std::find(passes.begin(), passes.end(), pass); };
    ASSERT_NE(at(cr->getCRRenderer3D()), passes.end());
    ASSERT_NE(at(cr->getCRLineRenderer()), passes.end());
    EXPECT_LT(at(cr->getCRRenderer3D()), at(cr->getCRLineRenderer()));
    auto* volume =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    EXPECT_LT(at(volume->getRaycastingVolumeRenderer3D()), at(cr->getCRRenderer3D()));
    felnAbstractRender* renderers2D[3] = {module->getRendererAxial(), module->getRendererCoronal(),
                                          module->getRendererSagittal()};
    for (int view = 0; view < 3; ++view)
    {
        const auto& list = renderers2D[view]->getSubRenderers();
        EXPECT_NE(std::find(list.begin(), list.end(), cr->getCRRenderer2D(view)), list.end()) << view;
    }
    // The crop caster waits aside until CR is switched on.
    EXPECT_NE(volume->getRaycastingVolumeRenderer3D()->getRaycastingShader(), cr->getCropCaster());
}

TEST_F(CRPanelGL, AutomaticPathFromThePlaneToThePeeling)
{
    ui->m_buttonSemiCR->click();
    EXPECT_EQ(page(), 2);
    ModelCRUIState* state = cr->getModelCRUIState();
    EXPECT_TRUE(state->isCRActivated());
    EXPECT_TRUE(state->isSliceSelectionActivated());
    EXPECT_TRUE(ui->m_SliderCREOI->isEnabled());
    EXPECT_TRUE(ui->m_selectROICR->isEnabled());
    EXPECT_FALSE(ui->m_nextROICR->isEnabled());
    EXPECT_FALSE(ui->m_resetROICR->isEnabled());
    EXPECT_EQ(ui->m_SliderCREOI->maximum(), PANEL_HEAD_N);

    // The spin box drives the slice it shows, and so does the slider.
    ui->m_spinBoxROICR->setValue(40);
    EXPECT_EQ(cr->getModelCR()->getSlice(), 40);
    EXPECT_EQ(ui->m_SliderCREOI->value(), 40);
    ui->m_SliderCREOI->setValue(48);
    EXPECT_EQ(cr->getModelCR()->getSlice(), 48);
    EXPECT_EQ(ui->m_spinBoxROICR->value(), 48);

    ui->m_selectROICR->click();
    ASSERT_TRUE(cr->getModelCR()->isMeshCreated());
    EXPECT_FALSE(state->isSliceSelectionActivated());
    EXPECT_FALSE(ui->m_SliderCREOI->isEnabled());
    EXPECT_FALSE(ui->m_spinBoxROICR->isEnabled());
    EXPECT_FALSE(ui->m_selectROICR->isEnabled());
    EXPECT_TRUE(ui->m_nextROICR->isEnabled());
    EXPECT_TRUE(ui->m_resetROICR->isEnabled());

    ui->m_nextROICR->click();
    ASSERT_EQ(page(), 3);
    EXPECT_EQ(cr->getModelCR()->getMaxSliceDepth(), 91);
    EXPECT_EQ(ui->m_sliderDepthCR->maximum(), 90);
    EXPECT_EQ(ui->m_sliderDepthCR->value(), 1);
    EXPECT_FALSE(cr->getModelCR()->Mesh()->faceMap().empty());
    // A typed distance snaps to the distance of the layer it selects.
    ui->m_doubleSpinBoxDepthCR->setValue(cr->getModelCR()->getThickness() + 2.6);
    EXPECT_EQ(ui->m_sliderDepthCR->value(), cr->getModelCR()->getSlideDepth());
    EXPECT_FLOAT_EQ(float(ui->m_doubleSpinBoxDepthCR->value()),
                    std::round(cr->getModelCR()->getCropDistance() * 100.0f) / 100.0f);
    EXPECT_DOUBLE_EQ(ui->m_doubleSpinBoxDepthCR->singleStep(), 0.5);
    ui->m_sliderDepthCR->setValue(10);
    EXPECT_EQ(cr->getModelCR()->getSlideDepth(), 10);
    EXPECT_TRUE(ui->m_saveCR->isEnabled());
    EXPECT_TRUE(ui->m_checkboxDrawLineCR->isChecked());
    {
        // "Save" completes a name typed without extension with ".txt".
        QTemporaryDir settings;
        ASSERT_TRUE(settings.isValid());
        const QString typed = settings.filePath(QStringLiteral("crop"));
        {
            feln_test::FileDialogDriver files({typed});
            ui->m_saveCR->click();
            EXPECT_EQ(files.filters, QStringList{QStringLiteral("(*.txt)")});
        }
        QFile file(typed + QStringLiteral(".txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no crop.txt";
        EXPECT_EQ(file.readAll().split('\n').size(), 5) << "four lines";
        EXPECT_FALSE(QFile::exists(typed));
    }

    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == QStringLiteral("Exploration"))
                    tabs->setCurrentIndex(i);
        QApplication::processEvents();
        window->grab().save(QString(shot) + "_cr_peeling.png");
    }

    ui->m_resetDepthCR->click();
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(state->isCRActivated());
    EXPECT_FALSE(cr->getModelCR()->isMeshCreated());
    EXPECT_FALSE(cr->getModelCR()->isCropComputed());
}

TEST_F(CRPanelGL, ManualPathEnablesCropOnceThePaintingEnds)
{
    ui->m_buttonManualCR->click();
    EXPECT_EQ(page(), 4);
    EXPECT_TRUE(ui->m_paintPushButton->isEnabled());
    EXPECT_TRUE(ui->m_manualCancelPushButton->isEnabled());
    EXPECT_FALSE(ui->m_manualCropPushButton->isEnabled());
    EXPECT_FALSE(ui->m_manualResetPushButton->isEnabled());

    ui->m_paintPushButton->click();
    ModelCRUIState* state = cr->getModelCRUIState();
    EXPECT_TRUE(state->isPaintingActivated());
    EXPECT_FALSE(ui->m_manualCancelPushButton->isEnabled());

    // What the painting handler does on release: painting off, the painted mesh set.
    state->notify(state->setPaitingActivated(false), nullptr);
    ModelCR* model = cr->getModelCR();
    auto painted = std::shared_ptr<felnHalfMesh>(model->prepareSemiCRMesh(500));
    model->notify(model->setMesh(painted), nullptr);
    EXPECT_EQ(page(), 4);
    EXPECT_TRUE(ui->m_manualCropPushButton->isEnabled());
    EXPECT_TRUE(ui->m_manualResetPushButton->isEnabled());
    EXPECT_TRUE(ui->m_manualCancelPushButton->isEnabled());

    ui->m_manualResetPushButton->click();
    EXPECT_FALSE(model->isMeshCreated());
    EXPECT_FALSE(ui->m_manualCropPushButton->isEnabled());
    ui->m_manualCancelPushButton->click();
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(state->isCRActivated());
}

TEST_F(CRPanelGL, TemporalPathPicksTwoPointsAndCropsWithoutTheFace)
{
    // The cursor: the outer eye corners at the front of the head (-y in LPS).
    ControllerCRTab* controller = cr->getControllerCRTab();
    const CRVolume volume(module->getAcquisition());
    const CRVolumeGeometry g = volume.geometry();
    unsigned short indices[3] = {30, 12, 44};
    float position[3] = {0, 0, 0};
    controller->setCursorReader([&](unsigned short out[3], float at[3]) {
        std::copy(indices, indices + 3, out);
        std::copy(position, position + 3, at);
        return true;
    });

    ui->m_buttonTemporalCR->click();
    EXPECT_EQ(page(), 5);
    EXPECT_TRUE(cr->getModelCRUIState()->isPointSelectionActivated());
    EXPECT_TRUE(ui->m_pushButtonRightPick->isEnabled());
    EXPECT_TRUE(ui->m_pushButtonLeftPick->isEnabled());
    EXPECT_FALSE(ui->m_pushButtonPointPickNext->isEnabled());
    EXPECT_FALSE(ui->m_pushButtonTempPointReset->isEnabled());

    auto pickBoth = [&] {
        const float right[3] = {30.0f, 14.0f, 44.0f}, left[3] = {66.0f, 14.0f, 44.0f};
        g.toView(right, position);
        indices[0] = 30;
        ui->m_pushButtonRightPick->click();
        g.toView(left, position);
        indices[0] = 66;
        ui->m_pushButtonLeftPick->click();
    };
    pickBoth();
    EXPECT_EQ(ui->m_lineEditRightPoint->text(), QStringLiteral("(30,12,44)"));
    EXPECT_EQ(ui->m_lineEditLeftPoint->text(), QStringLiteral("(66,12,44)"));
    EXPECT_TRUE(ui->m_pushButtonPointPickNext->isEnabled());
    EXPECT_FALSE(ui->m_pushButtonRightPick->isEnabled());
    EXPECT_FALSE(ui->m_pushButtonLeftPick->isEnabled());
    EXPECT_TRUE(ui->m_pushButtonTempPointReset->isEnabled());

    ui->m_pushButtonTempPointReset->click();
    EXPECT_TRUE(ui->m_lineEditRightPoint->text().isEmpty());
    EXPECT_TRUE(ui->m_lineEditLeftPoint->text().isEmpty());
    EXPECT_FALSE(ui->m_pushButtonPointPickNext->isEnabled());
    EXPECT_TRUE(ui->m_pushButtonRightPick->isEnabled());
    EXPECT_FALSE(ui->m_pushButtonTempPointReset->isEnabled());

    pickBoth();
    ui->m_pushButtonPointPickNext->click();
    EXPECT_EQ(page(), 2);
    EXPECT_FALSE(cr->getModelCRUIState()->isPointSelectionActivated());
    EXPECT_TRUE(cr->getModelCRUIState()->isSliceSelectionActivated());
    ui->m_SliderCREOI->setValue(30);
    ui->m_selectROICR->click();
    ASSERT_TRUE(cr->getModelCR()->isMeshCreated());
    ui->m_nextROICR->click();
    ASSERT_EQ(page(), 3);
    // "Crop" ran the temporal stack: the face window's faces are off.
    int inactive = 0;
    for (const auto& [id, loop] : cr->getModelCR()->Mesh()->faceMap())
        inactive += loop->type == felnEntities::Loop::FACE && loop->active == 0;
    EXPECT_GT(inactive, 0);
}

} // namespace

TEST_F(CRPanelGL, TheHeadIsCroppedLayerByLayerFromThePanel)
{
    auto* volume =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    BaseRaycastingVolumeRenderer3D* rayCaster = volume->getRaycastingVolumeRenderer3D();
    BaseRaycastingShader* normal = rayCaster->getRaycastingShader();
    ASSERT_NE(cr->getCropCaster(), nullptr);
    const char* shot = std::getenv("FELN_SCREENSHOT");
    auto save = [&](const char* name) {
        if (shot != nullptr)
            feln_test::saveViews(*module, std::string(shot) + name + ".png");
    };
    save("_cr_off");

    ui->m_buttonSemiCR->click();
    EXPECT_EQ(rayCaster->getRaycastingShader(), cr->getCropCaster());
    // CR on, no layers yet: the crop caster shows the head as the normal one does.
    ui->m_selectROICR->click();
    ASSERT_TRUE(cr->getModelCR()->isMeshCreated());
    ui->m_nextROICR->click();
    ASSERT_TRUE(cr->getModelCR()->isCropComputed());
    EXPECT_TRUE(cr->getCropCaster()->isCropEnabled());

    // The same view uncropped, for comparison.
    cr->getCropCaster()->setCropEnabled(false);
    const QImage uncropped = feln_test::frameOf(*module, 0);
    cr->getCropCaster()->setCropEnabled(true);

    // Deeper layers peel more: each depth shows a picture of its own.
    std::vector<QImage> frames;
    for (int depth : {2, 8, 16})
    {
        ui->m_sliderDepthCR->setValue(depth);
        EXPECT_EQ(cr->getCRRenderer3D()->getSlideCrop(), depth);
        frames.push_back(feln_test::frameOf(*module, 0));
        save(("_cr_depth_" + std::to_string(depth)).c_str());
    }
    ASSERT_EQ(frames[0].size(), uncropped.size());
    EXPECT_NE(frames[0], uncropped);
    EXPECT_NE(frames[1], frames[0]);
    EXPECT_NE(frames[2], frames[1]);
    // The 2D views draw the selected layer's line.
    for (int view = 0; view < 3; ++view)
    {
        feln_test::frameOf(*module, view + 1);
        EXPECT_GT(cr->getCRRenderer2D(view)->getDrawnCount(), 0) << view;
    }

    // A distance typed into the box takes effect when it is complete.
    ui->m_doubleSpinBoxDepthCR->setFocus();
    ui->m_doubleSpinBoxDepthCR->selectAll();
    QTest::keyClicks(ui->m_doubleSpinBoxDepthCR, "12");
    QTest::keyClick(ui->m_doubleSpinBoxDepthCR, Qt::Key_Return);
    EXPECT_NEAR(cr->getModelCR()->getCropDistance(), 12.0f, cr->getModelCR()->getDepthStep());
    EXPECT_EQ(cr->getCRRenderer3D()->getSlideCrop(), cr->getModelCR()->getSlideDepth());
    EXPECT_GT(cr->getModelCR()->getSlideDepth(), 2);

    // Reset switches CR off: the normal caster is back.
    ui->m_resetDepthCR->click();
    EXPECT_EQ(rayCaster->getRaycastingShader(), normal);
    EXPECT_FALSE(cr->getCRRenderer3D()->isCRActivated());
    save("_cr_reset");
}

namespace
{
/// A closed loop of widget points around the centre of the view, radius in
/// pixels, one point every few degrees.
std::vector<QPoint> loopAround(QWidget* view, int radius, QPoint offset = QPoint(0, 0))
{
    std::vector<QPoint> points;
    const QPoint centre = QPoint(view->width() / 2, view->height() / 2) + offset;
    for (int degrees = 0; degrees <= 360; degrees += 6)
    {
        const double a = degrees * 3.141592653589793 / 180.0;
        points.emplace_back(centre.x() + int(radius * std::cos(a)), centre.y() + int(radius * std::sin(a)));
    }
    return points;
}
} // namespace

TEST_F(CRPanelGL, AStrokePaintedOnThe3DViewGivesAMeshThatCropsTheHead)
{
    ControllerMouseHandlerPainting* painting = cr->getPaintingHandler();
    ASSERT_NE(painting, nullptr);
    EXPECT_FALSE(painting->isAttached());
    QWidget* view = feln_test::viewWidget(*module, 0);
    ASSERT_NE(view, nullptr);
    // Painting off: a right-button drag does not reach the handler.
    feln_test::dragInView(view, QPoint(10, 10), {QPoint(20, 20)}, Qt::RightButton);
    EXPECT_EQ(painting->getStrokePointCount(), 0);
    EXPECT_FALSE(cr->getModelCR()->isMeshCreated());

    ui->m_buttonManualCR->click();
    ui->m_paintPushButton->click();
    EXPECT_TRUE(painting->isAttached());
    EXPECT_TRUE(cr->getCRLineRenderer()->isActive());
    // The tabs are locked while painting.
    bool toolTabsLocked = false;
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("File"))
                toolTabsLocked = !tabs->isEnabled() || !tabs->isTabEnabled(i);
    EXPECT_TRUE(toolTabsLocked);

    // The view as the user sees it before painting (the depth the mesh is built from).
    feln_test::frameOf(*module, 0);
    // One stroke round the middle of the head: the release builds the mesh.
    const std::vector<QPoint> stroke = loopAround(view, view->height() / 5);
    feln_test::dragInView(view, stroke.front(), stroke, Qt::RightButton);
    EXPECT_FALSE(painting->isAttached());
    EXPECT_FALSE(cr->getModelCRUIState()->isPaintingActivated());
    EXPECT_FALSE(cr->getCRLineRenderer()->isActive());
    ModelCR* model = cr->getModelCR();
    ASSERT_TRUE(model->isMeshCreated());
    EXPECT_GE(painting->getLastFaceCount(), 10);
    const felnHalfMeshReport report = checkHalfMesh(*model->Mesh());
    for (const std::string& problem : report.problems)
        ADD_FAILURE() << problem;
    EXPECT_EQ(report.boundaryLoops, 1);
    // The painted vertices lie on the head (view coordinates within the volume).
    std::vector<long> vertices;
    model->Mesh()->getAllVertices(&vertices);
    for (long v : vertices)
    {
        const auto* p = model->Mesh()->getVGeomPtr(v);
        EXPECT_LE(std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z), 1.8f);
    }

    // Crop from the painted mesh: the 3D view is peeled where it was painted.
    QImage uncropped, cropped;
    ASSERT_NO_FATAL_FAILURE(cropManually(uncropped, cropped));
    EXPECT_NE(cropped, uncropped);
    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
        feln_test::saveViews(*module, std::string(shot) + "_cr_painted.png");
}

TEST_F(CRPanelGL, ASecondStrokeOverTheFirstIsZippedIntoOneMesh)
{
    ControllerMouseHandlerPainting* painting = cr->getPaintingHandler();
    QWidget* view = feln_test::viewWidget(*module, 0);
    ModelCR* model = cr->getModelCR();
    EXPECT_EQ(painting->getDecimate().getMesh(), nullptr);
    ui->m_buttonManualCR->click();
    feln_test::frameOf(*module, 0);
    const int radius = view->height() / 6;
    // First stroke: left of the middle of the head.
    ui->m_paintPushButton->click();
    std::vector<QPoint> stroke = loopAround(view, radius, QPoint(-radius / 2, 0));
    feln_test::dragInView(view, stroke.front(), stroke, Qt::RightButton);
    ASSERT_TRUE(model->isMeshCreated());
    EXPECT_EQ(painting->getLastZipCode(), -1);
    const std::shared_ptr<felnHalfMesh> first = model->sharedMesh();
    // The border smoothed was the new mesh's, the one the model now holds.
    EXPECT_EQ(painting->getDecimate().getMesh(), static_cast<const felnAbstractMesh*>(first.get()));
    std::vector<long> faces;
    first->getAllFaces(&faces);
    const std::size_t firstFaces = faces.size();

    // Second stroke: right of the middle, over the right part of the first.
    ui->m_paintPushButton->click();
    ASSERT_TRUE(painting->isAttached());
    feln_test::frameOf(*module, 0);
    stroke = loopAround(view, radius, QPoint(radius / 2 + radius / 4, 0));
    testing::internal::CaptureStderr();
    feln_test::dragInView(view, stroke.front(), stroke, Qt::RightButton);
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warned.find("Error occurred while painting over volume."), std::string::npos) << warned;
    ASSERT_EQ(painting->getLastZipCode(), 0);
    // Last smoothed: the border the zipping cut, on the new mesh or on a copy of the first, never the first itself.
    EXPECT_NE(painting->getDecimate().getMesh(), nullptr);
    EXPECT_NE(painting->getDecimate().getMesh(), static_cast<const felnAbstractMesh*>(first.get()));
    EXPECT_FALSE(painting->isAttached());
    // One mesh, valid, with one border, larger than the first stroke's.
    ASSERT_TRUE(model->isMeshCreated());
    const felnHalfMeshReport report = checkHalfMesh(*model->Mesh());
    for (const std::string& problem : report.problems)
        ADD_FAILURE() << problem;
    EXPECT_EQ(report.boundaryLoops, 1);
    faces.clear();
    model->Mesh()->getAllFaces(&faces);
    EXPECT_GT(faces.size(), firstFaces + firstFaces / 4);

    // Crop from the zipped mesh peels the head under both strokes.
    QImage uncropped, cropped;
    ASSERT_NO_FATAL_FAILURE(cropManually(uncropped, cropped));
    ASSERT_EQ(cropped.size(), uncropped.size());
    // Changed pixels on both sides of the middle: where each stroke was painted.
    const QPoint centre(cropped.width() / 2, cropped.height() / 2);
    auto changedNear = [&](int dx) {
        int changed = 0;
        for (int y = -radius / 3; y <= radius / 3; ++y)
            for (int x = -radius / 3; x <= radius / 3; ++x)
            {
                const QPoint p = centre + QPoint(dx + x, y);
                if (cropped.rect().contains(p) && cropped.pixel(p) != uncropped.pixel(p))
                    ++changed;
            }
        return changed;
    };
    EXPECT_GT(changedNear(-radius), 0);
    EXPECT_GT(changedNear(radius + radius / 4), 0);
    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
        feln_test::saveViews(*module, std::string(shot) + "_cr_zipped.png");
}

/// The outline of a band: a rectangle `width` x `height` pixels about a centre.
std::vector<QPoint> bandOutline(QPoint centre, int width, int height)
{
    std::vector<QPoint> points;
    const QPoint corners[5] = {centre + QPoint(-width / 2, -height / 2), centre + QPoint(width / 2, -height / 2),
                               centre + QPoint(width / 2, height / 2), centre + QPoint(-width / 2, height / 2),
                               centre + QPoint(-width / 2, -height / 2)};
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 10; ++k)
            points.push_back(corners[side] + (corners[side + 1] - corners[side]) * k / 10);
    points.push_back(corners[4]);
    return points;
}

TEST_F(CRPanelGL, TwoBandsPaintedOverTheHeadArePeeledWhereTheDepthShownSays)
{
    // As a new user: two bands painted one after the other, the second over
    // the lower edge of the first by a few millimetres, then peeled. The 3D
    // view's depth at the middle of the first band, taken back into
    // millimetres, lies as far below the phantom's scalp as the panel says.
    ControllerMouseHandlerPainting* painting = cr->getPaintingHandler();
    QWidget* view = feln_test::viewWidget(*module, 0);
    ModelCR* model = cr->getModelCR();
    ui->m_buttonManualCR->click();
    feln_test::frameOf(*module, 0);
    const int side = std::min(view->width(), view->height());
    const QPoint centre(view->width() / 2, view->height() / 2);
    const int width = side / 3, height = side / 8;
    ui->m_paintPushButton->click();
    std::vector<QPoint> stroke = bandOutline(centre - QPoint(0, height / 2), width, height);
    feln_test::dragInView(view, stroke.front(), stroke, Qt::RightButton);
    ASSERT_TRUE(model->isMeshCreated());
    ui->m_paintPushButton->click();
    feln_test::frameOf(*module, 0);
    // The scalp under the first band's middle, as a point of the head: the
    // view may be laid out anew (and so resized) before the peeling is read.
    auto* volume =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    const crpainting::ZipView painted = painting->zipView();
    const int paintedX = centre.x(), paintedY = painted.height - (centre.y() - height / 2);
    float scalpDepth = 1.0f;
    volume->getRaycastingVolumeRenderer3D()->getZDepthFrontFromRayCasting(paintedX, paintedY, painted.viewport,
                                                                        scalpDepth);
    ASSERT_LT(scalpDepth, 1.0f);
    const glm::vec3 bandMiddle = glm::unProject(glm::vec3(float(paintedX), float(paintedY), scalpDepth),
                                                painted.modelView, painted.projection, painted.viewport);
    // Overlapping the first band's lower edge (down the screen) by about 3 mm.
    stroke = bandOutline(centre + QPoint(0, height / 2 - side / 60), width, height);
    feln_test::dragInView(view, stroke.front(), stroke, Qt::RightButton);
    ASSERT_EQ(painting->getLastZipCode(), 0);
    const felnHalfMeshReport report = checkHalfMesh(*model->Mesh());
    EXPECT_TRUE(report.valid) << (report.problems.empty() ? "" : report.problems.front());

    ASSERT_TRUE(ui->m_manualCropPushButton->isEnabled());
    ui->m_manualCropPushButton->click();
    ASSERT_TRUE(model->isCropComputed());
    const CRVolumeGeometry g = CRVolumeGeometry::make(PANEL_HEAD_N, PANEL_HEAD_N, PANEL_HEAD_N, 1.0, 1.0, 1.0);
    for (int layer : {1, 13})
    {
        SCOPED_TRACE(layer);
        ui->m_sliderDepthCR->setValue(layer);
        const double shown = ui->m_doubleSpinBoxDepthCR->value();
        EXPECT_NEAR(shown, model->getCropDistance(), 0.005);
        feln_test::frameOf(*module, 0);
        view->window()->activateWindow();
        const crpainting::ZipView seen = painting->zipView();
        const glm::vec3 middle = glm::project(bandMiddle, seen.modelView, seen.projection, seen.viewport);
        const float zoom = seen.viewport.w / painted.viewport.w;
        double sum = 0.0;
        int count = 0;
        for (int dx = -width / 6; dx <= width / 6; dx += 4)
        {
            const int x = int(std::lround(middle.x + dx * zoom)), y = int(std::lround(middle.y));
            float depth = 1.0f;
            volume->getRaycastingVolumeRenderer3D()->getZDepthFrontFromRayCasting(x, y, seen.viewport, depth);
            if (depth >= 1.0f)
                continue;
            const glm::vec3 v = glm::unProject(glm::vec3(float(x), float(y), depth), seen.modelView, seen.projection,
                                               seen.viewport);
            float physical[3];
            g.toPhysical(&v.x, physical);
            const float r = std::sqrt((physical[0] - 48) * (physical[0] - 48) + (physical[1] - 48) * (physical[1] - 48) +
                                      (physical[2] - 48) * (physical[2] - 48));
            sum += 40.0 - r;
            ++count;
        }
        ASSERT_GT(count, 3);
        EXPECT_NEAR(sum / count, shown, 1.0) << "mm below the scalp where the view shows the cut";
        if (const char* shot = std::getenv("FELN_SCREENSHOT"))
            feln_test::saveViews(*module, std::string(shot) + "_cr_two_bands_layer" + std::to_string(layer) + ".png");
    }
}

TEST_F(CRPanelGL, AViewResizedDuringAStrokeCancelsThePaint)
{
    ControllerMouseHandlerPainting* painting = cr->getPaintingHandler();
    QWidget* view = feln_test::viewWidget(*module, 0);
    ui->m_buttonManualCR->click();
    ui->m_paintPushButton->click();
    ASSERT_TRUE(painting->isAttached());
    const std::vector<QPoint> stroke = loopAround(view, view->height() / 5);
    QMouseEvent press(QEvent::MouseButtonPress, stroke.front(), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    for (const QPoint& p : stroke)
    {
        QMouseEvent move(QEvent::MouseMove, p, Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    const int width = painting->getMask().width(), height = painting->getMask().height();
    ASSERT_GT(width, 0);
    // The window grows: the view gets another size before the release.
    window->resize(window->width() + 160, window->height() + 120);
    ASSERT_TRUE(waitFor([&] { return module->getRenderingSurface(VisualizationModule::VIEW_3D)->getWidth() != width; },
                        10000));
    // A move beyond the press-time size is refused: the mask keeps its size.
    QMouseEvent far(QEvent::MouseMove, QPoint(width + 50, 5), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &far);
    EXPECT_EQ(painting->getMask().width(), width);
    EXPECT_EQ(painting->getMask().height(), height);
    // The user is told in a message box, which this test closes.
    QString title, text;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    closer.start();
    testing::internal::CaptureStderr();
    QMouseEvent release(QEvent::MouseButtonRelease, stroke.back(), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    const std::string warned = testing::internal::GetCapturedStderr();
    closer.stop();
    EXPECT_NE(warned.find("Curvilinear Reformation - Warning"), std::string::npos);
    EXPECT_EQ(title, QStringLiteral("Curvilinear Reformation - Warning"));
    EXPECT_TRUE(text.contains(QStringLiteral("changed size while painting"))) << text.toStdString();
    // No mesh came of it, and painting is over.
    EXPECT_FALSE(cr->getModelCR()->isMeshCreated());
    EXPECT_FALSE(painting->isAttached());
}
