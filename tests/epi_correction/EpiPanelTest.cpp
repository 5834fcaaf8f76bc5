// The EPI correction panel and its controller without the main window: the
// form, the feedback boxes and "Start" for each state of the paths, the file
// and folder dialogs, one panel for two tabs, and the runs the controller
// starts behind a progress dialog (real programs, small budgets): a
// completed run with and without opening its series, a failure and a stop.
#include "tests/epi_correction/EpiPhantom.h"
#include "tests/epi_correction/EpiTestSupport.h"
#include "tests/epi_correction/EpiWorldPhantom.h"
#include "tests/modules/framework/FakeWindow.h"
#include "tests/modules/transfer_function/FileDialogDriver.h"
#include "tests/modules/transfer_function/WidgetTestSupport.h"

#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/ControllerEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/QToolEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/UIFactoryEpiCorrectionQt.h"
#include "modules/visualization/submodules/epi_correction/panel/Ui_QToolEpiCorrection.h"
#include "shell/core/ModelObserver.h"
#include "shell/framework/ProgressDialogAbortException.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace
{
using feln_test::entriesOf;

// Fixture for the tests of the form. GoogleTest builds a new one for each test, so no path or flag
// carries over. It starts with tabA current and no controller attached; a test that needs one
// calls setController itself, which lets the tests see the panel both with and without a
// controller.
class EpiPanel : public ::testing::Test
{
protected:
    EpiPanel() : tabA(nullptr), tabB(nullptr)
    {
        panel.currentVisualizationTabChanged(&tabA);
    }

    Ui_QToolEpiCorrection& ui() { return *panel.getUi(); }

    bool checked(QCheckBox* box) { return box->isChecked(); }

    // Must stay the first member: members are constructed in declaration order, and a Qt widget
    // such as the panel below needs an existing QApplication.
    feln_test::ApplicationFirst application;
    feln_test::ScriptedTab tabA;
    feln_test::ScriptedTab tabB;
    QToolEpiCorrection panel;
    // Declared last, so it is destroyed before the panel and the tabs.
    ControllerEpiCorrection controller;
};

TEST_F(EpiPanel, TheFormHoldsItsWidgetsInTheirCells)
{
    EXPECT_EQ(panel.objectName(), "QToolEpiCorrection");
    EXPECT_EQ(panel.windowTitle(), "Form");
    EXPECT_EQ(panel.size(), QSize(470, 93));
    EXPECT_EQ(ui().groupBox->title(), "Epi Correction");
    EXPECT_EQ(ui().horizontalLayout->contentsMargins(), QMargins(1, 1, 1, 1));
    EXPECT_EQ(ui().gridLayout->verticalSpacing(), 2);
    EXPECT_EQ(ui().gridLayout->contentsMargins(), QMargins(2, 2, 1, 1));
    struct Cell
    {
        QWidget* widget;
        const char* name;
        const char* text;
        int row;
        int column;
    };
    // Expected place and text of each widget. No entry uses columns 2 and 5, and row 1 has none in
    // column 3, so a widget that slips by one column is noticed.
    const Cell cells[] = {
        {ui().m_checkBoxDiffusionFile, "m_checkBoxDiffusionFile", "", 0, 0},
        {ui().m_pushButtonDiffusionFile, "m_pushButtonDiffusionFile", "Diffusion Volume", 0, 1},
        {ui().m_checkBoxOutput, "m_checkBoxOutput", "", 0, 3},
        {ui().m_pushButtonOutput, "m_pushButtonOutput", "Output Folder", 0, 4},
        {ui().m_checkBoxAnatomicalFile, "m_checkBoxAnatomicalFile", "", 1, 0},
        {ui().m_pushButtonAnatomicalFile, "m_pushButtonAnatomicalFile", "Anatomical Volume", 1, 1},
        {ui().m_pushButtonStart, "m_pushButtonStart", "Start", 1, 4},
        {ui().m_checkBoxOpenCorrectedImage, "m_checkBoxOpenCorrectedImage", "Open corrected image", 1, 6},
    };
    for (const Cell& cell : cells)
    {
        EXPECT_EQ(cell.widget->objectName(), cell.name);
        // The table holds check boxes and push buttons as plain QWidget pointers; QAbstractButton
        // is the base both share that has text().
        EXPECT_EQ(qobject_cast<QAbstractButton*>(cell.widget)->text(), cell.text) << cell.name;
        // Start values that no entry of the table matches. For a widget missing from the grid
        // indexOf gives -1, and the checks then fail instead of passing on the previous widget's
        // position.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        ui().gridLayout->getItemPosition(ui().gridLayout->indexOf(cell.widget), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, cell.row) << cell.name;
        EXPECT_EQ(column, cell.column) << cell.name;
        EXPECT_EQ(rowSpan * columnSpan, 1) << cell.name;
    }
    EXPECT_FALSE(ui().m_pushButtonDiffusionFile->isEnabled());
    // These three boxes only show state: mouse events pass through them and they take no focus, so
    // the user cannot toggle them. m_checkBoxOpenCorrectedImage is left out because it is a real
    // input.
    for (QCheckBox* box : {ui().m_checkBoxDiffusionFile, ui().m_checkBoxAnatomicalFile, ui().m_checkBoxOutput})
    {
        EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents)) << box->objectName().toStdString();
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(box->toolTip(), "<html><head/><body><p>User action feedback.</p></body></html>\n");
    }
    EXPECT_EQ(ui().m_pushButtonStart->toolTip(), "<html><head/><body><p>Start processing.</p></body></html>\n");
    EXPECT_EQ(ui().m_pushButtonAnatomicalFile->toolTip(),
              "<html><head/><body><p>Structural (anatomical) imaging file.</p></body></html>");
    EXPECT_EQ(ui().groupBox->toolTip(),
              "EPI correction based on the deformable co-registration of DWI volume to an anatomical volume.");
}

TEST_F(EpiPanel, AFreshControllerWaitsForItsAnatomicalFileAndFolder)
{
    EXPECT_FALSE(ui().groupBox->isEnabled()) << "no controller on this tab";
    panel.setController(&tabA, &controller);
    // Attaching a controller to the current tab links both ways: the panel shows its state, and
    // the controller knows its tool. Leaving for tabB below cuts that link again.
    EXPECT_EQ(controller.getTool(), &panel);
    EXPECT_TRUE(ui().groupBox->isEnabled());
    // Ticked although this test sets no diffusion path, while the other two boxes wait for a
    // choice by the user.
    EXPECT_TRUE(checked(ui().m_checkBoxDiffusionFile));
    EXPECT_FALSE(checked(ui().m_checkBoxAnatomicalFile));
    EXPECT_FALSE(checked(ui().m_checkBoxOutput));
    EXPECT_TRUE(checked(ui().m_checkBoxOpenCorrectedImage));
    EXPECT_FALSE(ui().m_pushButtonStart->isEnabled());

    // A tab without a controller (a structural one) disables the whole group.
    panel.currentVisualizationTabChanged(&tabB);
    EXPECT_FALSE(ui().groupBox->isEnabled());
    EXPECT_EQ(controller.getTool(), nullptr);
}

TEST_F(EpiPanel, StartNeedsAnAcceptedAnatomicalEndingAndAFolder)
{
    panel.setController(&tabA, &controller);
    struct Case
    {
        const char* anatomical;
        const char* folder;
        bool anatomicalAccepted;
    };
    // Only the ending of the anatomical path counts, and case matters: ".nii" and ".dcm" pass,
    // ".NII" and ".nii.gz" do not. "a.n" and "" are shorter than such an ending, and ".nii" is
    // nothing but the ending. The first row has an accepted file but no folder, so Start must stay
    // disabled. The test creates none of these paths.
    const Case cases[] = {
        {"/data/t1.nii", "", true},      {"/data/t1.dcm", "/out", true},   {"/data/t1.nii", "/out", true},
        {"/data/t1.nii.gz", "/out", false}, {"a.n", "/out", false},       {"", "/out", false},
        {".nii", "/out", true},           {"/data/t1.NII", "/out", false},
    };
    for (const Case& c : cases)
    {
        controller.setAnatomicalFilePath(c.anatomical);
        controller.setOutputFolderPath(c.folder);
        // The setters are called on the controller directly, not through the dialogs, so the panel
        // is refreshed here before its widgets are read.
        panel.updateComponents();
        // True when the string has at least one character; any folder text that is not empty ticks
        // the box.
        const bool folder = *c.folder != '\0';
        EXPECT_EQ(checked(ui().m_checkBoxAnatomicalFile), c.anatomicalAccepted) << c.anatomical;
        EXPECT_EQ(checked(ui().m_checkBoxOutput), folder) << c.anatomical;
        EXPECT_EQ(ui().m_pushButtonStart->isEnabled(), c.anatomicalAccepted && folder) << c.anatomical << " " << c.folder;
    }
}

TEST_F(EpiPanel, TheDialogsStoreWhatWasChosenAndACancelChangesNothing)
{
    panel.setController(&tabA, &controller);
    QTemporaryDir folder;
    const QString anatomical = folder.path() + "/t1.nii";
    const QString compressed = folder.path() + "/t1.nii.gz";
    // The content need not be an image, since the panel judges the path by its ending.
    feln_test::writeText(anatomical.toStdString(), "x");
    feln_test::writeText(compressed.toStdString(), "x");
    {
        // Each driver lives in its own block, so its answers and recorded captions cover only the
        // dialogs opened there, and it is gone before the next one is made.
        feln_test::FileDialogDriver driver({compressed});
        ui().m_pushButtonAnatomicalFile->click();
        EXPECT_EQ(driver.captions, QStringList{"Select .nii file"});
    }
    // A file with an ending that is not accepted is stored all the same; the unticked box is what
    // tells the user.
    EXPECT_EQ(controller.getAnatomicalFilePath(), compressed.toStdString());
    EXPECT_FALSE(checked(ui().m_checkBoxAnatomicalFile));
    {
        feln_test::FileDialogDriver driver({anatomical});
        ui().m_pushButtonAnatomicalFile->click();
    }
    EXPECT_EQ(controller.getAnatomicalFilePath(), anatomical.toStdString());
    EXPECT_TRUE(checked(ui().m_checkBoxAnatomicalFile));
    // The anatomical file is now accepted, but Start still waits for the folder.
    EXPECT_FALSE(ui().m_pushButtonStart->isEnabled());
    {
        feln_test::FileDialogDriver driver({folder.path()});
        ui().m_pushButtonOutput->click();
        EXPECT_EQ(driver.captions, QStringList{"Open Directory"});
    }
    EXPECT_EQ(controller.getOutputFolderPath(), folder.path().toStdString());
    EXPECT_TRUE(checked(ui().m_checkBoxOutput));
    EXPECT_TRUE(ui().m_pushButtonStart->isEnabled());

    // Cancelled dialogs (no answer left) keep both choices.
    {
        feln_test::FileDialogDriver driver({});
        ui().m_pushButtonAnatomicalFile->click();
        ui().m_pushButtonOutput->click();
        // Proves that both dialogs did open. Without this, unchanged paths would also result from
        // buttons that do nothing.
        EXPECT_EQ(driver.captions.size(), 2);
    }
    EXPECT_EQ(controller.getAnatomicalFilePath(), anatomical.toStdString());
    EXPECT_EQ(controller.getOutputFolderPath(), folder.path().toStdString());
    EXPECT_TRUE(ui().m_pushButtonStart->isEnabled());

    // The flag starts as true, so one click turns it off, and the click reaches the controller
    // without a call to updateComponents.
    ui().m_checkBoxOpenCorrectedImage->click();
    EXPECT_FALSE(controller.getFlagOpenCorrectedImage());
}

TEST_F(EpiPanel, TwoTabsKeepTheirOwnChoices)
{
    ControllerEpiCorrection other;
    panel.setController(&tabA, &controller);
    // Registers a controller for a tab that is not current. The panel must go on serving tabA: the
    // click below has to change controller's flag and leave other's alone.
    panel.setController(&tabB, &other);
    controller.setAnatomicalFilePath("/a/t1.nii");
    controller.setOutputFolderPath("/a");
    panel.updateComponents();
    ui().m_checkBoxOpenCorrectedImage->click();

    panel.currentVisualizationTabChanged(&tabB);
    EXPECT_EQ(panel.getController(), &other);
    EXPECT_FALSE(checked(ui().m_checkBoxAnatomicalFile));
    EXPECT_TRUE(checked(ui().m_checkBoxOpenCorrectedImage));
    EXPECT_FALSE(ui().m_pushButtonStart->isEnabled());
    EXPECT_TRUE(other.getFlagOpenCorrectedImage()) << "showing a tab's flag is no toggle";

    // Going back must restore the box from controller's flag, which is false. If setting the box
    // counted as a user's click, the flag would flip back to true.
    panel.currentVisualizationTabChanged(&tabA);
    EXPECT_TRUE(checked(ui().m_checkBoxAnatomicalFile));
    EXPECT_FALSE(checked(ui().m_checkBoxOpenCorrectedImage));
    EXPECT_FALSE(controller.getFlagOpenCorrectedImage());
    EXPECT_TRUE(ui().m_pushButtonStart->isEnabled());
}

TEST_F(EpiPanel, TheFactoryMakesOnlyThisPanel)
{
    UIFactoryEpiCorrectionQt factory(nullptr);
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryEpiCorrectionQt");
    EXPECT_EQ(factory.createTool("ToolDiffusion"), nullptr);
    // The test takes ownership of the created tool, so the unique_ptr deletes it.
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolEpiCorrection"));
    ASSERT_NE(dynamic_cast<QToolEpiCorrection*>(tool.get()), nullptr);
    EXPECT_EQ(tool->getToolClassName(), "ToolEpiCorrection");
}

// Records each event together with the acquisition the set reports as new at that moment. The
// pointers are borrowed and not deleted here. onUpdate lets a test look at other state at the very
// time of the event.
class NewAcquisitions : public ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    void update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event) override
    {
        events.push_back(event);
        added.push_back(set->getNewAcquisition());
        // Most tests set no hook, and calling an empty std::function would throw.
        if (onUpdate)
            onUpdate();
    }
    std::function<void()> onUpdate;
    std::vector<int> events;
    std::vector<felnAcquisitionAbstract*> added;
};

// A progress dialog whose user closes it once the task has asked `stopAfter` times.
class ClosedProgressDialog : public feln_test::ImmediateProgressDialog
{
public:
    ClosedProgressDialog(std::vector<std::string>* log, int stopAfter)
        : feln_test::ImmediateProgressDialog(log), m_stopAfter(stopAfter)
    {
    }
    void onProgressUpdate(bool) override
    {
        // With stopAfter = 10 the first nine calls return and the tenth throws. Because of >=, any
        // later call would throw as well.
        if (++m_asked >= m_stopAfter)
            throw ProgressDialogAbortException();
    }

private:
    int m_stopAfter;
    int m_asked = 0;
};

class WindowWithClosedDialog : public feln_test::FakeWindow
{
public:
    // Each call makes a new dialog whose count starts at 0, and which writes to the same log as
    // the window.
    ProgressDialog* createProgressDialog() override { return new ClosedProgressDialog(&log, 10); }
};

// The controller over the phantom, with a window that records its message
// boxes and runs the progress dialog's task at once.
template <class Window>
class EpiControllerRunBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no run starts without a
        // folder.
        ASSERT_TRUE(folder.isValid());
        // The results get a folder of their own, apart from t1.nii, so that counting its entries
        // counts only what a run wrote.
        QDir(folder.path()).mkdir("out");
        anatomical = folder.path().toStdString() + "/t1.nii";
        feln_test::EpiPhantom::writeAnatomical(anatomical);
        // The file name matters: the corrected series is named after it (dwi.nii gives
        // dwi_epi_corr.nii), and the failure message quotes the whole path.
        series = feln_test::EpiPhantom::series("/data/phantom/dwi.nii");
        // ITK takes its default number of threads from this variable; TearDown removes it again.
        qputenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS", "2");
        feln_test::useQuickStages(model);
        set->subscribe(&observer, NEW_ACQUISITION);
        controller.setModelEpiCorrection(&model);
        controller.setModelAcquisitionSet(set);
        controller.setMainWindow(&window);
        // The controller gets a plain pointer while the fixture keeps ownership. series is
        // declared before controller and therefore outlives it.
        controller.setDiffusionAcquisition(series.get());
        controller.setDiffusionFilePath(series->m_path);
        controller.setAnatomicalFilePath(anatomical);
        controller.setOutputFolderPath(output());
    }
    void TearDown() override
    {
        // The observer is declared after the set and is destroyed first, so it must be
        // unsubscribed before the members go.
        set->unsubscribe(&observer, NEW_ACQUISITION);
        qunsetenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS");
    }

    std::string output() const { return folder.path().toStdString() + "/out"; }

    QTemporaryDir folder;
    std::string anatomical;
    std::unique_ptr<felnDiffAcquisition> series;
    ModelEpiCorrection model;
    std::shared_ptr<ModelAcquisitionSet> set = std::make_shared<ModelAcquisitionSet>();
    NewAcquisitions observer;
    Window window;
    ControllerEpiCorrection controller;
};

using EpiControllerRun = EpiControllerRunBase<feln_test::FakeWindow>;

TEST_F(EpiControllerRun, ACompletedRunOpensItsSeriesOnlyWhenAsked)
{
    controller.setFlagOpenCorrectedImage(false);
    controller.startCorrection();
    EXPECT_EQ(window.log, (std::vector<std::string>{"progress:Correcting distortion ...:0-0"}));
    EXPECT_TRUE(window.messageBoxes.empty());
    // The run saves its three files even though the series is not to be opened; the flag decides
    // only whether it joins the acquisition set.
    EXPECT_EQ(entriesOf(output()).size(), 3u);
    EXPECT_TRUE(set->getAcquisitions().empty());
    EXPECT_TRUE(observer.events.empty());
    EXPECT_NE(model.getDiffAcq(), nullptr) << "kept by the model";

    controller.setFlagOpenCorrectedImage(true);
    controller.startCorrection();
    EXPECT_TRUE(window.messageBoxes.empty());
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    EXPECT_EQ(observer.events, (std::vector<int>{NEW_ACQUISITION}));
    ASSERT_EQ(observer.added.size(), 1u);
    auto* corrected = dynamic_cast<felnDiffAcquisition*>(observer.added[0]);
    ASSERT_NE(corrected, nullptr);
    EXPECT_EQ(corrected->m_path, output() + "/dwi_epi_corr.nii");
    // No volume may be lost: the phantom series has four.
    EXPECT_EQ(corrected->getDimensions(3), series->getDimensions(3));
    EXPECT_EQ(model.getDiffAcq(), nullptr) << "handed to the acquisition set";
    EXPECT_EQ(entriesOf(output()).size(), 3u) << "the second run replaced the first one's files";
}

TEST_F(EpiControllerRun, AFailedRunSaysWhyAndAddsNothing)
{
    // The path has an accepted ending but no file behind it, so the problem comes to light only
    // during the run.
    controller.setAnatomicalFilePath(folder.path().toStdString() + "/none.nii");
    controller.startCorrection();
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(window.messageBoxes[0].first, "Alert");
    const std::string& text = window.messageBoxes[0].second;
    // rfind with position 0 can match only at the start, so this checks how the message begins.
    EXPECT_EQ(text.rfind("The EPI correction of /data/phantom/dwi.nii failed!\n", 0), 0u) << text;
    EXPECT_NE(text.find("none.nii cannot be read"), std::string::npos) << text;
    EXPECT_TRUE(set->getAcquisitions().empty());
    EXPECT_TRUE(observer.events.empty());
    EXPECT_TRUE(entriesOf(output()).empty());
}

// The head moved between the scans, and the rigid stage is stopped after two
// iterations: the B-spline stage is left to make up for the head's turn. The
// user is told before the corrected series opens, with the figures.
TEST_F(EpiControllerRun, ARegistrationThatDidNotConvergeIsToldBeforeTheSeriesOpens)
{
    feln_test::EpiWorldPhantom phantom;
    phantom.motion.turn = feln_test::turnAbout({0.2, 0.4, 1.0}, 12.0);
    phantom.motion.shift = Eigen::Vector3d(6.0, -8.0, 4.5);
    const std::string in = folder.path().toStdString();
    phantom.writeAnatomical(in + "/moved_t1.nii");
    phantom.writeSeries(in + "/moved");
    // Unlike the series from SetUp, this one is written to disk and read back through the loader.
    NiftiFileLoaderDiffusionAcquisition loader;
    std::unique_ptr<felnDiffAcquisition> moved(
        dynamic_cast<felnDiffAcquisition*>(loader.loadImage(in + "/moved.nii")));
    ASSERT_NE(moved, nullptr) << loader.getError();
    controller.setDiffusionAcquisition(moved.get());
    controller.setDiffusionFilePath(moved->m_path);
    controller.setAnatomicalFilePath(in + "/moved_t1.nii");
    // Replaces the quick stages from SetUp. The first figure of each budget is the number of
    // iterations: 2 for the rigid stage, 300 for the B-spline stage.
    model.setParameterMaps(feln_test::withBudget(ModelEpiCorrection::rigidParameterMap(), "2", "3000"),
                           feln_test::withBudget(ModelEpiCorrection::bsplineParameterMap(), "300", "2000"));
    controller.setFlagOpenCorrectedImage(true);
    std::size_t boxesWhenAdded = 0;
    // Notes how many message boxes had been shown when the series was added: 1 means the warning
    // came first, 0 that the series did. The hook refers to a local variable, so it must not fire
    // after the test body ends.
    observer.onUpdate = [&] { boxesWhenAdded = window.messageBoxes.size(); };
    controller.startCorrection();
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(window.messageBoxes[0].first, "Warning");
    const std::string& text = window.messageBoxes[0].second;
    EXPECT_EQ(text.rfind("The EPI correction of " + in + "/moved.nii may be wrong.\n", 0), 0u) << text;
    // Only fixed parts of the wording are checked, as the figures depend on how the registration
    // went.
    EXPECT_NE(text.find("did not"), std::string::npos) << text;
    EXPECT_NE(text.find("head overlap (Dice) with the anatomy"), std::string::npos) << text;
    EXPECT_NE(text.find(" mm RMS"), std::string::npos) << text;
    // Still saved and opened, as asked: the user decides.
    EXPECT_EQ(entriesOf(output()).size(), 3u);
    ASSERT_EQ(set->getAcquisitions().size(), 1u);
    EXPECT_EQ(boxesWhenAdded, 1u) << "the series opened before the warning came";
}

using EpiControllerStop = EpiControllerRunBase<WindowWithClosedDialog>;

TEST_F(EpiControllerStop, ClosingTheProgressWindowStopsTheRun)
{
    // The default stages replace the quick ones from SetUp, so the run still has work left at the
    // tenth progress call, where the dialog throws. A run that ended earlier would leave files and
    // fail the checks below.
    model.setParameterMaps(ModelEpiCorrection::rigidParameterMap(), ModelEpiCorrection::bsplineParameterMap());
    controller.startCorrection();
    EXPECT_TRUE(window.messageBoxes.empty()) << "a stop is no failure";
    EXPECT_TRUE(set->getAcquisitions().empty());
    EXPECT_TRUE(entriesOf(output()).empty());
    // A completed run that is not opened leaves its result in the model; a stopped one leaves
    // nothing there.
    EXPECT_EQ(model.getDiffAcq(), nullptr);
}
} // namespace
