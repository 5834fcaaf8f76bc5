/*
 * Connects the cursor panel to one cursor model in both directions. Panel calls go to the model: a
 * shape change is stored there and then announced, while the queries read straight from it and
 * fall back to fixed answers when no model is set. Model events come back through three
 * subscriptions, whose handlers look up the tool and let it refresh itself.
 */
#include "modules/visualization/submodules/cursor/Controller2DCursorToolTab.h"

#include "modules/visualization/submodules/cursor/ToolCursor.h"

Controller2DCursorToolTab::Controller2DCursorToolTab() : ControllerTool("ToolCursor") {}

void Controller2DCursorToolTab::setModelCursor(ModelCursor* model)
{
    m_Model = model;
    // Ending the old subscriptions before the null test means that passing null also disconnects
    // the panel from the earlier model.
    for (ModelCursor::Subscription* subscription : {&m_State, &m_Mode, &m_DrawType})
        subscription->reset();
    if (model == nullptr)
        return;
    using Self = Controller2DCursorToolTab;
    m_State = {*model, ModelCursorEvent::STATE, CREATE_SLOT(this, &Self::handleCursorStateChangedEvent)};
    m_Mode = {*model, ModelCursorEvent::MODE, CREATE_SLOT(this, &Self::handleCursorModeChangedEvent)};
    m_DrawType = {*model, ModelCursorEvent::DRAW_TYPE, CREATE_SLOT(this, &Self::handleCursorDrawTypeChangeEvent)};
}

void Controller2DCursorToolTab::setDrawCursorType(DrawCursorType type)
{
    if (m_Model == nullptr)
        return;
    // The model returns the event to announce. Passing the panel's own shape subscription id
    // leaves the panel out, so its change does not come back to it as a refresh.
    const ModelCursorEvent e = m_Model->setDrawCursorType(type);
    m_Model->notify(e, m_DrawType.id(), m_Model, e);
}

bool Controller2DCursorToolTab::isCursorEnabled() const
{
    return m_Model != nullptr && m_Model->isEnabled();
}

bool Controller2DCursorToolTab::isCursorActivated() const
{
    return m_Model != nullptr && m_Model->isActivated();
}

bool Controller2DCursorToolTab::isCursorLocked() const
{
    return m_Model != nullptr && m_Model->isLocked();
}

DrawCursorType Controller2DCursorToolTab::getDrawCursorType() const
{
    return m_Model != nullptr ? m_Model->getDrawCursorType() : CROSS;
}

std::map<DrawCursorType, std::string> Controller2DCursorToolTab::getMapDrawCursorType() const
{
    return m_Model != nullptr ? m_Model->getMapDrawCursorType() : std::map<DrawCursorType, std::string>();
}

void Controller2DCursorToolTab::handleCursorStateChangedEvent(ModelCursor*, ModelCursorEvent)
{
    // The cast gives null for a missing tool as well as for one of another type, and the event is
    // then dropped.
    if (auto* tool = dynamic_cast<ToolCursor*>(getTool()))
    {
        tool->updateComponentsEnabled();
        tool->updateCursor();
    }
}

void Controller2DCursorToolTab::handleCursorModeChangedEvent(ModelCursor*, ModelCursorEvent)
{
    if (auto* tool = dynamic_cast<ToolCursor*>(getTool()))
        tool->updateCursor();
}

void Controller2DCursorToolTab::handleCursorDrawTypeChangeEvent(ModelCursor*, ModelCursorEvent)
{
    if (auto* tool = dynamic_cast<ToolCursor*>(getTool()))
        tool->updateDrawType();
}
