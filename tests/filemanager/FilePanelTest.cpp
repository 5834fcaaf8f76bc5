// The "File" panel and the work-session panel: which buttons follow the
// controller, and the one pre-processing dialog of the panel.

#include "tests/modules/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>

#include "../modules/framework/FakeWindow.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/QToolFileReader.h"
#include "acquisitions/filemanager/UIFactoryFileReader.h"
#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"
#include "renderer/felnAbstractRender.h"
#include "shell/modules/visualization/VisualizationModule.h"
#include "shell/modules/visualization/VisualizationSubModule.h"
#include "shell/modules/worksession/ControllerWorkSessionTool.h"
#include "shell/modules/worksession/QToolWorkSession.h"
#include "shell/modules/worksession/UIFactoryWorkSessionQt.h"

namespace {

// A button that is not found counts as disabled. A false result therefore proves something only
// for a name that was seen enabled before, as in the panel test below. Qt also reports a button as
// disabled while one of its parents is.
bool enabled(QWidget* panel, const char* name)
{
    auto* button = panel->findChild<QPushButton*>(name);
    return button != nullptr && button->isEnabled();
}

// Writes each call with its folder into a log the test owns, so the log has to outlive the calls.
// Nothing touches the disk here, which lets the test check that the panel and its controller write
// nothing either.
class SessionLog : public VisualizationSubModule
{
public:
    explicit SessionLog(std::vector<std::string>* log) : VisualizationSubModule("SessionLog"), m_log(log) {}
    void init(VisualizationModule*) override {}
    void saveWorkSesseion(std::string directory) override { m_log->push_back("save " + directory); }
    void loadWorkSesseion(std::string directory) override { m_log->push_back("load " + directory); }

private:
    std::vector<std::string>* m_log;
};

// Creates no sub-modules and no renderers of its own, so the sub-module the test adds is the only
// one it supplies.
class BareModule : public VisualizationModule
{
public:
    BareModule() : VisualizationModule("BareModule") {}

protected:
    void loadSubModules() override {}
    std::unique_ptr<felnAbstractRender> createRenderer3D() override { return nullptr; }
    std::unique_ptr<felnAbstractRender> createRenderer2D() override { return nullptr; }
};

/// Answers the next folder chooser with `folder`, or cancels it when empty.
/// Waits for the chooser to be shown, however long a loaded machine takes.
void answerFolderChooser(const QString& folder)
{
    // Has to be called before the button is pressed: the chooser is modal and holds the caller
    // until it closes, and the timer fires from the chooser's own event loop. The timer has no
    // parent and deletes itself after answering.
    auto* timer = new QTimer();
    timer->setInterval(20);
    // The folder is captured by value, because this function has returned long before the chooser
    // appears.
    QObject::connect(timer, &QTimer::timeout, [timer, folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Stopped before the dialog closes, so one call answers exactly one chooser.
        timer->stop();
        timer->deleteLater();
        if (folder.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::DirectConnection);
            return;
        }
        // This is the object name of the line edit in Qt's own file dialog, which takes the
        // selection from its text.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(folder);
        // Called by name through the meta-object, since accept is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    timer->start();
}

} // namespace

TEST(WorkSessionPanel, SaveAndLoadHandTheChosenFolderToTheSubModulesAndCancelCallsNothing)
{
    feln_test::testApplication();
    std::vector<std::string> log;
    BareModule module;
    module.addVisSubModule(new SessionLog(&log));
    ControllerWorkSessionTool controller;
    // The path under test: the panel asks for a folder, the controller passes it to this module,
    // and the module to its sub-modules.
    controller.setVisModulo(&module);
    QToolWorkSession panel;
    panel.setController(nullptr, &controller);

    // A folder of this test's own: parallel runs of the suite must not share it.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const std::filesystem::path folder = work.path().toStdString();
    const QString chosen = QDir(work.path()).absolutePath();

    // Each answer is set up just before the press it belongs to. The direct call below returns
    // only when the chooser has closed, so the answers cannot get mixed up.
    answerFolderChooser(chosen);
    QMetaObject::invokeMethod(&panel, "on_m_pushButtonSave_pressed", Qt::DirectConnection);
    answerFolderChooser(QString());
    QMetaObject::invokeMethod(&panel, "on_m_pushButtonLoad_pressed", Qt::DirectConnection);
    answerFolderChooser(chosen);
    QMetaObject::invokeMethod(&panel, "on_m_pushButtonLoad_pressed", Qt::DirectConnection);

    // Three presses but two entries: the cancelled load in the middle leaves none, not even one
    // with an empty path.
    EXPECT_EQ(log, (std::vector<std::string>{"save " + chosen.toStdString(), "load " + chosen.toStdString()}));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing is written to the folder";
}

TEST(FilePanel, LoadButtonsFollowTheFixedControllerAndSortedFilesStaysEnabled)
{
    feln_test::testApplication();
    UIFactoryFileReader factory;
    // A name the factory does not know gives a null pointer.
    EXPECT_EQ(factory.createTool("ToolMPR"), nullptr);
    QWidget parent;
    // Set before createTool, which gives the new panel this parent. The parent then owns the
    // panel, so the test does not delete it.
    factory.setParentWidget(&parent);
    auto* panel = dynamic_cast<QToolFileReader*>(factory.createTool("ToolFileReader"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &parent);
    EXPECT_EQ(panel->getToolClassName(), "ToolFileReader");

    ControllerFileManagerToolTab controller;
    panel->setFixedController(&controller);
    EXPECT_EQ(panel->getController(), &controller);
    for (const char* name : {"m_pushButtonOpenDicomFile", "m_pushButtonOpenDicomDirectory", "m_pushButtonOpenNiftiFile",
                             "m_pushButtonSortedFiles"})
        EXPECT_TRUE(enabled(panel, name)) << name;

    // Taking the controller away must disable the three load buttons, which need it to do their
    // work. The sorted-files button opens the panel's own dialog and stays usable.
    panel->updateController(nullptr);
    panel->updateComponentsEnabled();
    for (const char* name : {"m_pushButtonOpenDicomFile", "m_pushButtonOpenDicomDirectory", "m_pushButtonOpenNiftiFile"})
        EXPECT_FALSE(enabled(panel, name)) << name;
    EXPECT_TRUE(enabled(panel, "m_pushButtonSortedFiles"));

    // The sorted-files button shows the panel's one dialog, again and again.
    QWidgetGDCMPreProcessFiles* dialog = panel->getPreProcessDialog();
    ASSERT_NE(dialog, nullptr);
    panel->findChild<QPushButton*>("m_pushButtonSortedFiles")->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    panel->findChild<QPushButton*>("m_pushButtonSortedFiles")->click();
    // The same pointer as before: hiding keeps the dialog, and the second click shows it again
    // instead of creating another.
    EXPECT_EQ(panel->getPreProcessDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
}

TEST(WorkSessionPanel, EnabledExactlyWhileAControllerIsShown)
{
    feln_test::testApplication();
    UIFactoryWorkSessionQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryWorkSessionQt");
    EXPECT_EQ(factory.createTool("ToolFileReader"), nullptr);
    // No parent is set on this factory, so the test has to own the tool itself.
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolWorkSession"));
    auto* panel = dynamic_cast<QToolWorkSession*>(tool.get());
    ASSERT_NE(panel, nullptr);
    auto* group = panel->findChild<QGroupBox*>("groupBox");
    ASSERT_NE(group, nullptr);
    // The starting state, checked so that the enabling below is a real change.
    EXPECT_FALSE(group->isEnabled());

    ControllerWorkSessionTool controller;
    panel->setController(nullptr, &controller);
    // The test makes both calls, handing over the controller and announcing the tab change, before
    // it expects the group to be enabled.
    panel->currentVisualizationTabChanged(nullptr);
    EXPECT_EQ(panel->getController(), &controller);
    EXPECT_TRUE(group->isEnabled());
    // The link runs both ways: the panel knows its controller and the controller its panel.
    EXPECT_EQ(controller.getTool(), panel);
    // Removal has to undo both sides. The group is disabled at once, without another tab change,
    // and the controller no longer points to a panel that may be destroyed before it.
    panel->removeController(nullptr, &controller);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_EQ(controller.getTool(), nullptr);
}
