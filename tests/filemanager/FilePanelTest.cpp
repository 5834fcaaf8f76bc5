// The "File" panel and the work-session panel: which buttons follow the
// controller, and the one pre-processing dialog of the panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>

#include "../modules/framework/FakeWindow.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/QToolFileReader.h"
#include "acquisitions/filemanager/UIFactoryFileReader.h"
#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"
#include "shell/modules/worksession/ControllerWorkSessionTool.h"
#include "shell/modules/worksession/QToolWorkSession.h"
#include "shell/modules/worksession/UIFactoryWorkSessionQt.h"

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_file_panel_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool enabled(QWidget* panel, const char* name)
{
    auto* button = panel->findChild<QPushButton*>(name);
    return button != nullptr && button->isEnabled();
}

} // namespace

TEST(FilePanel, LoadButtonsFollowTheFixedControllerAndSortedFilesStaysEnabled)
{
    application();
    UIFactoryFileReader factory;
    EXPECT_EQ(factory.createTool("ToolMPR"), nullptr);
    QWidget parent;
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
    EXPECT_EQ(panel->getPreProcessDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
}

TEST(WorkSessionPanel, EnabledExactlyWhileAControllerIsShown)
{
    application();
    UIFactoryWorkSessionQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryWorkSessionQt");
    EXPECT_EQ(factory.createTool("ToolFileReader"), nullptr);
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolWorkSession"));
    auto* panel = dynamic_cast<QToolWorkSession*>(tool.get());
    ASSERT_NE(panel, nullptr);
    auto* group = panel->findChild<QGroupBox*>("groupBox");
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isEnabled());

    ControllerWorkSessionTool controller;
    panel->setController(nullptr, &controller);
    panel->currentVisualizationTabChanged(nullptr);
    EXPECT_EQ(panel->getController(), &controller);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_EQ(controller.getTool(), panel);
    panel->removeController(nullptr, &controller);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_EQ(controller.getTool(), nullptr);
}
