/*
 * Connects the orientation panel with the slice model and the 2D-slice state. The panel's choice
 * goes through the two mode setters into the model, which then tells its other observers. Changes
 * made elsewhere arrive in the two update() overloads: a new order refreshes the shown
 * orientation, a new feature state refreshes the components.
 */
#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceOrientation.h"

#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/tools/ToolSliceOrientation.h"
#include "shell/core/ModelWatch.h"

ControllerToolSliceOrientation::ControllerToolSliceOrientation(CommonObjects2DSlice* objects)
    : ControllerTool("ToolSliceOrientation")
{
    // Without a bundle both watches stay empty, and every query below answers false.
    if (objects == nullptr)
        return;
    watchModel(this, m_Model2DSlice, objects->getModel2DSlice(), {Model2DSliceEvent::VOXEL_ORDER_CHANGED});
    watchModel(this, m_Model2DSliceUIState, objects->getModel2DSliceUIState(),
               {Model2DSliceUIStateEvent::STATE_CHANGED});
}

void ControllerToolSliceOrientation::setRadiologicalMode()
{
    // Passing this as the sender keeps the controller's own update() from being called for a
    // change that came from its panel.
    if (m_Model2DSlice != nullptr)
        m_Model2DSlice->notify(m_Model2DSlice->setRadiological(), this);
}

void ControllerToolSliceOrientation::setNeurologicalMode()
{
    if (m_Model2DSlice != nullptr)
        m_Model2DSlice->notify(m_Model2DSlice->setNeurological(), this);
}

bool ControllerToolSliceOrientation::isRadiological() const
{
    return m_Model2DSlice != nullptr && m_Model2DSlice->isRadiological();
}

bool ControllerToolSliceOrientation::isNeurological() const
{
    // Asked of the model rather than derived by negating isRadiological(), because with no model
    // both must be false.
    return m_Model2DSlice != nullptr && m_Model2DSlice->isNeurological();
}

bool ControllerToolSliceOrientation::is2DSliceActivated() const
{
    return m_Model2DSliceUIState != nullptr && m_Model2DSliceUIState->isActivated();
}

void ControllerToolSliceOrientation::update(Model2DSlice*, Model2DSliceEvent event)
{
    if (event != Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        return;
    if (auto* tool = dynamic_cast<ToolSliceOrientation*>(getTool()))
        tool->updateSliceOrientation();
}

void ControllerToolSliceOrientation::update(Model2DSliceUIState*, Model2DSliceUIStateEvent event)
{
    if (event != Model2DSliceUIStateEvent::STATE_CHANGED)
        return;
    if (auto* tool = dynamic_cast<ToolSliceOrientation*>(getTool()))
        tool->updateComponents();
}
