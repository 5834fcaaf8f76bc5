/*
 * Copies the six clipping values, read with the VOLUME selector, into the 3D rendering model and
 * announces the event its setter returns.
 */
#include "modules/visualization/submodules/slicing/EventHandler3DClipping.h"

#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/ModelWatch.h"

void EventHandler3DClipping::setModel3DClipping(Model3DClipping* model)
{
    watchModel(this, m_Model3DClipping, model, {Model3DClippingEvent::POSITIONS, Model3DClippingEvent::ACTIVATION});
}

void EventHandler3DClipping::update(Model3DClipping*, Model3DClippingEvent event)
{
    // ACTIVATION is subscribed to but changes nothing here. A change that arrives while no
    // rendering model is set is dropped; setting one later pushes nothing until the next POSITIONS
    // event.
    if (event != Model3DClippingEvent::POSITIONS || m_Model3DClipping == nullptr || m_Model3DRendering == nullptr)
        return;
    const Model3DClipping& c = *m_Model3DClipping;
    const auto v = Model3DClipping::VOLUME;
    const Model3DRenderingEvent e = m_Model3DRendering->setProxyGeometryDimFromClippingValue(
        c.getLeftClipping(v), c.getRightClipping(v), c.getBottomClipping(v), c.getTopClipping(v),
        c.getBackClipping(v), c.getFrontClipping(v));
    m_Model3DRendering->notify(e, nullptr);
}
