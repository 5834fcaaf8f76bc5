// The EPI correction as a user reaches it in the real main window: a
// diffusion series and an anatomical volume opened through the file manager,
// the panel from the menu "Diffusion", entry "EPI Correction", following the
// current tab, the run behind the progress window, and the corrected series
// in a tab of its own (real programs, small budgets).
#include "tests/epi_correction/EpiPhantom.h"
#include "tests/epi_correction/EpiTestSupport.h"
#include "tests/modules/MainWindowGlTest.h"
#include "tests/modules/transfer_function/FileDialogDriver.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/epi_correction/panel/ControllerEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/QToolEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/Ui_QToolEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/submodule/VisSubModuleEpiCorrection.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace
{
using feln_test::EpiPhantom;
using feln_test::waitFor;

// The phantom's series as a 4-D int16 NIfTI with its gradient files.
std::string writeSeries(const std::string& stem)
{
    auto series = EpiPhantom::series(stem + ".nii");
    const int S = EpiPhantom::S;
    const std::size_t voxels = std::size_t(S) * S * S;
    std::vector<std::int16_t> data;
    // The volumes are appended one after another, each with x fastest, which is the order NIfTI
    // keeps for a 4-D file. The insert converts every voxel from uint16 to int16, so phantom
    // values have to stay at or below 32767 to keep their sign.
    for (std::uint16_t v = 0; v < series->getDimensions(3); ++v)
    {
        const auto* volume = reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(v));
        data.insert(data.end(), volume, volume + voxels);
    }
    feln_test::NiftiHeaderFields fields;
    fields.dim[0] = 4;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = S;
    fields.dim[4] = series->getDimensions(3);
    const float s = float(EpiPhantom::SERIES_SPACING);
    for (int a = 1; a <= 3; ++a)
        fields.pixdim[a] = s;
    // Voxel axes along L, P, S, the first voxel where the scanner placed it
    // (on the anatomy's head; RAS negates L and P).
    const float srow[3][4] = {{-s, 0, 0, float(-series->getOrigin(0))},
                              {0, -s, 0, float(-series->getOrigin(1))},
                              {0, 0, s, float(series->getOrigin(2))}};
    // Columns 0 to 2 hold the step in mm along each voxel axis and column 3 holds the first
    // voxel's position. One step along x gives -origin(0) - s in RAS, which is origin(0) + s in
    // LPS, so the grid keeps its LPS directions.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            fields.srow[r][c] = srow[r][c];
    feln_test::writeNifti(stem + ".nii", fields, data);
    // Both text files need one column per volume, here four. Volumes 0 and 2 are b0 with a zero
    // direction. Volume 1 points along (1, 0, 0) and volume 3 along (0, 0.6, 0.8), which has unit
    // length since 0.36 + 0.64 = 1.
    feln_test::writeText(stem + ".bval", "0 1000 0 1000\n");
    feln_test::writeText(stem + ".bvec", "0 1 0 0\n0 0 0 0.6\n0 0 0 0.8\n");
    return stem + ".nii";
}

QAction* menuEntry(QMainWindow& window, const QString& menu, const QString& entry)
{
    // Only direct entries of a top-level menu are searched, and both texts must match exactly. A
    // missing menu or entry gives nullptr, so callers assert on the result before triggering it.
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == menu && top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (action->text() == entry)
                    return action;
    return nullptr;
}

class EpiWindow : public feln_test::MainWindowGlTest
{
protected:
    void SetUp() override
    {
        MainWindowGlTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkdir("out");
        // The variable is set for the whole process, and child programs inherit it unless they are
        // started with another environment. It has to be set before a run starts, because a
        // program already running does not see the change.
        qputenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS", "2");
    }
    void TearDown() override
    {
        // Left set, the limit would carry over to later tests in the same process.
        qunsetenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS");
        MainWindowGlTest::TearDown();
    }

    std::string path(const char* name) const { return folder.path().toStdString() + "/" + name; }

    std::shared_ptr<DiffusionAcquisitionModule> diffusionModule(unsigned short tab)
    {
        // The result is null when the tab holds another kind of module. It is also a shared owner:
        // a test that keeps it holds the module alive after its tab is closed.
        return std::dynamic_pointer_cast<DiffusionAcquisitionModule>(window->getModuleWithVisualizationTab(tab));
    }

    static VisSubModuleEpiCorrectionBase* epiOf(DiffusionAcquisitionModule& module)
    {
        // A plain pointer into the module, valid only while the module lives; null if the
        // sub-module is of another type.
        return dynamic_cast<VisSubModuleEpiCorrectionBase*>(
            module.getVisSubModule(VisSubModuleEpiCorrectionBase::SUB_MODULE_NAME));
    }

    // Deletes the folder and its content when the fixture is destroyed, which is after TearDown
    // has run.
    QTemporaryDir folder;
};

TEST_F(EpiWindow, TheMenuPanelCorrectsTheCurrentSeriesIntoANewTab)
{
    const std::string anatomical = path("t1.nii");
    EpiPhantom::writeAnatomical(anatomical);
    fileManager->getController()->loadNiftiFile(anatomical);
    fileManager->getController()->loadNiftiFile(writeSeries(path("dwi")));
    // Tabs are numbered in the order of loading: the anatomical volume has tab 0 and the series
    // tab 1. The indices used below rest on this.
    ASSERT_EQ(window->getNumVisualizationTab(), 2);
    auto module = diffusionModule(1);
    ASSERT_TRUE(module);
    VisSubModuleEpiCorrectionBase* epi = epiOf(*module);
    ASSERT_NE(epi, nullptr);
    // After the misc sub-module, before the captions.
    std::vector<std::string> names;
    for (VisualizationSubModule* sub : module->getVisSubModules())
        names.push_back(sub->getVisSubModuleName());
    // A name that is not found gives names.size(). A missing EPI sub-module would therefore pass
    // the first comparison but fail the second, as no index is greater than that.
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("VisSubModuleMisc"), at("VisSubModuleEpiCorrection"));
    EXPECT_LT(at("VisSubModuleEpiCorrection"), at("VisSubModuleTextRenderer"));
    // The budgets belong to this sub-module's model and must be set before Start is clicked.
    feln_test::useQuickStages(*epi->getModelEpiCorrection());

    // The entry shows the one panel, with the current (diffusion) tab's controller.
    QAction* entry = menuEntry(*window, "Diffusion", "EPI Correction");
    ASSERT_NE(entry, nullptr);
    auto* panel = dynamic_cast<QToolEpiCorrection*>(window->getToolUniqueWindowFloat("ToolEpiCorrection"));
    ASSERT_NE(panel, nullptr);
    entry->trigger();
    EXPECT_TRUE(waitFor([&] { return panel->window()->isVisible(); }, 30000));
    Ui_QToolEpiCorrection& ui = *panel->getUi();
    EXPECT_EQ(panel->getController(), epi->getControllerEpiCorrection());
    EXPECT_TRUE(ui.groupBox->isEnabled());
    EXPECT_EQ(epi->getControllerEpiCorrection()->getDiffusionFilePath(), path("dwi.nii"));
    // The series path is filled in from the tab, but no anatomical file or output folder has been
    // chosen yet.
    EXPECT_FALSE(ui.m_pushButtonStart->isEnabled());

    // The structural tab has no correction.
    window->setCurrentVisualizationTab(0);
    EXPECT_FALSE(ui.groupBox->isEnabled());
    // The diffusion tab must be current again before the paths are chosen, since the panel passes
    // them to the current tab's controller.
    window->setCurrentVisualizationTab(1);
    EXPECT_TRUE(ui.groupBox->isEnabled());

    {
        // The two paths stand in the order of the two clicks below: first the anatomical file,
        // then the output folder.
        feln_test::FileDialogDriver driver({QString::fromStdString(anatomical), QString::fromStdString(path("out"))});
        ui.m_pushButtonAnatomicalFile->click();
        ui.m_pushButtonOutput->click();
    }
    // Fatal on purpose: click() does nothing on a disabled button, so the checks after the run
    // would fail without showing the cause.
    ASSERT_TRUE(ui.m_pushButtonStart->isEnabled());

    // The progress window is up while the correction runs.
    QStringList progressLabels;
    QTimer watch;
    watch.setInterval(20);
    // The click on Start returns only when the run is over, so the labels have to be sampled from
    // within it. The timer fires whenever the run lets events through, and each distinct label is
    // kept once, in order of appearance.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget))
                if (progress->isVisible() && !progressLabels.contains(progress->labelText()))
                    progressLabels << progress->labelText();
    });
    watch.start();
    ui.m_pushButtonStart->click();
    watch.stop();
    // It names each stage as it starts.
    ASSERT_FALSE(progressLabels.isEmpty());
    EXPECT_TRUE(progressLabels.contains("Correcting distortion: rigid registration (elastix) ..."))
        << progressLabels.join(" | ").toStdString();
    for (const QString& label : progressLabels)
        EXPECT_TRUE(label.startsWith("Correcting distortion")) << label.toStdString();

    // The corrected series has its own tab, the current one, and is drawn.
    ASSERT_EQ(window->getNumVisualizationTab(), 3);
    auto corrected = diffusionModule(2);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(window->getCurrentVisualizationTab(), corrected->getVisualizationTab());
    felnDiffAcquisition* series = corrected->getAcquisition();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->m_path, path("out") + "/dwi_epi_corr.nii");
    EXPECT_EQ(series->getDimensions(0), EpiPhantom::A);
    EXPECT_EQ(series->getDimensions(3), 4);
    // Hidden entries are counted too, so a leftover work folder or temporary file would raise the
    // number above 3.
    EXPECT_EQ(feln_test::entriesOf(path("out")).size(), 3u);
    ASSERT_TRUE(waitFor([&] { return corrected->getNumInitializedRenderingSurfaces() == 4; }, 60000));
    const QImage axial = feln_test::frameOf(*corrected, VisualizationModule::VIEW_AXIAL);
    ASSERT_FALSE(axial.isNull());
    // Counts clearly bright pixels instead of comparing with a stored image, so small rendering
    // differences do not matter while an empty view still fails.
    int bright = 0;
    for (int y = 0; y < axial.height(); ++y)
        for (int x = 0; x < axial.width(); ++x)
            bright += qRed(axial.pixel(x, y)) > 200;
    EXPECT_GT(bright, 100) << "the corrected head is drawn";

    // The new tab has its own controller; closing the first diffusion tab
    // leaves the panel with the current tab's.
    ControllerEpiCorrection* second = epiOf(*corrected)->getControllerEpiCorrection();
    EXPECT_EQ(panel->getController(), second);
    EXPECT_FALSE(ui.m_pushButtonStart->isEnabled()) << "the new tab's paths are its own";
    // The module goes with its tab (the module manager holds the last reference).
    module.reset();
    corrected.reset();
    window->visualuzationTabClosed(1);
    QApplication::processEvents();
    // Closing tab 1 moves the corrected series from index 2 to 1. With two tabs left, count - 1 =
    // 1 selects it.
    window->setCurrentVisualizationTab(short(window->getNumVisualizationTab() - 1));
    EXPECT_EQ(panel->getController(), second);
    window->setCurrentVisualizationTab(0);
    EXPECT_EQ(panel->getController(), nullptr);
    EXPECT_FALSE(ui.groupBox->isEnabled());
}

/// The programs this process started that still run (by /proc: parent id and name).
std::vector<std::string> childPrograms()
{
    std::vector<std::string> names;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        // Process folders have purely numeric names; others, such as "self", are skipped.
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        // A process can end between the listing and this open, so a failure here just means it is
        // gone.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The name stands in parentheses and may itself contain spaces or parentheses, hence the
        // search for the last ')'. For "4711 (elastix) S 4242 ...", open is 5 and close is 13; the
        // text from 15 on splits into "S" and "4242", so rest[1] is the parent id.
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QStringList rest = line.mid(close + 2).split(' ');
        // Only direct children match. A child that has ended but has not been waited for still has
        // its entry and is listed too.
        if (rest.size() > 1 && rest[1].toLongLong() == QCoreApplication::applicationPid())
            names.push_back(line.mid(open + 1, close - open - 1).toStdString());
    }
    return names;
}

// Escape on "Correcting distortion ..." while elastix registers (with the
// full budgets it would run for minutes): the run stops, elastix is ended,
// no tab opens, no message comes and the output folder stays empty.
TEST_F(EpiWindow, EscapeOnTheProgressWindowStopsElastixAndLeavesNothing)
{
    const std::string anatomical = path("t1.nii");
    EpiPhantom::writeAnatomical(anatomical);
    fileManager->getController()->loadNiftiFile(anatomical);
    fileManager->getController()->loadNiftiFile(writeSeries(path("dwi")));
    auto module = diffusionModule(1);
    ASSERT_TRUE(module);
    window->setCurrentVisualizationTab(1);
    ControllerEpiCorrection* controller = epiOf(*module)->getControllerEpiCorrection();
    ASSERT_NE(controller, nullptr);
    auto* panel = dynamic_cast<QToolEpiCorrection*>(window->getToolUniqueWindowFloat("ToolEpiCorrection"));
    ASSERT_NE(panel, nullptr);
    Ui_QToolEpiCorrection& ui = *panel->getUi();
    {
        feln_test::FileDialogDriver driver({QString::fromStdString(anatomical), QString::fromStdString(path("out"))});
        ui.m_pushButtonAnatomicalFile->click();
        ui.m_pushButtonOutput->click();
    }
    ASSERT_TRUE(ui.m_pushButtonStart->isEnabled());

    bool escaped = false, elastixSeen = false;
    std::vector<std::string> messages;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // An open message box would block the run and hang the test. It is recorded and accepted,
        // so that the check at the end reports its text instead.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        {
            messages.push_back(box->text().toStdString());
            box->accept();
        }
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget))
                if (!escaped && progress->isVisible() && progress->labelText().contains("registration"))
                {
                    const std::vector<std::string> running = childPrograms();
                    elastixSeen = std::find(running.begin(), running.end(), "elastix") != running.end();
                    // The label can appear before the program has started. Returning leaves
                    // escaped false, so the next tick, 50 ms later, tries again.
                    if (!elastixSeen)
                        return;
                    QTest::keyClick(progress, Qt::Key_Escape);
                    escaped = true;
                }
    });
    watch.start();
    QElapsedTimer timer;
    timer.start();
    ui.m_pushButtonStart->click();
    watch.stop();
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(elastixSeen) << "elastix was running when Escape was pressed";
    EXPECT_LT(timer.elapsed(), 60000);
    // Read straight after the click returns, with no waiting: the cancelled run must have ended
    // elastix and collected its exit before it hands back control.
    const std::vector<std::string> left = childPrograms();
    EXPECT_TRUE(std::find(left.begin(), left.end(), "elastix") == left.end()) << "elastix was ended";
    EXPECT_EQ(window->getNumVisualizationTab(), 2) << "no corrected tab";
    EXPECT_TRUE(feln_test::entriesOf(path("out")).empty());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}
} // namespace
