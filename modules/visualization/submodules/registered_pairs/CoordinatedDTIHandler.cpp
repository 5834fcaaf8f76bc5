/*
 * Mirrors DTI state between two tabs: whichever watched model reports a change becomes the source,
 * and the other one takes over its value. The set methods subscribe the handler to a fixed list of
 * events, update() passes each event to coordinateChange, and that hands source and target back to
 * the matching coordinateData overload. The data model and the display model run through separate
 * overloads and share only the coordination data. The overloads without an event make the full
 * first copy and do nothing while another copy is running.
 */
#include "modules/visualization/submodules/registered_pairs/CoordinatedDTIHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

#include <cstdint>

namespace
{
// Each event listed here has its own case in coordinateData below. An event added to only one of
// the two places is either never delivered or dropped by the default case.
constexpr ModelDTIEvent DTI_EVENTS[] = {
    ModelDTIEvent::SCALAR_INDEX_RENDERING, ModelDTIEvent::TENSOR_FIELD_COMPUTED,  ModelDTIEvent::SCALAR_INDEX_MODE,
    ModelDTIEvent::FIBER_BUNDLE_ADDED,     ModelDTIEvent::FIBER_BUNDLE_DELETED,   ModelDTIEvent::FIBER_BUNDLE_TRACKED,
    ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX, ModelDTIEvent::FIBER_BUNDLE_VISIBILITY};
constexpr ModelUIStateDTIEvent UI_EVENTS[] = {ModelUIStateDTIEvent::GLYPH_RENDERING,
                                              ModelUIStateDTIEvent::FIBER_RENDERING};

/// Switches automatic re-tracking of a model off for the object's life.
class NoRetracking
{
public:
    // The old setting is read in the initialiser list, before the body switches tracking off, so
    // the destructor can put back exactly what was there, also when the scope is left early.
    explicit NoRetracking(ModelDTI& model) : m_Model(model), m_Was(model.isAutomaticFiberTrackingEnabled())
    {
        m_Model.setAutomaticFiberTrackingEnabled(false);
    }
    ~NoRetracking() { m_Model.setAutomaticFiberTrackingEnabled(m_Was); }
    NoRetracking(const NoRetracking&) = delete;
    NoRetracking& operator=(const NoRetracking&) = delete;

private:
    // Held by reference: the model must outlive the guard.
    ModelDTI& m_Model;
    bool m_Was;
};
} // namespace

void CoordinatedDTIHandler::setModelDTIRegister(ModelDTI* model)
{
    // The handler has two ModelObserver bases, so the cast names the one that is meant.
    watchModel(static_cast<DTIObserver*>(this), m_Register, model, DTI_EVENTS);
}

void CoordinatedDTIHandler::setModelDTIReference(ModelDTI* model)
{
    watchModel(static_cast<DTIObserver*>(this), m_Reference, model, DTI_EVENTS);
}

void CoordinatedDTIHandler::setModelUIStateDTIRegister(ModelUIStateDTI* model)
{
    watchModel(static_cast<UIStateObserver*>(this), m_RegisterUI, model, UI_EVENTS);
}

void CoordinatedDTIHandler::setModelUIStateDTIReference(ModelUIStateDTI* model)
{
    watchModel(static_cast<UIStateObserver*>(this), m_ReferenceUI, model, UI_EVENTS);
}

void CoordinatedDTIHandler::update(ModelDTI* model, ModelDTIEvent event)
{
    // There is no floating DTI model, so a typed null takes its place and the lambda ignores the
    // floating flag.
    coordinateChange(m_Coordination, model, m_Register, m_Reference, static_cast<ModelDTI*>(nullptr),
                     [&](ModelDTI* from, ModelDTI* to, bool) { coordinateData(from, to, event); });
}

void CoordinatedDTIHandler::update(ModelUIStateDTI* model, ModelUIStateDTIEvent event)
{
    coordinateChange(m_Coordination, model, m_RegisterUI, m_ReferenceUI, static_cast<ModelUIStateDTI*>(nullptr),
                     [&](ModelUIStateDTI* from, ModelUIStateDTI* to, bool) { coordinateData(from, to, event); });
}

void CoordinatedDTIHandler::coordinateData(ModelDTI* source, ModelDTI* target, ModelDTIEvent event)
{
    if (source == nullptr || target == nullptr)
        return;
    DTIObserver* self = this;
    switch (event)
    {
    case ModelDTIEvent::TENSOR_FIELD_COMPUTED:
        // The source model itself is passed, not a tensor field taken out of it.
        target->setDTI(source);
        break;
    case ModelDTIEvent::SCALAR_INDEX_MODE:
        target->setCurrentScalarIndexMode(source->getCurrentScalarIndexMode());
        break;
    case ModelDTIEvent::SCALAR_INDEX_RENDERING:
        target->setScalarIndexRenderingActivated(source->isScalarIndexRenderingActivated());
        break;
    case ModelDTIEvent::FIBER_BUNDLE_TRACKED:
    {
        // The index is signed because a negative value means that no bundle is edited. It has to
        // be tested before the cast: -1 would become 65535 as a uint16_t, while 2 simply fetches
        // the source's record 2.
        const int16_t edited = source->getCurrentFiberBundleEditionIndex();
        if (edited < 0)
            return; // no bundle is edited: there is no record to hand over
        target->setCurrentFiberBundleData(source->getFiberBundleData(static_cast<uint16_t>(edited)));
        break;
    }
    case ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX:
        target->setCurrentFiberBundleEditionIndex(source->getCurrentFiberBundleEditionIndex());
        break;
    case ModelDTIEvent::FIBER_BUNDLE_ADDED:
        // New bundles are inserted at the front of the list.
        target->addFiberBundleData(source->getFiberBundleData(0));
        // The new bundle is announced before the edition index is touched; the notify after the
        // switch then covers the index.
        target->notify(self);
        if (target->getCurrentFiberBundleEditionIndex() != source->getCurrentFiberBundleEditionIndex())
            target->setCurrentFiberBundleEditionIndex(source->getCurrentFiberBundleEditionIndex());
        break;
    case ModelDTIEvent::FIBER_BUNDLE_DELETED:
        // The source has already dropped the bundle, so it is asked for the id it deleted rather
        // than for a record.
        target->deleteFiberBundleByID(source->getDeletedFiberBundleID());
        break;
    case ModelDTIEvent::FIBER_BUNDLE_VISIBILITY:
        // The event does not tell which bundle was switched, so the visibility of the whole list
        // is written again and announced once after the loop.
        for (const std::pair<int16_t, bool>& bundle : source->getFiberBundlesVisibility())
            target->setFiberBundleVisible(bundle.first, bundle.second);
        break;
    // Returns instead of breaking, so the target announces nothing when nothing was copied.
    default:
        return; // names, tracking parameters and seeds are not copied
    }
    target->notify(self);
}

// Takes the event a setter returned, so a write that reports NOTHING_CHANGED wakes no view.
void CoordinatedDTIHandler::notifyUIState(ModelUIStateDTI* target, ModelUIStateDTIEvent event)
{
    if (event != ModelUIStateDTIEvent::NOTHING_CHANGED)
        target->notify(event, static_cast<UIStateObserver*>(this));
}

void CoordinatedDTIHandler::coordinateData(ModelUIStateDTI* source, ModelUIStateDTI* target,
                                           ModelUIStateDTIEvent event)
{
    if (source == nullptr || target == nullptr)
        return;
    switch (event)
    {
    case ModelUIStateDTIEvent::FIBER_RENDERING:
        notifyUIState(target, target->setFiberRenderingActivated(source->isFiberRenderingActivated()));
        break;
    // One event stands for five display values and does not say which of them changed, so all five
    // are written and each setter's result is announced on its own.
    case ModelUIStateDTIEvent::GLYPH_RENDERING:
        notifyUIState(target, target->setSuperquadricRenderingActivated(source->isSuperquadricRenderingActivated()));
        notifyUIState(target, target->setGlyphFilterFA(source->getGlyphFilterFA()));
        notifyUIState(target, target->setGlyphBlendingActivated(source->isGlyphBlendingActivated()));
        notifyUIState(target, target->setGlyphRenderingActivated(source->isGlyphRenderingActivated()));
        notifyUIState(target, target->setLineRenderingActivated(source->isLineRenderingActivated()));
        break;
    default:
        break;
    }
}

// Runs in two stages: field, scalar map and bundles first, then the tracking parameters, with a
// notify after each. With source bundles A, B, C the loop adds C, B, A, which leaves A, B, C in
// the target; without bundles it starts at -1 and does not run.
void CoordinatedDTIHandler::coordinateData(ModelDTI* source, ModelDTI* target)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    DTIObserver* self = this;
    target->setDTI(source);
    target->setScalarIndexRenderingActivated(source->isScalarIndexRenderingActivated());
    target->setCurrentScalarIndexMode(source->getCurrentScalarIndexMode());
    // Each bundle goes to the front: the last first keeps the source's order.
    for (int n = int(source->getFiberBundleCount()) - 1; n >= 0; --n)
        target->addFiberBundleData(source->getFiberBundleData(static_cast<uint16_t>(n)));
    // The edition index is a position in the bundle list, so it is set only after the list has
    // been filled.
    target->setCurrentFiberBundleEditionIndex(source->getCurrentFiberBundleEditionIndex());
    target->notify(self);

    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float stoppingFA = 0.0f, seedFA = 0.0f, wpunct = 0.0f;
    // Fills its arguments by reference; the zeros above are only starting values.
    source->getCurrentTrackingParameters(minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
    bool planeFilter = false;
    int planeAngle = 0;
    source->getROIPlaneFilterParameters(planeFilter, planeAngle);
    {
        // The bundles came with the source's fibers: tracking them again
        // with every parameter written would give the same fibers at best.
        const NoRetracking keep(*target);
        target->setFiberLengthMin(minLength);
        target->setFiberLengthMax(maxLength);
        target->setStoppingCriterionAngle(angle);
        target->setStoppingCriterionFA(stoppingFA);
        target->setSeedCreationFA(seedFA);
        target->setWpunct(wpunct);
        target->setROIPlaneAngle(static_cast<float>(planeAngle));
        // The switch is handed over as a float: 1.0 for on, 0.0 for off.
        target->setActivatedROIPlaneFilter(planeFilter ? 1.0f : 0.0f);
    }
    // The guard's scope has ended, so the target's own re-tracking setting is back before its
    // views are told.
    target->notify(self);
}

// Writes four display values; the glyph and line switches are not among them and follow with a
// GLYPH_RENDERING event.
void CoordinatedDTIHandler::coordinateData(ModelUIStateDTI* source, ModelUIStateDTI* target)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    notifyUIState(target, target->setGlyphFilterFA(source->getGlyphFilterFA()));
    notifyUIState(target, target->setGlyphBlendingActivated(source->isGlyphBlendingActivated()));
    notifyUIState(target, target->setSuperquadricRenderingActivated(source->isSuperquadricRenderingActivated()));
    notifyUIState(target, target->setFiberRenderingActivated(source->isFiberRenderingActivated()));
}
