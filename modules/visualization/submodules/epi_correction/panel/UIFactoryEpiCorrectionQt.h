#pragma once

#include "shell/framework/UIFactoryQt.h"

#include <string>

class MainWindow;

/// Creates the EPI correction panel ("ToolEpiCorrection").
class UIFactoryEpiCorrectionQt : public UIFactoryQt
{
public:
    explicit UIFactoryEpiCorrectionQt(MainWindow* mainWindow);
    ~UIFactoryEpiCorrectionQt() override;

    /// A new QToolEpiCorrection for "ToolEpiCorrection"; null for any other name.
    ToolBase* createTool(std::string toolClassName) override;

private:
    MainWindow* m_mainWindow; // not owned
};
