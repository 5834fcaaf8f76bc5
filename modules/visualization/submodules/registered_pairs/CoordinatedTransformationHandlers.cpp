/*
 * Copies view transformations, mouse modes and tool activation between the tabs of a registered
 * pair. A watched model's event enters an update method, goes through coordinateChange, which
 * picks the targets, and ends in the coordinateData overload that takes the event and copies only
 * what it names. The overloads without an event copy everything at once, so they open their own
 * CoordinationChain and handle the guard themselves. Two checks stop a copy from echoing: the
 * pair's guard in m_Coordination and the program-wide chain.
 */
#include "modules/visualization/submodules/registered_pairs/CoordinatedTransformationHandlers.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

namespace
{
// Each event listed has a branch in the 2D coordinateData: the three views through viewData, the
// mouse mode on its own. An event added here without a branch would arrive and copy nothing.
constexpr Model2DTransformationEvent EVENTS_2D[] = {
    Model2DTransformationEvent::AXIAL_CHANGED, Model2DTransformationEvent::CORONAL_CHANGED,
    Model2DTransformationEvent::SAGITTAL_CHANGED, Model2DTransformationEvent::MOUSE_MODE_CHANGED};
constexpr Model3DTransformationEvent EVENTS_3D[] = {Model3DTransformationEvent::MATRICES_CHANGED,
                                                    Model3DTransformationEvent::ACTIVATION_CHANGED,
                                                    Model3DTransformationEvent::MOUSE_MODE_CHANGED};

// Sends no notification; the callers notify once all three matrices are in, so that observers
// never meet a half-copied view.
void copyView(Model2DTransformation::TransformationData& from, Model2DTransformation::TransformationData& to)
{
    to.setTranslationMatrix(from.getTranslationMatrix());
    to.setRotationMatrix(from.getRotationMatrix());
    to.setScalingMatrix(from.getScalingMatrix());
}

// The pointer leads into the model itself, so writing through it changes the model. Null means
// that the event belongs to no single view, as with MOUSE_MODE_CHANGED.
Model2DTransformation::TransformationData* viewData(Model2DTransformation& model, Model2DTransformationEvent event)
{
    switch (event)
    {
    case Model2DTransformationEvent::SAGITTAL_CHANGED:
        return &model.getSagittalData();
    case Model2DTransformationEvent::AXIAL_CHANGED:
        return &model.getAxialData();
    case Model2DTransformationEvent::CORONAL_CHANGED:
        return &model.getCoronalData();
    default:
        return nullptr;
    }
}

constexpr Model2DTransformationUIStateEvent UI_EVENTS[] = {Model2DTransformationUIStateEvent::STATE_CHANGED};
} // namespace

// ---- 2D ----

void Coordinated2DTransformationHandler::setModel2DTransformationRegister(Model2DTransformation* model)
{
    // The class has two ModelObserver bases; the cast names the one that receives this model
    // type's events.
    watchModel(static_cast<TransformationObserver*>(this), m_Register, model, EVENTS_2D);
}

void Coordinated2DTransformationHandler::setModel2DTransformationReference(Model2DTransformation* model)
{
    // Only the register and reference models are watched. The floating one is stored as a plain
    // pointer, so a change made there starts no copy in this handler.
    watchModel(static_cast<TransformationObserver*>(this), m_Reference, model, EVENTS_2D);
}

void Coordinated2DTransformationHandler::setModel2DTransformationUIStateRegister(Model2DTransformationUIState* model)
{
    watchModel(static_cast<UIStateObserver*>(this), m_RegisterUI, model, UI_EVENTS);
}

void Coordinated2DTransformationHandler::setModel2DTransformationUIStateReference(Model2DTransformationUIState* model)
{
    watchModel(static_cast<UIStateObserver*>(this), m_ReferenceUI, model, UI_EVENTS);
}

void Coordinated2DTransformationHandler::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    // The lambda drops the toFloating flag because a 2D copy is the same for either target.
    coordinateChange(m_Coordination, model, m_Register, m_Reference, m_Floating,
                     [&](Model2DTransformation* from, Model2DTransformation* to, bool) { coordinateData(from, to, event); });
}

void Coordinated2DTransformationHandler::update(Model2DTransformationUIState* model,
                                                Model2DTransformationUIStateEvent event)
{
    // The tool state has its own watches but shares the guard with the matrices, so a tool change
    // that arrives while the guard is set is ignored.
    coordinateChange(m_Coordination, model, m_RegisterUI, m_ReferenceUI, m_FloatingUI,
                     [&](Model2DTransformationUIState* from, Model2DTransformationUIState* to, bool) {
                         coordinateData(from, to, event);
                     });
}

void Coordinated2DTransformationHandler::coordinateData(Model2DTransformation* source, Model2DTransformation* target,
                                                        Model2DTransformationEvent event)
{
    // The guard is not tested here: coordinateChange sets it before copying to the other tab, so a
    // test like the one in the first copy would block that step.
    if (source == nullptr || target == nullptr)
        return;
    TransformationObserver* self = this;
    if (event == Model2DTransformationEvent::MOUSE_MODE_CHANGED)
    {
        target->setMouseMode(source->getMouseMode());
        target->notify(Model2DTransformationEvent::MOUSE_MODE_CHANGED, self);
        return;
    }
    // Both lookups use the same event, so a view is only ever copied onto the same view of the
    // target.
    Model2DTransformation::TransformationData* from = viewData(*source, event);
    Model2DTransformation::TransformationData* to = viewData(*target, event);
    if (from == nullptr || to == nullptr)
        return;
    copyView(*from, *to);
    target->notify(event, self);
}

void Coordinated2DTransformationHandler::coordinateData(Model2DTransformationUIState* source,
                                                        Model2DTransformationUIState* target,
                                                        Model2DTransformationUIStateEvent event)
{
    // The model notifies its own observers when its feature switches.
    if (source == nullptr || target == nullptr || event != Model2DTransformationUIStateEvent::STATE_CHANGED)
        return;
    target->setTransformationActivated(source->isTransformationActivated());
}

void Coordinated2DTransformationHandler::coordinateData(Model2DTransformation* source, Model2DTransformation* target)
{
    // A first copy is dropped, not queued, when the guard is already set.
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    // The source joins the chain before the target is claimed, so a model passed as its own target
    // fails the claim and nothing is written.
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    TransformationObserver* self = this;
    // Set before the first notify: if the target is watched here, its notifications reach update,
    // and coordinateChange returns at once because the guard is set. Without a guard the chain
    // still keeps the source from being written back.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    copyView(source->getAxialData(), target->getAxialData());
    target->notify(Model2DTransformationEvent::AXIAL_CHANGED, self);
    copyView(source->getCoronalData(), target->getCoronalData());
    target->notify(Model2DTransformationEvent::CORONAL_CHANGED, self);
    copyView(source->getSagittalData(), target->getSagittalData());
    target->notify(Model2DTransformationEvent::SAGITTAL_CHANGED, self);
    // The argument is evaluated first, so the mode is already set when notify sends the event that
    // setMouseMode returned.
    target->notify(target->setMouseMode(source->getMouseMode()), self);
    // Each path that sets the direction must come through here; a guard left set would make the
    // pair ignore all later changes.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

void Coordinated2DTransformationHandler::coordinateData(Model2DTransformationUIState* source,
                                                        Model2DTransformationUIState* target)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    // The direction surrounds the setter because the setter itself makes the model notify its
    // observers.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    target->setTransformationActivated(source->isTransformationActivated());
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

// ---- 3D ----

void Coordinated3DTransformationHandler::setModel3DTransformationRegister(Model3DTransformation* model)
{
    watchModel(this, m_Register, model, EVENTS_3D);
}

void Coordinated3DTransformationHandler::setModel3DTransformationReference(Model3DTransformation* model)
{
    watchModel(this, m_Reference, model, EVENTS_3D);
}

void Coordinated3DTransformationHandler::update(Model3DTransformation* model, Model3DTransformationEvent event)
{
    coordinateChange(m_Coordination, model, m_Register, m_Reference, m_Floating,
                     [&](Model3DTransformation* from, Model3DTransformation* to, bool toFloating) {
                         coordinateData(from, to, event, toFloating);
                     });
}

// The flag is unnamed because both kinds of target get the same values.
void Coordinated3DTransformationHandler::coordinateData(Model3DTransformation* source, Model3DTransformation* target,
                                                        Model3DTransformationEvent event, bool)
{
    if (source == nullptr || target == nullptr)
        return;
    switch (event)
    {
    case Model3DTransformationEvent::MATRICES_CHANGED:
        target->setScalingMatrix(source->getScalingMatrix());
        target->setRotationMatrix(source->getRotationMatrix());
        target->setTranslationMatrix(source->getTranslationMatrix());
        break;
    case Model3DTransformationEvent::MOUSE_MODE_CHANGED:
        target->setMouseMode(source->getMouseMode());
        break;
    case Model3DTransformationEvent::ACTIVATION_CHANGED:
        target->setTransformationActivated(source->isTransformationActivated());
        break;
    // Returns instead of breaking, so an event that copied nothing does not notify the target.
    default:
        return;
    }
    target->notify(this);
}

void Coordinated3DTransformationHandler::coordinateData(Model3DTransformation* source, Model3DTransformation* target,
                                                        bool toFloating)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    // The guard stays idle for a floating target, as in coordinateChange, which writes the
    // floating model before setting the direction. The chain claim above covers this case.
    if (!toFloating)
        setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    target->setScalingMatrix(source->getScalingMatrix());
    target->setRotationMatrix(source->getRotationMatrix());
    target->setTranslationMatrix(source->getTranslationMatrix());
    target->setMouseMode(source->getMouseMode());
    target->setTransformationActivated(source->isTransformationActivated());
    // A single notify after all five setters, whereas the 2D first copy notifies after each view.
    target->notify(this);
    if (!toFloating)
        setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}
