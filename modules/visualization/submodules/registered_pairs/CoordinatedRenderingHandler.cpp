/*
 * Mirrors the intensity map and the threshold between the volume models of two tabs. Events from
 * either watched model pass through update() and coordinateChange to coordinateData, which copies
 * the part the event concerns. A floating target is passed along but refused there, so it keeps
 * its own map and threshold. The overload without an event copies everything once and may then ask
 * the target to load its data.
 */
#include "modules/visualization/submodules/registered_pairs/CoordinatedRenderingHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

namespace
{
constexpr ModelVolumeEvent RENDERING_EVENTS[] = {ModelVolumeEvent::THRESHOLD, ModelVolumeEvent::RGB_DATA,
                                       ModelVolumeEvent::FLOAT_DATA, ModelVolumeEvent::USHORT_DATA};

bool isDataEvent(ModelVolumeEvent event)
{
    return event == ModelVolumeEvent::RGB_DATA || event == ModelVolumeEvent::FLOAT_DATA ||
           event == ModelVolumeEvent::USHORT_DATA;
}

// The bit depth goes with the map, so the target never holds the new map beside its old depth once
// this returns.
void copyIntensityMap(const ModelVolume& from, ModelVolume& to)
{
    to.setIntensityMap(from.getIntensityMap());
    to.setBitsAllocated(from.getBitsAllocated());
}

void copyThreshold(const ModelVolume& from, ModelVolume& to)
{
    to.setThreshold(from.getThreshold());
    to.setThresholdState(from.getThresholdState());
}
} // namespace

void CoordinatedRenderingHandler::setModelVolumeRegister(ModelVolume* model)
{
    watchModel(this, m_Register, model, RENDERING_EVENTS);
}

void CoordinatedRenderingHandler::setModelVolumeReference(ModelVolume* model)
{
    watchModel(this, m_Reference, model, RENDERING_EVENTS);
}

void CoordinatedRenderingHandler::update(ModelVolume* model, ModelVolumeEvent event)
{
    coordinateChange(m_Coordination, model, m_Register, m_Reference, m_Floating,
                     [&](ModelVolume* from, ModelVolume* to, bool toFloating) {
                         coordinateData(from, to, event, toFloating);
                     });
}

void CoordinatedRenderingHandler::coordinateData(ModelVolume* source, ModelVolume* target, ModelVolumeEvent event,
                                                 bool toFloating)
{
    if (toFloating || source == nullptr || target == nullptr)
        return;
    // A data event copies only the map and depth, a threshold event only the threshold and its
    // state.
    if (isDataEvent(event))
        copyIntensityMap(*source, *target); // the target's views are not told
    else if (event == ModelVolumeEvent::THRESHOLD)
    {
        copyThreshold(*source, *target);
        target->notify(ModelVolumeEvent::THRESHOLD, this);
    }
}

void CoordinatedRenderingHandler::coordinateData(ModelVolume* source, ModelVolume* target, bool toFloating)
{
    if (toFloating || source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    // Marks a copy as running until the last line. The early return above comes before the mark,
    // so it leaves nothing to reset; a return added further down would have to put NONE back.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    copyIntensityMap(*source, *target);
    copyThreshold(*source, *target);
    target->notify(ModelVolumeEvent::THRESHOLD, this);
    target->setIsVolumeLoadedAsTexture(source->isVolumeLoadedAsTexture());
    // The target reloads its own voxels through the map it now shares; data
    // of another kind than its own it does not hold, so it is not asked to
    // load it.
    const int type = source->getVolumeType();
    // The volume type is cast to an event, so the two enums must keep matching numbers for these
    // kinds. The range test keeps other type values out of the cast, and the comparison skips a
    // target of another kind.
    if (type >= ModelVolume::RGB_FLOAT && type <= ModelVolume::GRAYSCALE_USHORT && type == target->getVolumeType())
        target->notify(static_cast<ModelVolumeEvent>(type), this);
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}
