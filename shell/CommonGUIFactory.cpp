/*
 * Maps an exact, case-sensitive class name to a newly allocated tab whose parent is the one held
 * when the create method runs, so setParent has to come first.
 */
#include "shell/CommonGUIFactory.h"

#include "modules/visualization/submodules/register/QTabRegister.h"
#include "renderer/OpenGLVisualizationTab.h"
#include "shell/framework/BaseToolTab.h"
#include "shell/framework/VisualizationTab.h"
#include "shell/modules/misc/QTabMisc.h"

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

// Both tab types are returned through their common base; a further tool tab needs its own branch
// here.
feln::BaseToolTab* CommonGUIFactory::createToolTab(std::string toolTabClassName)
{
    if (toolTabClassName == "QTabMisc")
        return new QTabMisc(m_parent);
    if (toolTabClassName == "QTabRegister")
        return new QTabRegister(m_parent);
    return nullptr;
}
