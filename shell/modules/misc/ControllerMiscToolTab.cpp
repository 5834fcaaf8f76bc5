/*
 * Routes the save request of the "Misc." page to the focused view of one module; both pointers are
 * borrowed and may be null.
 */
#include "shell/modules/misc/ControllerMiscToolTab.h"

#include "renderer/RenderingSurfaceSet.h"
#include "shell/framework/MainWindow.h"

ControllerMiscToolTab::ControllerMiscToolTab() = default;

ControllerMiscToolTab::~ControllerMiscToolTab() = default;

void ControllerMiscToolTab::setRenderingSurfaceSet(RenderingSurfaceSet* set)
{
    m_renderingSurfaceSet = set;
}

void ControllerMiscToolTab::setMainWindow(MainWindow* mainWindow)
{
    m_mainWindow = mainWindow;
}

void ControllerMiscToolTab::saveImage()
{
    // A missing view set is handled like a missing focus: the user is asked to click on a view.
    if (m_renderingSurfaceSet != nullptr && m_renderingSurfaceSet->getFocus() != RenderingSurfaceSet::FOCUS_NONE) {
        m_renderingSurfaceSet->saveImageToFile();
        return;
    }
    if (m_mainWindow != nullptr)
        m_mainWindow->showMessageBox("Save image", "Click on a view to save the image.");
}
