/*
 * Makes a tool widget for either of two class names and returns null for other names. A new DTI
 * panel is handed the window's diffusion panel, if there is one, so that their display buttons
 * share a group.
 */
#include "modules/visualization/submodules/dti/panel/UIFactoryDTIQt.h"

#include "modules/visualization/submodules/dti/panel/QTabDTITractography.h"
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/QToolDiffusion.h"
#include "shell/framework/MainWindow.h"

UIFactoryDTIQt::UIFactoryDTIQt(MainWindow* window) : UIFactoryQt(FACTORY_NAME), m_window(window) {}

UIFactoryDTIQt::~UIFactoryDTIQt() = default;

ToolBase* UIFactoryDTIQt::createTool(std::string toolClassName)
{
    if (toolClassName == "ToolTractography")
        return new QTabDTITractography(getParentWidget());
    if (toolClassName != "ToolDTI")
        return nullptr;
    auto* panel = new QToolDTI(getParentWidget());
    // The cast gives null for a missing panel or another type, and the DTI panel then stays
    // ungrouped.
    if (m_window != nullptr)
        if (auto* diffusion = dynamic_cast<QToolDiffusion*>(m_window->getToolUniqueWindowFloat("ToolDiffusion")))
            panel->setQToolDiffusion(diffusion);
    return panel;
}
