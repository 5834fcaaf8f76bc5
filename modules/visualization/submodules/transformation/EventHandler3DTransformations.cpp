/*
 * Reacts to the three events of the 3D transformation model. New matrices are copied to the 3D
 * rendering model before the view repaints, a new mode is translated for the mouse handler, and an
 * activation change attaches that handler to the 3D surface or detaches it. The stored pointers
 * may be null, and each case checks those it uses.
 */
#include "modules/visualization/submodules/transformation/EventHandler3DTransformations.h"

#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

namespace
{
using Event3D = Model3DTransformationEvent;
constexpr Event3D SUBSCRIBED_3D[] = {Event3D::MATRICES_CHANGED, Event3D::MOUSE_MODE_CHANGED, Event3D::ACTIVATION_CHANGED};
} // namespace

void EventHandler3DTransformations::setModel3DTransformation(Model3DTransformation* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED_3D);
}

void EventHandler3DTransformations::update(Model3DTransformation*, Model3DTransformationEvent event)
{
    if (m_Model == nullptr)
        return;
    switch (event)
    {
    case Event3D::MATRICES_CHANGED:
        if (m_Model3DRendering != nullptr)
        {
            m_Model3DRendering->setModelViewMatrix(m_Model->getModelViewMatrix(true));
            // Both matrices are asked for with the same flag, because the projection is fitted to
            // the model-view matrix that the flag selects. One notification after the second
            // setter covers the pair.
            m_Model3DRendering->notify(m_Model3DRendering->setProjectionMatrix(m_Model->getProjectionMatrix(true)),
                                       nullptr);
        }
        if (m_Views != nullptr)
            m_Views->update3DRendering();
        break;
    case Event3D::MOUSE_MODE_CHANGED:
        if (m_Handler != nullptr)
        {
            ControllerMouseHandler3DTransformations::MouseMode mode;
            if (ControllerMouseHandler3DTransformations::modeOf(m_Model->getMouseMode(), mode))
                m_Handler->setMouseMode(mode);
        }
        break;
    case Event3D::ACTIVATION_CHANGED:
        // Only this event attaches or detaches the handler; the setters just store pointers, so
        // the views and the handler must be in place before it arrives.
        if (m_Handler != nullptr && m_Views != nullptr && m_Views->getRenderingSurface3D() != nullptr)
        {
            if (m_Model->isTransformationActivated())
                m_Views->getRenderingSurface3D()->addController(m_Handler);
            else
                m_Views->getRenderingSurface3D()->removeController(m_Handler);
        }
        break;
    }
}
