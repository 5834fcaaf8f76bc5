#pragma once

#include "modules/visualization/submodules/cursor/Controller2DCursorToolTab.h"
#include "shell/framework/Tool.h"

/// The cursor panel's logic ("ToolCursor"): one panel on the "Exploration"
/// tab, showing the cursor of the current visualization tab.
class ToolCursor : public Tool<Controller2DCursorToolTab>
{
public:
    ToolCursor();
    ~ToolCursor() override;

    /// The enabled state; with a controller, the shape list while the cursor
    /// is enabled and the current shape in any case.
    void updateComponents() override;
    void updateController(Controller2DCursorToolTab* controller) override { m_Controller = controller; }
    Controller2DCursorToolTab* getController() const { return m_Controller; }

    virtual void updateComponentsEnabled() = 0;
    /// Refills the shape list from the controller's map.
    virtual void updateCursor() = 0;
    /// Selects the model's shape.
    virtual void updateDrawType() = 0;

private:
    Controller2DCursorToolTab* m_Controller = nullptr;
};
