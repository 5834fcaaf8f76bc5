/*
 * Mirrors regions of interest and their on/off switch between two tabs. An event from either
 * watched model goes through update() and coordinateChange to coordinateData, which looks up the
 * affected records in the source and adds them to, or removes them from, the target. The target's
 * methods return the event to announce, and notify() passes it on. The overload without an event
 * copies the switch and then every region.
 */
#include "modules/visualization/submodules/registered_pairs/CoordinatedROIHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr ModelROISetEvent ROI_EVENTS[] = {ModelROISetEvent::ROI_FEATURE_CHANGED, ModelROISetEvent::ROI_CLOSED,
                                       ModelROISetEvent::ROI_REMOVED, ModelROISetEvent::ROI_LAST_REMOVED,
                                       ModelROISetEvent::ROIS_LOADED};
} // namespace

void CoordinatedROIHandler::setModelROIRegister(ModelROI* model)
{
    watchModel(this, m_Register, model, ROI_EVENTS);
}

void CoordinatedROIHandler::setModelROIReference(ModelROI* model)
{
    watchModel(this, m_Reference, model, ROI_EVENTS);
}

void CoordinatedROIHandler::update(ModelROI* model, ModelROISetEvent event)
{
    coordinateChange(m_Coordination, model, m_Register, m_Reference, static_cast<ModelROI*>(nullptr),
                     [&](ModelROI* from, ModelROI* to, bool) { coordinateData(from, to, event); });
}

// Drops NO_EVENT, so an add, remove or switch that reports no change wakes no view.
void CoordinatedROIHandler::notify(ModelROI* target, ModelROISetEvent event)
{
    if (event != ModelROISetEvent::NO_EVENT)
        target->notify(event, this);
}

void CoordinatedROIHandler::coordinateData(ModelROI* source, ModelROI* target, ModelROISetEvent event)
{
    if (source == nullptr || target == nullptr)
        return;
    switch (event)
    {
    // The closed region is taken to be the source's active one, so its id must still be current
    // when the event arrives.
    case ModelROISetEvent::ROI_CLOSED:
        notify(target, target->addROI(source->getROIbyID(source->getCurrentActiveROIid())));
        break;
    case ModelROISetEvent::ROI_REMOVED:
    case ModelROISetEvent::ROI_LAST_REMOVED:
        // The id the source removed last, also when it was its only region.
        notify(target, target->removeROI(source->getLastRemovedROIid(), false));
        break;
    case ModelROISetEvent::ROI_FEATURE_CHANGED:
        notify(target, target->setEnabled(source->isEnabled()));
        break;
    // Loading can bring several regions, so each is added and announced separately.
    case ModelROISetEvent::ROIS_LOADED:
        for (const std::uint32_t id : source->getLoadedROIs())
            notify(target, target->addROI(source->getROIbyID(id)));
        break;
    default:
        break;
    }
}

void CoordinatedROIHandler::coordinateData(ModelROI* source, ModelROI* target)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    notify(target, target->setEnabled(source->isEnabled()));
    const auto count = static_cast<std::uint16_t>(source->getNumberOfROIs());
    // Regions go over in index order: three regions copy 0, 1 and 2, and an empty source copies
    // only the switch.
    for (std::uint16_t i = 0; i < count; ++i)
        notify(target, target->addROI(source->getROIbyIndex(i)));
}
