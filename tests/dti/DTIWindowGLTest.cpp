// A generated diffusion NIfTI series opened through the file manager of the
// real main window; the tensors are estimated from the "DTI - Estimation"
// panel and FA, colour-coded FA and MD are shown in the views, which are read
// back. FELN_SCREENSHOT names a PNG that receives the axial view of each map.
//
// The phantom: 16 x 16 x 4 voxels of 1 mm, one b0 and 12 directions at
// b = 1000 s/mm^2. The principal direction follows x in thirds (x, then y,
// then z); the anisotropy falls with y, from FA 0.8 at y = 0 to isotropic at
// y = 15, so the FA of the axial view changes along y only.

#include "tests/acquisitions/DiffusionPhantom.h"
#include "tests/dti/WindowTestSupport.h"
#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/panel/QDTITractStatistics.h"
#include "modules/visualization/submodules/dti/panel/QTabDTITractography.h"
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"
#include "modules/visualization/submodules/dti/panel/Ui_QTabDTITractography.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/threshold/ControllerThresholdTool.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::frameOf;
using feln_test::waitFor;
using dtitest::saveScreenshot;

constexpr int kMapSide = 16, kMapSlices = 4;

Eigen::Matrix3d mapTensorAt(int x, int y)
{
    const double l1 = 1.7e-3, perpendicular = 0.3e-3 + (l1 - 0.3e-3) * y / double(kMapSide - 1);
    Eigen::Vector3d l(perpendicular, perpendicular, perpendicular);
    l[x < 5 ? 0 : x < 11 ? 1 : 2] = l1;
    return l.asDiagonal();
}

/// The pixel at the centre of cell (column, row) of a kMapSide x kMapSide grid laid over
/// the square viewport.
QRgb cell(const QImage& frame, int column, int row)
{
    const int side = std::min(frame.width(), frame.height());
    const int x0 = (frame.width() - side) / 2, y0 = (frame.height() - side) / 2;
    return frame.pixel(x0 + int((column + 0.5) * side / kMapSide), y0 + int((row + 0.5) * side / kMapSide));
}

class DTIWindowGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        feln_test::MainWindowGlTest::TearDown();
        if (!m_stem.empty())
            feln_test::removeDiffusionPhantom(m_stem);
    }

    std::shared_ptr<DiffusionAcquisitionModule> openPhantom()
    {
        m_stem = dtitest::writeWindowPhantom("feln_dti_window", kMapSide, kMapSlices,
                                             [](int x, int y, int) { return mapTensorAt(x, y); });
        return openNiftiModule<DiffusionAcquisitionModule>(m_stem + ".nii", "DiffusionAcquisitionModule");
    }

    QToolDTI* panel() const { return dynamic_cast<QToolDTI*>(window->getToolUniqueWindowFloat("ToolDTI")); }

    std::string m_stem;
};
} // namespace

TEST_F(DTIWindowGL, DiffusionMenuOffersTheEstimationPanel)
{
    auto module = openPhantom();
    ASSERT_TRUE(module);
    // The diffusion series is the first one opened: its volume renderer asks
    // for "Diffusion" before its slicing asks for "Tools", yet the bar keeps
    // the order it has when a structural series comes first.
    QStringList titles;
    for (QAction* action : window->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"File", "Style", "Tools", "Diffusion"})) << titles.join(", ").toStdString();
    QStringList entries;
    for (QAction* action : window->menuBar()->actions())
        if (action->menu() != nullptr && action->text() == "Diffusion")
            for (QAction* entry : action->menu()->actions())
                entries << entry->text();
    EXPECT_TRUE(entries.contains("DTI - Estimation")) << entries.join(", ").toStdString();
    EXPECT_TRUE(entries.contains("DTI - Tractography")) << entries.join(", ").toStdString();
    QToolDTI* tool = panel();
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(tool->getController(), nullptr) << "the panel serves the current tab";
    EXPECT_EQ(tool->estimationCombo()->count(), 9);
    EXPECT_EQ(tool->estimationCombo()->itemText(3), "IWLLS");
    EXPECT_FALSE(tool->scalarIndicesButton()->isEnabled()) << "no field yet";
    EXPECT_FALSE(tool->glyphsGroup()->isEnabled());
}

// The FA shown in the axial view is the field's FA of the voxels sampled
// (grey = 255 FA through the grey map); colour-coded FA shows the principal
// direction in its channel; MD is shown with linear interpolation.
TEST_F(DTIWindowGL, FaColourFaAndMdAppearInTheViews)
{
    auto module = openPhantom();
    ASSERT_TRUE(module);
    auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
    ASSERT_NE(dti, nullptr);
    auto* volumeRenderer =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ModelVolume* volume = volumeRenderer->getModelVolume();
    QToolDTI* tool = panel();
    ASSERT_NE(tool, nullptr);

    const QImage before = frameOf(*module, 1);
    ::testing::internal::CaptureStdout();
    tool->estimationCombo()->setCurrentIndex(1); // LLS
    ::testing::internal::GetCapturedStdout();
    const DTI* field = dti->getModelDTI()->getDTI();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->getCurrentTensorEstimationAlgorithm(), TensorFitter::LLS);
    EXPECT_TRUE(tool->scalarIndicesButton()->isEnabled());

    tool->scalarIndicesButton()->setChecked(true);
    tool->scalarIndicesCombo()->setCurrentIndex(1); // FA
    ASSERT_EQ(volume->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT);
    EXPECT_EQ(volume->getSampleInterpolation(), ModelVolume::NEAREST);
    const QImage fa = frameOf(*module, 1);
    saveScreenshot(fa, "fa");
    ASSERT_FALSE(fa.isNull());
    EXPECT_NE(fa, before) << "the view changed";

    // Down the middle column of the axial view: each cell's grey against the
    // field's FA of that row's voxels, in the order the view shows them.
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
    const int z = slicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VoxelOrder(3)) - 1;
    ASSERT_GE(z, 0);
    std::vector<int> shown, expected;
    for (int row = 0; row < kMapSide; ++row)
    {
        shown.push_back(qRed(cell(fa, kMapSide / 2, row)));
        EXPECT_EQ(qRed(cell(fa, kMapSide / 2, row)), qGreen(cell(fa, kMapSide / 2, row))) << "grey";
        expected.push_back(int(std::lround(255.0f * field->getFractionalAnisotropy(uint32_t(kMapSide / 2 + kMapSide * (row + kMapSide * z))))));
    }
    // The axial view in radiological order has anterior at the top and the
    // patient's right on the left. The phantom's voxel-to-RAS matrix is the
    // identity: its FA falls from posterior (file y = 0, FA 0.8) to anterior,
    // so the view's rows run from low FA at the top to high FA at the bottom,
    // the field's voxel rows (LPS order, y toward posterior) in their order.
    int gap = 0;
    for (int row = 0; row < kMapSide; ++row)
        gap = std::max(gap, std::abs(shown[size_t(row)] - expected[size_t(row)]));
    EXPECT_LE(gap, 3) << "shown " << ::testing::PrintToString(shown) << " field " << ::testing::PrintToString(expected);
    EXPECT_GT(expected.back() - expected.front(), 150) << "FA 0.8 posterior, 0 anterior";

    // Colour-coded FA across the strongly anisotropic row near the bottom:
    // the fibres along x lie at the patient's left (file x 0 to 4, RAS x
    // growing toward the right), so red is on the right of the view, green
    // in the middle, blue (z) on the left.
    tool->scalarIndicesCombo()->setCurrentIndex(2);
    ASSERT_EQ(volume->getVolumeType(), ModelVolume::RGB_FLOAT);
    const QImage colour = frameOf(*module, 1);
    saveScreenshot(colour, "colour_fa");
    const int strongRow = kMapSide - 3; // FA about 0.7
    std::vector<char> channels;
    for (int column : {1, 3, 7, 8, 13, 14})
    {
        const QRgb p = cell(colour, column, strongRow);
        const int r = qRed(p), gr = qGreen(p), b = qBlue(p);
        channels.push_back(r > 2 * std::max(gr, b) ? 'r' : gr > 2 * std::max(r, b) ? 'g' : b > 2 * std::max(r, gr) ? 'b' : '?');
    }
    const std::string seen(channels.begin(), channels.end());
    EXPECT_EQ(seen, "bbggrr");

    // The 3D noise threshold acts on colour-coded FA: with it on at 3/4 of
    // its interval (FA 0.75; the phantom spans 0 to 0.8) the 3D view looks
    // through most of the volume; off, it shows the colours again.
    auto* single = dynamic_cast<VisSubModuleSingleVolumeRendererBase*>(volumeRenderer);
    ASSERT_NE(single, nullptr);
    ControllerThresholdTool* threshold = single->getControllerThresholdTool();
    ASSERT_NE(threshold, nullptr);
    int low = 0, high = 0;
    volume->getThresholdInterval(low, high);
    ASSERT_GT(high, low);
    threshold->setThresholdState(false);
    const QImage unthresholded = frameOf(*module, 0);
    threshold->setThreshold(low + (high - low) * 3 / 4);
    threshold->setThresholdState(true);
    EXPECT_NEAR(volume->getMappedThreshold(), 0.75f, 0.01f);
    const QImage thresholded = frameOf(*module, 0);
    int differing = 0;
    for (int y = 0; y < thresholded.height(); ++y)
        for (int x = 0; x < thresholded.width(); ++x)
            differing += thresholded.pixel(x, y) != unthresholded.pixel(x, y);
    EXPECT_GT(differing, thresholded.width() * thresholded.height() / 20) << "the threshold changed the 3D view";
    threshold->setThresholdState(false);
    EXPECT_EQ(frameOf(*module, 0), unthresholded);

    // MD, normalised, with linear interpolation; back to FA sets nearest again.
    tool->scalarIndicesCombo()->setCurrentIndex(3);
    EXPECT_EQ(volume->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT);
    EXPECT_EQ(volume->getSampleInterpolation(), ModelVolume::LINEAR);
    const QImage md = frameOf(*module, 1);
    saveScreenshot(md, "md");
    EXPECT_NE(md, fa);
    tool->scalarIndicesCombo()->setCurrentIndex(1);
    EXPECT_EQ(volume->getSampleInterpolation(), ModelVolume::NEAREST);

    // Another estimator refreshes the map at once.
    auto shownMap = volume->getGrayscaleVolumeDataFloat();
    ::testing::internal::CaptureStdout();
    tool->estimationCombo()->setCurrentIndex(3); // IWLLS
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(field->getCurrentTensorEstimationAlgorithm(), TensorFitter::IWLLS);
    EXPECT_NE(volume->getGrayscaleVolumeDataFloat(), shownMap);
    EXPECT_EQ(volume->getGrayscaleVolumeDataFloat(), field->getFractionalAnisotropy());
    EXPECT_EQ(tool->estimationCombo()->currentIndex(), 3);
}

// The tractography tab of the window serves the diffusion tab: enabled by the
// first field; a bundle added there and tracked on the GPU is listed, and the
// statistics dialog (made once) shows its counts.
TEST_F(DTIWindowGL, TractographyTabListsATrackedBundleAndItsStatistics)
{
    auto module = openPhantom();
    ASSERT_TRUE(module);
    auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
    ASSERT_NE(dti, nullptr);
    auto* tab = dynamic_cast<QTabDTITractography*>(window->getToolUniqueWindowFloat("ToolTractography"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->getTractographyController(), dti->getControllerDTITractographyToolTab());
    EXPECT_EQ(tab->getStatisticsController(), dti->getControllerDTIStatisticsToolTab());
    EXPECT_FALSE(tab->isEnabled()) << "no field yet";
    ::testing::internal::CaptureStdout();
    panel()->estimationCombo()->setCurrentIndex(1); // LLS
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tab->isEnabled());

    QTest::mouseClick(tab->form()->m_pushButtonAddTract, Qt::LeftButton);
    ASSERT_EQ(tab->form()->m_tableWidgetTracts->rowCount(), 1);
    EXPECT_EQ(tab->form()->m_tableWidgetTracts->item(0, 2)->text(), "new tract 0");
    ModelDTI* model = dti->getModelDTI();
    ::testing::internal::CaptureStdout();
    model->setSeedCreationFA(0.3f);
    // The plane filter (on by default) lets whole-brain seeds follow only the
    // band along z, 4 slices of 1 mm: 16 to 24 steps of 0.25 mm, below the
    // default minimum of 40.
    model->setFiberLengthMin(8);
    dti->getControllerDTITractographyToolTab()->computeGlobalTractography();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(model->getLastTrackingError(), "");
    ASSERT_TRUE(model->isFiberBundleReconstructed(0));

    QTest::mouseClick(tab->form()->m_pushButtonShowTractStat, Qt::LeftButton);
    QDTITractStatistics* dialog = tab->statisticsDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(tab->form()->m_pushButtonShowTractStat, Qt::LeftButton);
    EXPECT_EQ(tab->statisticsDialog(), dialog);
    ASSERT_EQ(dialog->bundleSelector()->count(), 2);
    ::testing::internal::CaptureStdout();
    dialog->bundleSelector()->setCurrentIndex(1);
    ::testing::internal::GetCapturedStdout();
    unsigned voxels = 0, fibers = 0, points = 0;
    ::testing::internal::CaptureStdout();
    dti->getControllerDTIStatisticsToolTab()->getVoxelAndFiberCount(voxels, fibers, points);
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(fibers, 0u);
    EXPECT_EQ(dialog->voxelsLabel()->text(), "Voxels: " + QString::number(voxels));
    EXPECT_EQ(dialog->fibersLabel()->text(), "Fibers: " + QString::number(fibers));
    dialog->hide();
}
