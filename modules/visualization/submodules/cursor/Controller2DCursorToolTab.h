#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "shell/framework/ControllerTool.h"

#include <map>
#include <string>

/// The cursor panel's controller of one visualization tab ("ToolCursor"):
/// sets the shape of the tab's cursor and refreshes the panel on the model's
/// state, mode and shape events while the panel shows it. Unsubscribes from
/// the model when destroyed.
class Controller2DCursorToolTab : public ControllerTool
{
public:
    Controller2DCursorToolTab();

    Controller2DCursorToolTab(const Controller2DCursorToolTab&) = delete;
    Controller2DCursorToolTab& operator=(const Controller2DCursorToolTab&) = delete;

    /// Subscribes to the keys 1, 2 and 4 (a model given before is left).
    void setModelCursor(ModelCursor* model);
    ModelCursor* getModelCursor() const { return m_Model; }

    /// Sets the shape and tells every other subscriber (all views).
    void setDrawCursorType(DrawCursorType type);

    bool isCursorEnabled() const;
    bool isCursorActivated() const;
    bool isCursorLocked() const;
    DrawCursorType getDrawCursorType() const;
    std::map<DrawCursorType, std::string> getMapDrawCursorType() const;

    void handleCursorStateChangedEvent(ModelCursor* model, ModelCursorEvent event);
    void handleCursorModeChangedEvent(ModelCursor* model, ModelCursorEvent event);
    void handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent event);

private:
    ModelCursor* m_Model = nullptr;
    ModelCursor::Subscription m_State;
    ModelCursor::Subscription m_Mode;
    ModelCursor::Subscription m_DrawType;
};
