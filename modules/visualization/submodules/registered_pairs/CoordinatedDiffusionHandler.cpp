/*
 * Mirrors the diffusion-weighted display between two tabs: the volume index and the on/off switch.
 * Both models are watched for the same two events, and update() lets coordinateChange choose
 * source and target before coordinateData copies the one value that changed. The overload without
 * an event copies both values as the starting state, unless a copy is already running.
 */
#include "modules/visualization/submodules/registered_pairs/CoordinatedDiffusionHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

namespace
{
constexpr ModelDiffusionUIEvent DIFFUSION_EVENTS[] = {ModelDiffusionUIEvent::DWI_INDEX_CHANGED,
                                            ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED};
} // namespace

void CoordinatedDiffusionHandler::setModelDiffusionUIRegister(ModelDiffusionUI* model)
{
    watchModel(this, m_Register, model, DIFFUSION_EVENTS);
}

void CoordinatedDiffusionHandler::setModelDiffusionUIReference(ModelDiffusionUI* model)
{
    watchModel(this, m_Reference, model, DIFFUSION_EVENTS);
}

void CoordinatedDiffusionHandler::update(ModelDiffusionUI* model, ModelDiffusionUIEvent event)
{
    // No floating model takes part, so a typed null is passed and the flag is ignored.
    coordinateChange(m_Coordination, model, m_Register, m_Reference, static_cast<ModelDiffusionUI*>(nullptr),
                     [&](ModelDiffusionUI* from, ModelDiffusionUI* to, bool) { coordinateData(from, to, event); });
}

void CoordinatedDiffusionHandler::coordinateData(ModelDiffusionUI* source, ModelDiffusionUI* target,
                                                 ModelDiffusionUIEvent event)
{
    if (source == nullptr || target == nullptr)
        return;
    switch (event)
    {
    case ModelDiffusionUIEvent::DWI_INDEX_CHANGED:
        target->setCurrentDWIIndex(source->getCurrentDWIIndex());
        break;
    case ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED:
        target->setDWIRenderingActivated(source->isDWIRenderingActivated());
        break;
    // Leaves before the notify below, since nothing was written.
    default:
        return;
    }
    target->notify(this);
}

void CoordinatedDiffusionHandler::coordinateData(ModelDiffusionUI* source, ModelDiffusionUI* target)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    target->setDWIRenderingActivated(source->isDWIRenderingActivated());
    target->setCurrentDWIIndex(source->getCurrentDWIIndex());
    // Both values are written before this single notify, so views told by it find index and switch
    // already matching the source.
    target->notify(this);
}
