#pragma once

#include "shell/framework/UIFactoryQt.h"

class MainWindow;

/// Makes the DTI panel ("ToolDTI"), grouped with the diffusion volume panel's
/// display choices when that panel exists, and the tractography tab
/// ("ToolTractography").
class UIFactoryDTIQt : public UIFactoryQt
{
public:
    static constexpr const char* FACTORY_NAME = "UIFactoryDTIQt";

    explicit UIFactoryDTIQt(MainWindow* window);
    ~UIFactoryDTIQt() override;

    ToolBase* createTool(std::string toolClassName) override;

private:
    MainWindow* m_window;
};
