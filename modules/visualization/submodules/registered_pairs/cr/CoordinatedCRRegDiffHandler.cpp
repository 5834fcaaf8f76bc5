/*
 * Copies CR state between two models in two separate passes, data and UI state, each holding the
 * pair's shared coordination direction so that a copy triggered meanwhile returns at its guard.
 */
#include "modules/visualization/submodules/registered_pairs/cr/CoordinatedCRRegDiffHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"

void CoordinatedCRRegDiffHandler::coordinateCRData(ModelCR* source, ModelCR* destination, bool)
{
    if (source == nullptr || destination == nullptr || isCoordinating(m_Coordination))
        return;
    // Set for either way of copying, as the arguments alone decide the direction.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    destination->copy(source);
    for (ModelCREvent event : {ModelCREvent::SLICE, ModelCREvent::MESH, ModelCREvent::CROP, ModelCREvent::SLIDE_DEPTH})
        destination->notify(event, crObserver());
    // A return added before this reset would leave the direction set and block later copies.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

void CoordinatedCRRegDiffHandler::coordinateCRData(ModelCRUIState* source, ModelCRUIState* destination, bool)
{
    if (source == nullptr || destination == nullptr || isCoordinating(m_Coordination))
        return;
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    auto apply = [&](ModelCRUIStateEvent event) {
        if (event != ModelCRUIStateEvent::NOTHING)
            destination->notify(event, uiObserver());
    };
    if (!source->isCRActivated())
        apply(destination->setSliceSelectionActivated(false));
    // Activation precedes slice selection, which is refused while CR is off: with both on in the
    // source and off here, the reverse order would lose the selection.
    apply(destination->setCRActivated(source->isCRActivated()));
    apply(destination->setSliceSelectionActivated(source->isSliceSelectionActivated()));
    apply(destination->setSingleLayerActivated(source->isSingleLayerActivated()));
    apply(destination->setCRMode(source->getModeCR()));
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}
