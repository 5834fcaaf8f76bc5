#pragma once

#include <string>

class QMainWindowFELN;
class QWidget;
class VisualizationTab;
namespace feln {
class BaseToolTab;
}

/// Creates the main window's visualization tabs and tool tabs by class name,
/// each with the parent given last to setParent().
class CommonGUIFactory
{
public:
    explicit CommonGUIFactory(QMainWindowFELN* window);

    void setParent(QWidget* parent);
    /// "OpenGLVisualizationTab"; null for any other name.
    VisualizationTab* createVisualizationTab(std::string tabClassName);
    /// "QTabMisc", "QTabRegister"; null for any other name.
    feln::BaseToolTab* createToolTab(std::string toolTabClassName);

private:
    QMainWindowFELN* m_mainWindow;
    QWidget* m_parent = nullptr;
};
