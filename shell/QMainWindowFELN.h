#pragma once

#include <map>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QPointer>

#include "shell/framework/MainWindow.h"

class CommonGUIFactory;
class QAction;
class QActionGroup;
class QCloseEvent;
class QGridLayout;
class QMenu;

namespace Ui {
class QMainWindowFELN;
}

/// The application's main window and the only implementation of the
/// MainWindow services: tool tabs on top (m_tabWidgetTools), visualization
/// tabs below (m_tabWidget_reg), menus "File" and "Style".
class QMainWindowFELN : public QMainWindow, public MainWindow
{
    Q_OBJECT

public:
    explicit QMainWindowFELN(QWidget* parent = nullptr);
    ~QMainWindowFELN() override;

    void setCurrentVisualizationTab(short index) override;
    ProgressDialog* createProgressDialog() override;
    VisualizationTab* addVisualizationTab(std::string tabClassName, std::string title, bool checkable) override;
    int getNumSelectedTabs() override;
    std::vector<unsigned short> getIndexSelectedTabs() override;
    void setCurrentToolTab(short index) override;
    short getCurrentToolTab() override;
    void showMessageBox(std::string title, std::string text) override;
    bool showQuestionMessageBox(std::string title, std::string text) override;
    void uncheckAllVisualizationTab() override;
    void blockToolTabs(bool block) override;
    void blockVisualizationTabs(bool block) override;
    void setVisualizationTabToolTip(VisualizationTab* tab, std::string toolTip) override;
    void closeVisualizationTab(int index) override;
    feln::BaseToolTab* addToolTab(std::string toolTabClassName, std::string title) override;
    ToolBase* addTool(std::string toolClassName, std::string toolTabName, unsigned short row, unsigned short column,
                      unsigned short rowSpan, unsigned short columnSpan) override;
    ToolBase* addToolAsDialogWindow(std::string toolClassName, std::string toolTabName, std::string buttonText,
                                    unsigned short row, unsigned short column, unsigned short rowSpan,
                                    unsigned short columnSpan) override;
    ToolBase* addMenuToolbaseUnique(std::string menuName, std::string toolClassName,
                                    std::string uiFactoryName) override;
    ToolBase* addMenuToolbaseUniqueAddingDialog(std::string menuName, std::string actionTitle,
                                                std::string toolClassName, std::string uiFactoryName) override;
    ToolBase* addMenuToolBaseforTools(std::string mainMenuName, std::string subMenuName, std::string toolClassName,
                                      std::string uiFactoryName) override;

    /// The menu with that object name, created at the end of the menu bar when missing.
    QMenu* addMainMenu(std::string name);
    /// The sub-menu `subMenu` of the main menu `mainMenu`, each created when missing.
    QMenu* addSubMenu(std::string mainMenu, std::string subMenu);
    /// Appends a tool tab titled `name` and returns the grid its panels go on.
    QGridLayout* createDefaultToolTab(std::string name);

    CommonGUIFactory* getCommonGUIFactory() const;

public slots:
    void on_m_tabWidget_reg_currentChanged(int index);
    void tabCheckBoxToggled(unsigned short tab_index, bool checked);
    void on_m_tabWidgetTools_currentChanged(int index);
    void visualuzationTabClosed(int index);
    void changeOriginalQssStyle();
    void changeLightBlueQssStyle();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks the factories for a tool: all of them in registration order, or
    // only those named `uiFactoryName` when it is not empty, each given
    // `parent` first. The first non-null tool wins.
    ToolBase* createToolFromFactories(const std::string& toolClassName, const std::string& uiFactoryName,
                                      QWidget* parent, bool filterByName);
    // Places `widget` on the tool tab `toolTabName` (created when missing).
    void placeOnToolTab(QWidget* widget, const std::string& toolTabName, unsigned short row, unsigned short column,
                        unsigned short rowSpan, unsigned short columnSpan, bool alignLeft);
    // Once the events of the moment are handled, grows the window towards the
    // size its contents ask for, as far as the screen's available area lets
    // it, and moves it back onto that area where it grew out of it. The
    // window never shrinks here.
    void growToContentsLater();
    void growToContents();

    std::map<std::string, QGridLayout*> m_toolTabGrids;
    std::unique_ptr<Ui::QMainWindowFELN> ui;
    QPointer<QAction> m_actionOriginalStyle;
    QPointer<QAction> m_actionLightBlueStyle;
    QPointer<QActionGroup> m_styleActionGroup;
    std::unique_ptr<CommonGUIFactory> m_commonGUIFactory;
    std::unique_ptr<QMenu> m_styleMenu; // no Qt parent; lives as long as the window
    bool m_growing = false;            // a growToContents() is pending
};
