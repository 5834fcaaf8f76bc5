/*
 * Links the tab's transformation tool to the 3D model, the 2D model and the 2D feature state.
 * Panel input goes down through setMouseMode, the activation setters and resetTransformations,
 * which change a model and see that its observers hear of it. Model events come back through the
 * two update overloads, which make the tool refresh itself. Any of the three model pointers may be
 * null: queries then answer false or 0 and changes are skipped.
 */
#include "modules/visualization/submodules/transformation/ControllerToolTransformation.h"

#include "modules/visualization/submodules/transformation/ToolTransformation.h"
#include "shell/core/ModelWatch.h"

namespace
{
// Writes mode only when it returns true, so a caller has to test the result before using the
// value.
bool modelModeOf(short id, Model3DTransformation::MouseMode& mode)
{
    switch (id)
    {
    case ControllerToolTransformation::MODE_ZOOM:
        mode = Model3DTransformation::ZOOM;
        return true;
    case ControllerToolTransformation::MODE_ROTATE:
        mode = Model3DTransformation::ROTATE;
        return true;
    case ControllerToolTransformation::MODE_MOVE:
        mode = Model3DTransformation::MOVE;
        return true;
    default:
        return false;
    }
}
} // namespace

ControllerToolTransformation::ControllerToolTransformation() : ControllerTool("ToolTransformation") {}

void ControllerToolTransformation::setModel3DTransformation(Model3DTransformation* model)
{
    // MATRICES_CHANGED is left out because update has nothing to do for it.
    watchModel(this, m_Model3D, model, {Model3DTransformationEvent::ACTIVATION_CHANGED, Model3DTransformationEvent::MOUSE_MODE_CHANGED});
}

void ControllerToolTransformation::setModel2DTransformationUIState(Model2DTransformationUIState* state)
{
    watchModel(this, m_UIState, state, {Model2DTransformationUIStateEvent::STATE_CHANGED});
}

void ControllerToolTransformation::update(Model3DTransformation*, Model3DTransformationEvent event)
{
    // The cast gives null both when no tool is set and when the tool is of another type; the event
    // is then dropped.
    auto* tool = dynamic_cast<ToolTransformation*>(getTool());
    if (tool == nullptr)
        return;
    if (event == Model3DTransformationEvent::MOUSE_MODE_CHANGED)
        tool->updateMouseMode();
    else if (event == Model3DTransformationEvent::ACTIVATION_CHANGED)
        tool->updateTransformationEnabled();
}

void ControllerToolTransformation::update(Model2DTransformationUIState*, Model2DTransformationUIStateEvent event)
{
    auto* tool = dynamic_cast<ToolTransformation*>(getTool());
    if (tool != nullptr && event == Model2DTransformationUIStateEvent::STATE_CHANGED)
        tool->updateTransformationEnabled();
}

void ControllerToolTransformation::setMouseMode(short id)
{
    // ROTATE is just an initial value: for an unknown id known is false and the value reaches
    // neither model.
    Model3DTransformation::MouseMode mode = Model3DTransformation::ROTATE;
    const bool known = modelModeOf(id, mode);
    if (m_Model3D != nullptr && is3DTransformationActivated())
    {
        if (known)
            m_Model3D->setMouseMode(mode);
        // The 3D setter only records its event, so this call is what delivers it to the observers.
        m_Model3D->notify(nullptr);
    }
    // Each model is tested by its own switch: with both features active one call changes both,
    // with one active the other model keeps its old mode.
    if (m_Model2D != nullptr && is2DTransformationActivated() && known)
    {
        // The two models number their modes alike.
        m_Model2D->notify(m_Model2D->setMouseMode(static_cast<Model2DTransformation::MouseMode>(mode)), nullptr);
    }
}

short ControllerToolTransformation::getMouseMode() const
{
    if (m_Model3D == nullptr)
        return 0;
    switch (m_Model3D->getMouseMode())
    {
    case Model3DTransformation::ROTATE:
        return MODE_ROTATE;
    case Model3DTransformation::MOVE:
        return MODE_MOVE;
    case Model3DTransformation::ZOOM:
        return MODE_ZOOM;
    }
    return 0;
}

bool ControllerToolTransformation::is3DTransformationActivated() const
{
    return m_Model3D != nullptr && m_Model3D->isTransformationActivated();
}

bool ControllerToolTransformation::is2DTransformationActivated() const
{
    return m_UIState != nullptr && m_UIState->isTransformationActivated();
}

bool ControllerToolTransformation::is3DTransformationEnabled() const
{
    return m_Model3D != nullptr && m_Model3D->isEnabled();
}

bool ControllerToolTransformation::is2DTransformationEnabled() const
{
    return m_UIState != nullptr && m_UIState->isEnabled();
}

void ControllerToolTransformation::set3DTransformationActivated(bool activated)
{
    if (m_Model3D == nullptr)
        return;
    m_Model3D->setTransformationActivated(activated);
    // Delivers the ACTIVATION_CHANGED that the setter recorded. A model that is disabled or
    // already in the wanted state records none.
    m_Model3D->notify(this);
}

void ControllerToolTransformation::set2DTransformationActivated(bool activated)
{
    // Needs no notify here, because the feature record's callback in Model2DTransformationUIState
    // sends STATE_CHANGED itself.
    if (m_UIState != nullptr)
        m_UIState->setTransformationActivated(activated);
}

void ControllerToolTransformation::resetTransformations()
{
    if (m_Model3D != nullptr && is3DTransformationActivated())
    {
        m_Model3D->resetTransformations();
        m_Model3D->notify(nullptr);
    }
    if (m_Model2D != nullptr && is2DTransformationActivated())
    {
        // Each view has its own event, so it takes three notifications for all slices to get their
        // new matrices and repaint.
        m_Model2D->notify(m_Model2D->getAxialData().resetTransformations(), nullptr);
        m_Model2D->notify(m_Model2D->getCoronalData().resetTransformations(), nullptr);
        m_Model2D->notify(m_Model2D->getSagittalData().resetTransformations(), nullptr);
    }
}
