/*
 * Builds the EPI correction panel under the shell's parent widget when its class name is asked
 * for. The name given to the base constructor is the one VisSubModuleEpiCorrection.cpp uses to
 * request this factory.
 */
#include "modules/visualization/submodules/epi_correction/panel/UIFactoryEpiCorrectionQt.h"

#include "modules/visualization/submodules/epi_correction/panel/QToolEpiCorrection.h"

UIFactoryEpiCorrectionQt::UIFactoryEpiCorrectionQt(MainWindow* mainWindow)
    : UIFactoryQt("UIFactoryEpiCorrectionQt"), m_mainWindow(mainWindow)
{
}

UIFactoryEpiCorrectionQt::~UIFactoryEpiCorrectionQt() = default;

ToolBase* UIFactoryEpiCorrectionQt::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolEpiCorrection")
        return nullptr;
    return new QToolEpiCorrection(getParentWidget());
}
