/*
 * Drives the CR tab's controller through its paths, with a generated shell head as the volume and
 * fakes in place of the window, the progress dialog and the panel. The Tab fixture wires models,
 * state manager and controller together; a test then sets a slice, builds the surface and crops
 * it, in that order, and reads the outcome from the models, the event log and the fakes' counters.
 * Cursor picks travel from the fixture's arrays through the reader callback into the model. The
 * last tests check the saved settings text and load an exported layer with VTK in a separate
 * Python process.
 */
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/CR/panel/ToolCR.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/StateManager.h"
#include "shell/framework/ProgressDialogAbortException.h"

#include "tests/cr/CRPhantoms.h"
#include "tests/modules/framework/FakeWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace
{

/// A panel that counts what the controller asks of it.
class CountingPanel : public ToolCR
{
public:
    void updateCR() override { ++crRefreshes; }
    void updateCREnabled() override {}
    void updateTemporalPoints() override { ++pointRefreshes; }
    int crRefreshes = 0;
    int pointRefreshes = 0;
};

/// A progress window whose user closes it once the task reports `cancelAt` percent.
class CancellingDialog : public ProgressDialog
{
public:
    explicit CancellingDialog(int cancelAt) : m_cancelAt(cancelAt) {}
    void start() override { executeTask(); }
    void finish() override {}
    void onProgressUpdate(bool) override
    {
        reported.push_back(getCurrentPercentage());
        // At or above, not equal: a task may jump past the exact value, say from 35 to 45 with a
        // limit of 40. The exception leaves the callback and unwinds the running computation.
        if (getCurrentPercentage() >= m_cancelAt)
            throw ProgressDialogAbortException();
    }
    std::vector<int> reported;

private:
    int m_cancelAt;
};

class Window : public feln_test::FakeWindow
{
public:
    // Above 100 percent, so nothing is cancelled until a test lowers it. A dialog copies the value
    // when it is created, so it has to be set before the computation starts.
    int cancelAt = 1000;
    int dialogs = 0;
    std::vector<std::string> questions;
    bool answer = false;
    bool showQuestionMessageBox(std::string title, std::string text) override
    {
        questions.push_back(title + "|" + text);
        return answer;
    }
    ProgressDialog* createProgressDialog() override
    {
        ++dialogs;
        return new CancellingDialog(cancelAt);
    }
};

// Keeps the events in order of arrival, so tests can check their sequence. It hears only the
// events it was subscribed to.
struct UIStateLog : ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
    std::vector<ModelCRUIStateEvent> events;
    void update(ModelCRUIState*, ModelCRUIStateEvent event) override { events.push_back(event); }
};

/// A structural tab's CR set-up over a shell head: models, state manager,
/// volume model, a cursor that reads `cursorIndices`, and the controller
/// shown in a counting panel.
struct Tab
{
    // Declared first and so destroyed last: the model is given the bare pointer, while this member
    // keeps ownership.
    std::unique_ptr<felnAcquisition> volume;
    StateManager manager;
    ModelCR model;
    ModelCRUIState uiState;
    // Members are initialised in declaration order, so the dimensions and spacing must stay above
    // volumeModel, whose initialiser reads them.
    const std::uint16_t volumeDimensions[3] = {128, 128, 120};
    const double volumeSpacing[3] = {1.0, 1.0, 1.0};
    ModelVolume volumeModel{volumeDimensions, volumeSpacing};
    ControllerCRTab controller;
    CountingPanel panel;
    Window window;
    unsigned short cursorIndices[3] = {0, 0, 0};
    float cursorPosition[3] = {0, 0, 0};

    Tab()
    {
        crtest::ShellPhantom shell;
        // Centred in the 128 x 128 x 120 volume; the outer radius of 50 spans 14 to 114 in x and y
        // and 10 to 110 in z.
        shell.centre[0] = shell.centre[1] = 64.0f;
        shell.centre[2] = 60.0f;
        shell.outer = 50.0f;
        shell.scalpInner = 45.0f;
        shell.gapInner = 38.0f;
        volume = crtest::makeVolume(128, 128, 120, 1.0, 1.0, 1.0, shell);
        manager.addStateWithRestrictions("3D_CLIPPING", {"2DSLICE_TO_3DCLIPPING_SYNC", "2D_SLICE", "MULTIPLANAR"});
        manager.addDefaultFeature("MOVABLE_CURSOR");
        model.setACQ(volume.get());
        const unsigned short dims[3] = {128, 128, 120};
        model.setDIM(dims);
        uiState.setStateManager(&manager);
        controller.setModelCR(&model);
        controller.setModelVolume(&volumeModel);
        controller.setModelCRUIState(&uiState);
        // The arrays are read at each call, not when the reader is installed, so a test changes
        // them first and then picks.
        controller.setCursorReader([this](unsigned short indices[3], float position[3]) {
            std::copy(cursorIndices, cursorIndices + 3, indices);
            std::copy(cursorPosition, cursorPosition + 3, position);
            return true;
        });
        controller.setMainWindow(&window);
        controller.setTool(&panel);
        volumeModel.setThreshold(500);
    }
    // The panel is declared after the controller and so destroyed before it. Detaching it here
    // keeps the controller from holding a pointer to a destroyed panel.
    ~Tab() { controller.setTool(nullptr); }

    /// Picks the right and the left eye corner, given in physical millimetres,
    /// as the temporal path's points with the cursor.
    void pickEyeCorners(const float right[3], const float left[3])
    {
        const CRVolumeGeometry g = CRVolume(volume.get()).geometry();
        // The conversion writes into cursorPosition, which the pick then reads back through the
        // cursor reader. Both eyes share that array, so each conversion must be followed by its
        // pick before the next one overwrites it.
        g.toView(right, cursorPosition);
        controller.pickCurrentCursorPositionAsRightPoint();
        g.toView(left, cursorPosition);
        controller.pickCurrentCursorPositionAsLeftPoint();
    }
};

TEST(ControllerCRTab, SemiAutomaticPathSwitchesClippingOffAndSelectsTheSlice)
{
    Tab tab;
    tab.manager.activateFeature("3D_CLIPPING", -1);
    UIStateLog log;
    // Subscribes to the event values 1 to 7 one by one, so that an unexpected event among them
    // also lands in the log and breaks the exact comparison.
    for (int e = 1; e <= 7; ++e)
        tab.uiState.subscribe(&log, ModelCRUIStateEvent(e));
    tab.controller.activateSemiCR();
    EXPECT_TRUE(tab.uiState.isCRActivated());
    EXPECT_FALSE(tab.manager.isActivated("3D_CLIPPING"));
    EXPECT_EQ(tab.uiState.getModeCR(), ModelCRUIState::SEMI_AUTOMATIC);
    EXPECT_TRUE(tab.uiState.isSliceSelectionActivated());
    EXPECT_EQ(log.events, (std::vector<ModelCRUIStateEvent>{ModelCRUIStateEvent::CR, ModelCRUIStateEvent::MODE,
                                                            ModelCRUIStateEvent::SLICE_SELECTION}));
    // The mode change skipped the controller itself.
    EXPECT_EQ(tab.panel.crRefreshes, 0);

    // Manual while CR is already on: the mode changes all the same.
    log.events.clear();
    tab.controller.activateManualCR();
    EXPECT_EQ(log.events, std::vector<ModelCRUIStateEvent>{ModelCRUIStateEvent::MODE});
    EXPECT_TRUE(tab.controller.isManualCRActivated());
    // With no layers computed yet there is no deepest layer, which is reported as -1.
    EXPECT_EQ(tab.controller.getMaxSliceDepth(), -1);
}

TEST(ControllerCRTab, SurfaceAndLayersRunBehindTheProgressWindow)
{
    Tab tab;
    tab.controller.activateSemiCR();
    tab.controller.setSlice(60);
    ASSERT_TRUE(tab.controller.createSemiCRMesh());
    EXPECT_EQ(tab.window.dialogs, 1);
    EXPECT_TRUE(tab.controller.isMeshCreated());
    EXPECT_FALSE(tab.uiState.isSliceSelectionActivated());
    ASSERT_TRUE(tab.controller.cropChosenPath(0));
    EXPECT_EQ(tab.window.dialogs, 2);
    EXPECT_TRUE(tab.controller.isCropComputed());
    // The index of the deepest layer: 45 mm in steps of 0.5 mm gives 90 layers below layer 0.
    EXPECT_EQ(tab.controller.getMaxSliceDepth(), 90);
    EXPECT_TRUE(tab.window.messageBoxes.empty());

    // Drops the layers, the mesh, the mode and the CR state together. The depth goes back to 1,
    // the first layer that peels anything, not to 0.
    tab.controller.resetAll();
    EXPECT_EQ(tab.model.getSlideDepth(), 1);
    EXPECT_EQ(tab.model.getSlice(), 0);
    EXPECT_FALSE(tab.model.isCropComputed());
    EXPECT_FALSE(tab.model.isMeshCreated());
    EXPECT_EQ(tab.uiState.getModeCR(), ModelCRUIState::NONE);
    EXPECT_FALSE(tab.uiState.isCRActivated());
}

// One tab goes through three failures in turn: a cancelled surface, a cancelled crop and a
// threshold that finds nothing. Each has to leave the tab usable, as the next stage starts from
// what the last one left.
TEST(ControllerCRTab, CancelledOrFailedComputationsLeaveNothingHalfBuilt)
{
    Tab tab;
    tab.controller.activateSemiCR();
    tab.controller.setSlice(60);
    // Cancelled while the surface is built: no mesh, no message, slice selection back on.
    tab.window.cancelAt = 40;
    EXPECT_FALSE(tab.controller.createSemiCRMesh());
    EXPECT_FALSE(tab.model.isMeshCreated());
    EXPECT_TRUE(tab.uiState.isSliceSelectionActivated());
    EXPECT_TRUE(tab.window.messageBoxes.empty());

    tab.window.cancelAt = 1000;
    ASSERT_TRUE(tab.controller.createSemiCRMesh());
    // Samples the x of each vertex in map order, to show that the cancelled crop leaves none
    // displaced. Matching by counter works because the crop adds and removes no vertices, so both
    // walks meet them in the same order.
    std::vector<float> before;
    for (const auto& [id, v] : tab.model.Mesh()->vertexMap())
        before.push_back(static_cast<const felnEntities::Point3D*>(v->GeomPtr)->x);
    tab.window.cancelAt = 50;
    EXPECT_FALSE(tab.controller.cropSemiAutomaticCovered(0));
    EXPECT_FALSE(tab.model.isCropComputed());
    EXPECT_TRUE(tab.model.getMeshDisplaced()[0].empty());
    std::size_t k = 0;
    for (const auto& [id, v] : tab.model.Mesh()->vertexMap())
        EXPECT_EQ(static_cast<const felnEntities::Point3D*>(v->GeomPtr)->x, before[k++]);
    EXPECT_TRUE(tab.window.messageBoxes.empty());

    // A threshold no voxel reaches: the reason in a box, nothing kept.
    tab.window.cancelAt = 1000;
    tab.controller.resetSemiCRMesh();
    tab.volumeModel.setThreshold(5000);
    EXPECT_FALSE(tab.controller.createSemiCRMesh());
    EXPECT_FALSE(tab.model.isMeshCreated());
    ASSERT_EQ(tab.window.messageBoxes.size(), 1u);
    EXPECT_EQ(tab.window.messageBoxes[0].first, "Alert");
    EXPECT_NE(tab.window.messageBoxes[0].second.find("threshold 5000"), std::string::npos);
}

TEST(ControllerCRTab, EachTabCropsAlongItsOwnPath)
{
    Tab temporal, semi;
    temporal.controller.setTemporalPathChosen(true);
    semi.controller.setTemporalPathChosen(false);
    for (Tab* tab : {&temporal, &semi})
    {
        tab->controller.activateSemiCR();
        // Slice 30 lies below the eye corners at 55, so the temporal crop does not ask first. The
        // window's default answer is No and would make it fail.
        tab->controller.setSlice(30);
        ASSERT_TRUE(tab->controller.createSemiCRMesh());
    }
    // Right and left eye corners, in view coordinates, in front of the head.
    const float right[3] = {40.0f, 20.0f, 55.0f}, left[3] = {88.0f, 20.0f, 55.0f};
    temporal.pickEyeCorners(right, left);
    ASSERT_TRUE(semi.controller.cropChosenPath(0));
    ASSERT_TRUE(temporal.controller.cropChosenPath(0));
    // Counts the faces marked inactive. The type check leaves out any loop that is not a face, as
    // a mesh also has an outer loop.
    auto inactiveFaces = [](Tab& tab) {
        int inactive = 0;
        for (const auto& [id, loop] : tab.model.Mesh()->faceMap())
            inactive += loop->type == felnEntities::Loop::FACE && loop->active == 0;
        return inactive;
    };
    EXPECT_GT(inactiveFaces(temporal), 0); // the face window is cut out
    EXPECT_EQ(inactiveFaces(semi), 0);
}

// A dividing plane above both eye corners leaves them and the temporal
// fossae out of the surface: the temporal crop asks before it runs, and runs
// only when told to.
TEST(ControllerCRTab, ATemporalCropAboveTheEyesAsksFirst)
{
    Tab tab;
    tab.controller.setTemporalPathChosen(true);
    tab.controller.activateSemiCR();
    tab.controller.setSlice(70);
    ASSERT_TRUE(tab.controller.createSemiCRMesh());
    // The heights differ by 2 mm, so the question text shows that each slice number comes from its
    // own corner: 55 for the right, 57 for the left.
    const float right[3] = {40.0f, 20.0f, 55.0f}, left[3] = {88.0f, 20.0f, 57.0f};
    tab.pickEyeCorners(right, left);

    tab.window.answer = false;
    EXPECT_FALSE(tab.controller.cropChosenPath(0));
    ASSERT_EQ(tab.window.questions.size(), 1u);
    EXPECT_EQ(tab.window.questions[0],
              "Question|The dividing plane (axial slice 70) lies above both picked eye corners (axial slices 55 and "
              "57): the surface then reaches neither the eyes nor the temporal fossae beside them, and the temporal "
              "reformatting corrects nothing.\nCrop all the same? (No: press \"Reset\" and move the plane below the "
              "eyes first.)");
    EXPECT_FALSE(tab.model.isCropComputed());
    EXPECT_EQ(tab.window.dialogs, 1) << "no layers were computed";

    // The refusal is not remembered: the same crop asks again, which makes two questions, and runs
    // this time.
    tab.window.answer = true;
    EXPECT_TRUE(tab.controller.cropChosenPath(0));
    EXPECT_EQ(tab.window.questions.size(), 2u);
    EXPECT_TRUE(tab.model.isCropComputed());

    // The automatic path has no eye corners to miss.
    Tab semi;
    semi.controller.setTemporalPathChosen(false);
    semi.controller.activateSemiCR();
    semi.controller.setSlice(70);
    ASSERT_TRUE(semi.controller.createSemiCRMesh());
    // The answer is still No by default here, so a question would have made this crop fail.
    EXPECT_TRUE(semi.controller.cropChosenPath(0));
    EXPECT_TRUE(semi.window.questions.empty());
}

TEST(ControllerCRTab, TemporalPointsComeFromTheCursor)
{
    Tab tab;
    tab.controller.activateTemporalCR();
    EXPECT_FALSE(tab.controller.isRightTemporalPointPicked());
    tab.cursorIndices[0] = 10;
    tab.controller.pickCurrentCursorPositionAsRightPoint();
    tab.cursorIndices[0] = 120;
    tab.cursorIndices[1] = 98;
    tab.cursorIndices[2] = 64;
    tab.cursorPosition[1] = 0.25f;
    tab.controller.pickCurrentCursorPositionAsRightPoint();
    unsigned short indices[3];
    tab.controller.getRightTemporalPoint(indices);
    EXPECT_EQ(indices[0], 120);
    EXPECT_EQ(indices[2], 64);
    float position[3];
    tab.model.getRightTemporalPoint(position);
    EXPECT_EQ(position[1], 0.25f);
    // The pick is notified to all, the controller included, which refreshes the points.
    EXPECT_EQ(tab.panel.pointRefreshes, 2);
    EXPECT_TRUE(tab.controller.isRightTemporalPointPicked());
    EXPECT_FALSE(tab.controller.isLeftTemporalPointPicked());

    tab.controller.pickCurrentCursorPositionAsLeftPoint();
    // resetAll does not touch the picked points; that takes resetTemporalPoints.
    tab.controller.resetAll();
    EXPECT_TRUE(tab.controller.isRightTemporalPointPicked());
    tab.controller.resetTemporalPoints();
    EXPECT_FALSE(tab.controller.isRightTemporalPointPicked());
    EXPECT_FALSE(tab.controller.isLeftTemporalPointPicked());
    tab.controller.getRightTemporalPoint(indices);
    EXPECT_EQ(indices[1], 98); // the stored point stays
    // Entering the temporal path again does not bring back a mark that was cleared.
    tab.controller.activateTemporalCR();
    EXPECT_FALSE(tab.controller.isLeftTemporalPointPicked());
}

// Reads in binary, so line ends are compared as written. A file that cannot be opened gives an
// empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ControllerCRTab, SettingsFileHoldsFourLines)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Tab tab;
    tab.controller.activateSemiCR();
    tab.controller.setSlice(87);
    tab.model.setSlideDepth(5);
    const std::string path = folder.filePath(QStringLiteral("settings")).toStdString();
    ASSERT_TRUE(tab.controller.save(path));
    // The first line is the slice, the third the skip flag and the fourth the layer depth.
    EXPECT_EQ(readAll(path), "87\n2\n1\n5\n");
    // Saving again replaces the file.
    tab.controller.setSkip(false);
    tab.model.setSlideDepth(12);
    ASSERT_TRUE(tab.controller.save(path));
    EXPECT_EQ(readAll(path), "87\n2\n0\n12\n");
    // A file that cannot be written is reported.
    EXPECT_FALSE(tab.controller.save(folder.filePath(QStringLiteral("missing/settings.txt")).toStdString()));
}

TEST(ControllerCRTab, ExportedLayerOpensInVtksObjReader)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no /usr/bin/python3";
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import vtk")});
    probe.waitForFinished(60000);
    // A process that did not end normally has no meaningful exit code, so both are checked; a
    // failed import ends Python with a non-zero code.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-vtk9 is not installed";

    Tab tab;
    tab.controller.activateSemiCR();
    tab.controller.setSlice(60);
    ASSERT_TRUE(tab.controller.createSemiCRMesh());
    ASSERT_TRUE(tab.controller.cropSemiAutomaticCovered(0));
    // The export follows the current depth, so this has to come before the text is fetched; slot
    // 20 below is the same layer.
    tab.controller.setSlideDepth(20);
    const std::string& text = tab.model.getCRObjText();
    // Three corners of three coordinates make nine floats per triangle, so 900 floats would be 100
    // triangles.
    const std::size_t triangles = tab.model.getMeshDisplaced()[20].size() / 9;
    ASSERT_GT(triangles, 100u);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("layer.obj"));
    {
        // The inner block closes the stream, which flushes the text before Python opens the file.
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << text;
    }
    const QString script = QStringLiteral(
        "import sys, vtk\n"
        "r = vtk.vtkOBJReader()\n"
        "r.SetFileName(sys.argv[1])\n"
        "r.Update()\n"
        "o = r.GetOutput()\n"
        "print(o.GetNumberOfPoints(), o.GetNumberOfPolys())\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::istringstream counts(python.readAllStandardOutput().toStdString());
    std::size_t points = 0, polys = 0;
    counts >> points >> polys;
    // Triangles do not share vertices in the export, so each brings three points of its own.
    EXPECT_EQ(points, 3 * triangles);
    EXPECT_EQ(polys, triangles);
}

} // namespace
