#include "shell/CommonGUIFactory.h"

#include "shell/framework/BaseToolTab.h"
#include "shell/framework/VisualizationTab.h"

CommonGUIFactory::CommonGUIFactory(QMainWindowFELN* window) : m_mainWindow(window) {}

void CommonGUIFactory::setParent(QWidget* parent)
{
    m_parent = parent;
}

VisualizationTab* CommonGUIFactory::createVisualizationTab(std::string tabClassName)
{
    // "OpenGLVisualizationTab" joins here with the rendering core.
    (void)tabClassName;
    return nullptr;
}

feln::BaseToolTab* CommonGUIFactory::createToolTab(std::string toolTabClassName)
{
    // "QTabMisc" and "QTabRegister" join here with their features.
    (void)toolTabClassName;
    return nullptr;
}
