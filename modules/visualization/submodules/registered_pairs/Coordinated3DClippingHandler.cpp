/*
 * Answers a clipping change in two steps: the floating rendering's box is worked out anew from the
 * sending side, then the changed property is copied to the opposite clipping. A rendering event
 * instead copies the highlighted-planes switch across. The coordinateData() overloads do the work,
 * and the direction in m_Coordination keeps a copy from starting another one. The overloads for
 * the first copy and for renderings set and clear that direction themselves, while the one taking
 * a clipping event leaves it to update().
 */
#include "modules/visualization/submodules/registered_pairs/Coordinated3DClippingHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

#include <glm/vec4.hpp>

#include <algorithm>

namespace
{
constexpr Model3DClippingEvent CLIPPING_EVENTS[] = {Model3DClippingEvent::POSITIONS, Model3DClippingEvent::ORIENTATION,
                                                    Model3DClippingEvent::ACTIVATION};
// Box changes of the renderings are not subscribed to, which is why update() can ignore its event
// argument and copy the switch.
constexpr Model3DRenderingEvent RENDERING_EVENTS[] = {Model3DRenderingEvent::HIGHLIGHT_SWITCHED};

} // namespace

void Coordinated3DClippingHandler::setModel3DClippingRegister(Model3DClipping* model)
{
    // The class has two observer bases; the cast names the one to register.
    watchModel(static_cast<ClippingObserver*>(this), m_RegisterClipping, model, CLIPPING_EVENTS);
}

void Coordinated3DClippingHandler::setModel3DClippingReference(Model3DClipping* model)
{
    watchModel(static_cast<ClippingObserver*>(this), m_ReferenceClipping, model, CLIPPING_EVENTS);
}

void Coordinated3DClippingHandler::setModel3DRenderingRegister(Model3DRendering* model)
{
    watchModel(static_cast<RenderingObserver*>(this), m_RegisterRendering, model, RENDERING_EVENTS);
}

void Coordinated3DClippingHandler::setModel3DRenderingReference(Model3DRendering* model)
{
    watchModel(static_cast<RenderingObserver*>(this), m_ReferenceRendering, model, RENDERING_EVENTS);
}

void Coordinated3DClippingHandler::update(Model3DClipping* model, Model3DClippingEvent event)
{
    if (isCoordinating(m_Coordination) || model == nullptr)
        return;
    if (model != m_RegisterClipping && model != m_ReferenceClipping)
        return;
    const bool fromRegister = model == m_RegisterClipping;
    Model3DClipping* target = fromRegister ? m_ReferenceClipping : m_RegisterClipping;
    CoordinationChain chain(model);
    // A refused claim blocks just the copy to the other clipping. The floating box is still
    // refreshed below, under a claim of its own.
    const bool toTarget = chain.claim(target);
    // Must come before the direction is set: this overload returns at once while a copy is marked
    // as running, and it leaves the direction at NONE when it ends.
    coordinateData(fromRegister ? m_RegisterRendering : m_ReferenceRendering, m_FloatingRendering, true);
    setCoordinationDirection(m_Coordination, fromRegister ? RegisterCoordinationData::FROM_REGISTER
                                                          : RegisterCoordinationData::FROM_REFERENCE);
    if (toTarget)
        coordinateData(model, target, event);
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

void Coordinated3DClippingHandler::update(Model3DRendering* model, Model3DRenderingEvent)
{
    if (isCoordinating(m_Coordination) || model == nullptr)
        return;
    if (model != m_RegisterRendering && model != m_ReferenceRendering)
        return;
    // The copy claims its target in the program's chain of copies.
    coordinateData(model, model == m_RegisterRendering ? m_ReferenceRendering : m_RegisterRendering, false);
}

// Moves the six values in their STORED form, whereas the box mapping below reads them as VOLUME.
// It sends no event, so the callers notify once after all six are in place.
void Coordinated3DClippingHandler::copyPositions(Model3DClipping* source, Model3DClipping* target)
{
    target->setLeftClipping(source->getLeftClipping(Model3DClipping::STORED));
    target->setRightClipping(source->getRightClipping(Model3DClipping::STORED));
    target->setBottomClipping(source->getBottomClipping(Model3DClipping::STORED));
    target->setTopClipping(source->getTopClipping(Model3DClipping::STORED));
    target->setBackClipping(source->getBackClipping(Model3DClipping::STORED));
    target->setFrontClipping(source->getFrontClipping(Model3DClipping::STORED));
}

// Copies just the property the event names. Any other event returns before notify(), so the
// target's observers hear nothing.
void Coordinated3DClippingHandler::coordinateData(Model3DClipping* source, Model3DClipping* target,
                                                  Model3DClippingEvent event)
{
    if (source == nullptr || target == nullptr)
        return;
    switch (event)
    {
    case Model3DClippingEvent::POSITIONS:
        copyPositions(source, target);
        break;
    case Model3DClippingEvent::ACTIVATION:
        target->setActivated(source->isActivated());
        break;
    case Model3DClippingEvent::ORIENTATION:
        target->setOrientation(source->getOrientation());
        break;
    default:
        return;
    }
    target->notify(static_cast<ClippingObserver*>(this));
}

// Copies positions, orientation and activation together and notifies once at the end, so observers
// find the complete state.
void Coordinated3DClippingHandler::coordinateData(Model3DClipping* source, Model3DClipping* target)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    copyPositions(source, target);
    target->setOrientation(source->getOrientation());
    target->setActivated(source->isActivated());
    target->notify(static_cast<ClippingObserver*>(this));
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

void Coordinated3DClippingHandler::coordinateData(Model3DRendering* source, Model3DRendering* target,
                                                  bool mapGeometry)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    if (mapGeometry)
    {
        // The box is the source tab's own clipping, never the source
        // rendering's box: a tab that floats in another pair over the same
        // tabs holds in its rendering the box that pair carried into it, and
        // carrying that on would put a second register into the floating
        // tab's box. The clipping counts voxels of the reference grid, which
        // the source rendering shows; its box is taken as that tab's own
        // clipping handler takes it, from the outer faces of the bounding voxels.
        Model3DClipping* clipping = source == m_RegisterRendering    ? m_RegisterClipping.get()
                                    : source == m_ReferenceRendering ? m_ReferenceClipping.get()
                                                                     : nullptr;
        // The direction was set above, so this early exit has to clear it; left set, it would make
        // the handler drop all later events and copies.
        if (clipping == nullptr)
        {
            setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
            return;
        }
        float sourceScale[4];
        std::uint16_t dimensions[3];
        source->getScaleFactors(sourceScale);
        source->getDimensions(dimensions);
        // A temporary rendering with the source's scale and dimensions turns the clipping values
        // into a box, so the source's own box is neither read nor changed.
        Model3DRendering own(sourceScale, dimensions);
        const auto v = Model3DClipping::VOLUME;
        own.setProxyGeometryDimFromClippingValue(clipping->getLeftClipping(v), clipping->getRightClipping(v),
                                                 clipping->getBottomClipping(v), clipping->getTopClipping(v),
                                                 clipping->getBackClipping(v), clipping->getFrontClipping(v));
        float x1, x2, y1, y2, z1, z2;
        own.getProxyGeometryDim(x1, x2, y1, y2, z1, z2);
        // The proxy box is in the reference's cube coordinates, the matrix
        // takes view coordinates: the reference's scale factors are its
        // normalised extents.
        float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Without a reference rendering the factors stay 1 and the box enters the matrix unscaled.
        if (m_ReferenceRendering != nullptr)
            m_ReferenceRendering->getScaleFactors(scale);
        // p is the mapped left, bottom, front corner and q the opposite one: right, top, back.
        const glm::vec4 p = m_InvRegistration * glm::vec4(x1 * scale[0], y1 * scale[1], z1 * scale[2], 1.0f);
        const glm::vec4 q = m_InvRegistration * glm::vec4(x2 * scale[0], y2 * scale[1], z2 * scale[2], 1.0f);
        // Limits the box to the floating cube, -1 to 1. With x1 = -0.5, x2 = 0.5, a factor of 0.8
        // and a matrix that shifts x by -0.7, p.x is -1.1 and q.x is -0.3, giving left = -1 and
        // right = -0.3.
        const float left = std::max(p.x, -1.0f), right = std::min(q.x, 1.0f);
        const float bottom = std::max(p.y, -1.0f), top = std::min(q.y, 1.0f);
        // Front is the larger z, so it is capped at 1 and back at -1, the reverse of the x and y
        // pairs.
        const float front = std::min(p.z, 1.0f), back = std::max(q.z, -1.0f);
        const Model3DRenderingEvent changed = target->setProxyGeometryDim(left, right, bottom, top, front, back);
        target->notify(changed, nullptr);
    }
    else
        target->setHighlightedPlanesActivated(source->isHighlightedPlanesActivated());
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}
