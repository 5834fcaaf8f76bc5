#include "shell/CommonGUIFactory.h"

#include "renderer/OpenGLVisualizationTab.h"
#include "shell/framework/BaseToolTab.h"
#include "shell/framework/VisualizationTab.h"

CommonGUIFactory::CommonGUIFactory(QMainWindowFELN* window) : m_mainWindow(window) {}

void CommonGUIFactory::setParent(QWidget* parent)
{
    m_parent = parent;
}

VisualizationTab* CommonGUIFactory::createVisualizationTab(std::string tabClassName)
{
    if (tabClassName == "OpenGLVisualizationTab")
        return new OpenGLVisualizationTab(m_parent);
    return nullptr;
}

feln::BaseToolTab* CommonGUIFactory::createToolTab(std::string toolTabClassName)
{
    // "QTabMisc" and "QTabRegister" join here with their features.
    (void)toolTabClassName;
    return nullptr;
}
