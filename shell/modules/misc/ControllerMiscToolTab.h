#pragma once

#include "shell/modules/misc/IToolTabMiscController.h"

class MainWindow;
class RenderingSurfaceSet;

/// The misc controller of one visualization module.
class ControllerMiscToolTab : public IToolTabMiscController
{
public:
    ControllerMiscToolTab();
    ~ControllerMiscToolTab() override;

    void setRenderingSurfaceSet(RenderingSurfaceSet* set);
    void setMainWindow(MainWindow* mainWindow);

    /// The focused view saves its frame through a file dialog; without a
    /// focused view the user is told to click on one.
    void saveImage() override;

private:
    RenderingSurfaceSet* m_renderingSurfaceSet = nullptr; // not owned
    MainWindow* m_mainWindow = nullptr;                   // not owned
};
