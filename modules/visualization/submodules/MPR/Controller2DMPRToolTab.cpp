/*
 * Carries out the panel's commands on the watched model and answers its queries, with false or 0
 * as the answer while no model is set. A setter changes the model and passes the event it returns
 * straight to notify(), naming this controller as the sender. In the other direction, update()
 * turns model events into refreshes of the tool panel.
 */
#include "modules/visualization/submodules/MPR/Controller2DMPRToolTab.h"

#include "modules/visualization/submodules/MPR/ToolMPR.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/ModelWatch.h"

Controller2DMPRToolTab::Controller2DMPRToolTab() : ControllerTool("ToolMPR") {}

void Controller2DMPRToolTab::setModelMPR(ModelMPR* model)
{
    watchModel(this, m_Model, model, {ModelMPREvent::STATE_CHANGED, ModelMPREvent::MOUSE_MODE_CHANGED});
}

bool Controller2DMPRToolTab::isMultiplanarActivated() const
{
    return m_Model != nullptr && m_Model->isActivated();
}

bool Controller2DMPRToolTab::isMPREnabled() const
{
    return m_Model != nullptr && m_Model->isEnabled();
}

bool Controller2DMPRToolTab::isMultiplanar3DViewLocked() const
{
    return m_Model != nullptr && m_Model->useMultiplanar3DTransormation();
}

short Controller2DMPRToolTab::getMouseModeMultiplanar() const
{
    if (m_Model == nullptr)
        return 0;
    switch (m_Model->getMouseMode())
    {
    case ModelMPR::ROTATE:
        return ROTATE_CODE;
    case ModelMPR::MOVE:
        return MOVE_CODE;
    }
    return 0;
}

void Controller2DMPRToolTab::setMouseModeMultiplanar(short code)
{
    // Unknown codes are dropped here, so the conditional below can treat everything that is not
    // ROTATE_CODE as a move: -5 gives MOVE, while 0 never reaches it.
    if (m_Model == nullptr || (code != ROTATE_CODE && code != MOVE_CODE))
        return;
    const ModelMPREvent e = m_Model->setMouseMode(code == ROTATE_CODE ? ModelMPR::ROTATE : ModelMPR::MOVE);
    m_Model->notify(e, this);
}

void Controller2DMPRToolTab::setMultiplanarReformatingActivated(bool on)
{
    if (m_Model == nullptr)
        return;
    if (on)
    {
        // The views and the clipping box are reset before the model is switched on, so observers
        // of the activation already find them in their initial state. Switching off leaves both as
        // they are.
        reset2DTransformations();
        if (m_Model3DClipping != nullptr)
        {
            m_Model3DClipping->resetClipping();
            m_Model3DClipping->notify(nullptr);
        }
    }
    m_Model->notify(m_Model->setActivated(on), this);
}

void Controller2DMPRToolTab::setUseMultiplanar3DTransormation(bool lock)
{
    if (m_Model == nullptr)
        return;
    m_Model->notify(m_Model->setUseMultiplanar3DTransormation(lock), this);
}

void Controller2DMPRToolTab::reset2DTransformations()
{
    if (m_Model2DTransformation == nullptr)
        return;
    Model2DTransformation& model = *m_Model2DTransformation;
    // Each view's reset returns its own event, so the three views are announced one by one.
    model.notify(model.getAxialData().resetTransformations(), nullptr);
    model.notify(model.getCoronalData().resetTransformations(), nullptr);
    model.notify(model.getSagittalData().resetTransformations(), nullptr);
}

void Controller2DMPRToolTab::update(ModelMPR*, ModelMPREvent event)
{
    // The cast gives null both when no tool is set and when the tool is of another type; the event
    // is then ignored.
    auto* tool = dynamic_cast<ToolMPR*>(getTool());
    if (tool == nullptr)
        return;
    if (event == ModelMPREvent::STATE_CHANGED)
    {
        tool->updateComponentsEnabled();
        tool->updateMPR();
    }
    else if (event == ModelMPREvent::MOUSE_MODE_CHANGED)
    {
        tool->updateMPR();
    }
}
