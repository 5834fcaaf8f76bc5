// The HARDI panel as a user reaches it in the real main window: two diffusion
// series (dipy's small_64D, 10 x 10 x 10 voxels, one b0 and 64 directions)
// opened through the file manager, one "HARDI - estimation" entry in the menu
// "Diffusion", the panel following the current tab, and the GFA shown in
// place of the diffusion volume and taken away again.

#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/hardi/ControllerHARDITool.h"
#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/QToolHARDI.h"
#include "modules/visualization/submodules/hardi/VisSubModuleHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "modules/visualization/submodules/hardi/renderer/BaseODFGlyphRenderer.h"
#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace
{
// Drives the HARDI panel through its own widgets and checks the outcome in the models, in the
// volume on show and in rendered frames. Each test loads the same series twice, so that tab 0 can
// be computed while tab 1 stays uncomputed as a control. The helpers lead from a tab index to its
// diffusion module, and from the module to the sub-module or volume under test. Both tabs share
// one panel, so a test makes the wanted tab current before it clicks anything, and it computes the
// ODFs before it turns on a display that needs them.
const char* const kSeries = "/usr/lib/python3/dist-packages/dipy/data/files/small_64D.nii";

// Compares the text of the entries exactly, one level below the menu bar, without descending into
// submenus. When several entries match, found ends up on the last one; when none does, it is left
// untouched, so the caller has to initialise it.
int entriesNamed(QMainWindow& window, const QString& menu, const QString& entry, QAction** found)
{
    int count = 0;
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == menu && top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (action->text() == entry)
                {
                    ++count;
                    *found = action;
                }
    return count;
}

class HARDIWindow : public feln_test::MainWindowGlTest
{
protected:
    std::shared_ptr<DiffusionAcquisitionModule> diffusionModule(unsigned short tab)
    {
        // The cast gives null when the tab holds another kind of module, which is why the tests
        // assert both pointers before they dereference them.
        return std::dynamic_pointer_cast<DiffusionAcquisitionModule>(window->getModuleWithVisualizationTab(tab));
    }
    static VisSubModuleHARDIBase* hardiOf(DiffusionAcquisitionModule& module)
    {
        return dynamic_cast<VisSubModuleHARDIBase*>(module.getVisSubModule(VisSubModuleHARDIBase::SUB_MODULE_NAME));
    }
    static ModelVolume* volumeOf(DiffusionAcquisitionModule& module)
    {
        auto* renderer = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
            module.getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
        // A module without a volume renderer yields null here rather than a crash, so the caller
        // has to check the result.
        return renderer != nullptr ? renderer->getModelVolume() : nullptr;
    }
};

} // namespace

TEST_F(HARDIWindow, OneMenuEntryOnePanelFollowingTheTabAndTheGFAShownAndTakenAway)
{
    // The series comes from a system package, so a machine without it skips the test instead of
    // failing it.
    if (!QFileInfo::exists(kSeries))
        GTEST_SKIP() << "dipy's small_64D files are not installed";
    // Loading one path twice is meant to give two separate tabs, as the next assertion checks.
    // Equal data in both means that a difference seen later comes from the panel and not from the
    // series.
    fileManager->getController()->loadNiftiFile(kSeries);
    fileManager->getController()->loadNiftiFile(kSeries);
    ASSERT_EQ(window->getNumVisualizationTab(), 2);
    auto first = diffusionModule(0), second = diffusionModule(1);
    ASSERT_TRUE(first && second);
    VisSubModuleHARDIBase* hardiFirst = hardiOf(*first);
    VisSubModuleHARDIBase* hardiSecond = hardiOf(*second);
    ASSERT_TRUE(hardiFirst && hardiSecond);
    ASSERT_NE(hardiFirst->getModelHARDI(), nullptr);

    // Has to start as null: entriesNamed writes it only on a match, and the assertion below relies
    // on that.
    QAction* entry = nullptr;
    EXPECT_EQ(entriesNamed(*window, "Diffusion", "HARDI - estimation", &entry), 1);
    ASSERT_NE(entry, nullptr);
    auto* panel = dynamic_cast<QToolHARDI*>(window->getToolUniqueWindowFloat("ToolHARDI"));
    ASSERT_NE(panel, nullptr);
    entry->trigger();
    EXPECT_TRUE(feln_test::waitFor([&] { return panel->window()->isVisible(); }, 30000));

    window->setCurrentVisualizationTab(0);
    EXPECT_EQ(panel->getController(), hardiFirst->getControllerHARDITool());
    // The widgets are looked up by object name, so renaming one in the panel makes findChild
    // return null and stops the test at the assertion below.
    auto* resolution = panel->findChild<QComboBox*>(QStringLiteral("m_comboBoxODFResolution"));
    auto* kinds = panel->findChild<QComboBox*>(QStringLiteral("m_comboBoxScalarIndices"));
    auto* compute = panel->findChild<QPushButton*>(QStringLiteral("m_pushButtonComputeODFs"));
    auto* scalarMap = panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFScalarMap"));
    auto* glyphs = panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFGlyphs"));
    ASSERT_TRUE(resolution && kinds && compute && scalarMap && glyphs);

    ModelVolume* volume = volumeOf(*first);
    ASSERT_NE(volume, nullptr);
    // The type and the interpolation are noted before anything is computed. They are the baseline
    // for the restored volume at the end and for the volume of the second tab, which should not
    // change at all.
    const int shownType = volume->getVolumeType();
    const ModelVolume::SampleInterpolation shownInterpolation = volume->getSampleInterpolation();

    resolution->setCurrentIndex(3);
    // The computation runs behind the progress window.
    QStringList progressLabels;
    // The watcher is a timer because click() returns only once the computation is over. The labels
    // can therefore be collected only from events handled while the click is still running. A
    // label is added once however often the timer fires, so a single expected string is enough for
    // the comparison.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget))
                if (progress->isVisible() && !progressLabels.contains(progress->labelText()))
                    progressLabels << progress->labelText();
    });
    watch.start();
    compute->click();
    watch.stop();
    EXPECT_EQ(progressLabels, QStringList{"Computing the orientation distribution functions (GQI) ..."});
    ModelHARDI* model = hardiFirst->getModelHARDI();
    ASSERT_TRUE(model->isODFSetComputed());
    // The direction counts asserted in these tests follow 5 * 4^k + 1 for level k: level 1 gives
    // 21, level 3 gives 5 * 64 + 1 = 321 and level 4 gives 1281. The count thus proves that index
    // 3 of the box reached the model as level 3.
    EXPECT_EQ(model->getODFSet()->getSamplingDirections().size(), 321u);
    // All 65 volumes are counted here, the 64 directions and the b0.
    EXPECT_EQ(model->getODFSet()->getNumGradients(), 65u);
    EXPECT_TRUE(scalarMap->isEnabled());
    EXPECT_TRUE(glyphs->isEnabled());

    // The box is ticked before the kind is chosen because ModelHARDI does not take a kind while
    // the scalar map is off.
    scalarMap->setChecked(true);
    kinds->setCurrentIndex(1);
    EXPECT_EQ(volume->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT);
    EXPECT_EQ(volume->getGrayscaleVolumeDataFloat(), model->getODFSet()->getVolumeGFA());
    EXPECT_EQ(volume->getSampleInterpolation(), ModelVolume::NEAREST);
    EXPECT_FALSE(feln_test::frameOf(*first, 0).isNull());

    // The other tab: its own, uncomputed models.
    window->setCurrentVisualizationTab(1);
    EXPECT_EQ(panel->getController(), hardiSecond->getControllerHARDITool());
    EXPECT_FALSE(scalarMap->isEnabled());
    EXPECT_FALSE(scalarMap->isChecked());
    EXPECT_FALSE(hardiSecond->getModelHARDI()->isODFSetComputed());
    // The first tab shows the GFA at this moment, so an unchanged type here proves that the two
    // tabs do not share a volume.
    EXPECT_EQ(volumeOf(*second)->getVolumeType(), shownType);

    window->setCurrentVisualizationTab(0);
    // Nothing was clicked since the tab change: the tick has to come back from the state of the
    // first tab, after the panel showed it cleared for the second.
    EXPECT_TRUE(scalarMap->isChecked());
    scalarMap->setChecked(false);
    EXPECT_EQ(volume->getVolumeType(), shownType);
    EXPECT_EQ(volume->getSampleInterpolation(), shownInterpolation);
    EXPECT_FALSE(feln_test::frameOf(*first, 0).isNull());
}

namespace
{
// Compares only the area that both images have, and counts a pixel once however large its colour
// difference is. Images of different size are not reported as such, and a null image gives 0.
int pixelsThatDiffer(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}
} // namespace

TEST_F(HARDIWindow, ODFGlyphsDrawOnTheVisibleVoxelsOfTheComputedTabOnly)
{
    if (!QFileInfo::exists(kSeries))
        GTEST_SKIP() << "dipy's small_64D files are not installed";
    fileManager->getController()->loadNiftiFile(kSeries);
    fileManager->getController()->loadNiftiFile(kSeries);
    ASSERT_EQ(window->getNumVisualizationTab(), 2);
    auto first = diffusionModule(0), second = diffusionModule(1);
    ASSERT_TRUE(first && second);
    VisSubModuleHARDIBase* hardiFirst = hardiOf(*first);
    VisSubModuleHARDIBase* hardiSecond = hardiOf(*second);
    ASSERT_TRUE(hardiFirst && hardiSecond);
    ASSERT_NE(hardiFirst->getRenderer3DHARDIData(), nullptr);
    auto* panel = dynamic_cast<QToolHARDI*>(window->getToolUniqueWindowFloat("ToolHARDI"));
    ASSERT_NE(panel, nullptr);
    auto* resolution = panel->findChild<QComboBox*>(QStringLiteral("m_comboBoxODFResolution"));
    auto* compute = panel->findChild<QPushButton*>(QStringLiteral("m_pushButtonComputeODFs"));
    auto* glyphs = panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFGlyphs"));
    ASSERT_TRUE(resolution && compute && glyphs);

    // The second tab, uncomputed: ticking the glyphs draws nothing (and does not crash).
    window->setCurrentVisualizationTab(1);
    // The setter only returns its event, so the notification is sent by hand on the next line.
    // This goes round the panel and puts the flag on without any ODF set behind it.
    hardiSecond->getModelUIStateHARDI()->setODFGlyphRenderingActivated(true);
    hardiSecond->getModelUIStateHARDI()->notify(ODF_GLYPH_RENDERING_ACTIVATION, nullptr);
    EXPECT_TRUE(hardiSecond->getRenderer3DHARDIData()->isODFGlyphRenderingEnabled());
    EXPECT_FALSE(feln_test::frameOf(*second, 0).isNull());
    EXPECT_EQ(hardiSecond->getRenderer3DHARDIData()->getGlyphPass(), nullptr); // nothing made, nothing drawn

    window->setCurrentVisualizationTab(0);
    resolution->setCurrentIndex(2);
    compute->click();
    ASSERT_TRUE(hardiFirst->getModelHARDI()->isODFSetComputed());
    EXPECT_EQ(hardiFirst->getRenderer3DHARDIData()->getODFSet(), hardiFirst->getModelHARDI()->getODFSet());
    // This frame is drawn and dropped, so the reference image is the second one after the
    // computation.
    feln_test::frameOf(*first, 0);
    const QImage plain = feln_test::frameOf(*first, 0);
    ASSERT_TRUE(glyphs->isEnabled());
    glyphs->setChecked(true);
    EXPECT_TRUE(hardiFirst->getRenderer3DHARDIData()->isODFGlyphRenderingEnabled());
    const QImage withGlyphs = feln_test::frameOf(*first, 0);
    // The pass is fetched after a frame with glyphs was drawn. On the uncomputed tab it was still
    // null after a frame, so its existence cannot be taken for granted earlier.
    BaseODFGlyphRenderer* pass = hardiFirst->getRenderer3DHARDIData()->getGlyphPass();
    ASSERT_NE(pass, nullptr);
    // The visible face of the 10 x 10 x 10 volume: its voxels with peaks.
    EXPECT_GT(pass->getLastGlyphCount(), 10u);
    // 300 is three faces of 10 x 10 voxels, the most that can be seen of the cube from one side.
    EXPECT_LE(pass->getLastGlyphCount(), 300u);
    // The threshold is 2 percent of the image. For 400 x 400 pixels more than 3200 have to change,
    // while the check after switching off allows fewer than 320, which leaves a wide gap between
    // drawn and not drawn.
    EXPECT_GT(pixelsThatDiffer(plain, withGlyphs), plain.width() * plain.height() / 50);
    // Saves the views for a person to look at when the variable is set; no assertion depends on
    // it.
    if (const char* dir = std::getenv("FELN_SCREENSHOT_DIR"))
        feln_test::saveViews(*first, std::string(dir) + "/odf_glyphs.png");

    glyphs->setChecked(false);
    const QImage off = feln_test::frameOf(*first, 0);
    EXPECT_LT(pixelsThatDiffer(plain, off), plain.width() * plain.height() / 500);
}
