/*
 * Links one 2D view's mouse input to the oblique plane and the plane back to the trace drawn in
 * that view. A press stores the start position in the model, each move updates the plane there,
 * and the new trace is then pushed to the renderer, repainted and announced to the other
 * observers. Changes made elsewhere arrive through update(), which follows the same push and
 * repaint path. The renderer's view decides which surface, model call and repaint are used, so the
 * renderer has to be set before the surfaces for attaching to work.
 */
#include "modules/visualization/submodules/MPR/ControllerMouseHandlerMPR2D.h"

#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

ControllerMouseHandlerMPR2D::~ControllerMouseHandlerMPR2D()
{
    // Detaching looks the surface up through m_Renderer and m_Views, so both must outlive a
    // handler that is still attached.
    if (m_Attached)
        updateRenderingSurfaceController(nullptr);
}

void ControllerMouseHandlerMPR2D::setModelMPR(ModelMPR* model)
{
    watchModel(this, m_Model, model, {ModelMPREvent::STATE_CHANGED, ModelMPREvent::PLANE_CHANGED});
    if (model == nullptr)
        return;
    // Later STATE_CHANGED events are compared with this flag, so a model that is already on when
    // it is set does not count as newly activated.
    m_Active = model->isActivated();
    if (model->isActivated() && model->isEnabled())
        updateRenderingSurfaceController(this);
}

void ControllerMouseHandlerMPR2D::setRenderer(MPRRenderer2D* renderer)
{
    m_Renderer = renderer;
    if (renderer != nullptr)
        renderer->setEnabled(m_Active);
}

void ControllerMouseHandlerMPR2D::setRenderingSurfaceSet(RenderingSurfaceSet* views)
{
    m_Views = views;
    // Without a renderer ownSurface() returns null and nothing is attached here; setRenderer()
    // does not make up for it.
    if (m_Model != nullptr && m_Model->isActivated())
        updateRenderingSurfaceController(this);
}

RenderingSurface* ControllerMouseHandlerMPR2D::ownSurface() const
{
    if (m_Views == nullptr || m_Renderer == nullptr)
        return nullptr;
    switch (m_Renderer->getView())
    {
    case MPRRenderer2D::AXIAL:
        return m_Views->getRenderingSurfaceAxial();
    case MPRRenderer2D::CORONAL:
        return m_Views->getRenderingSurfaceCoronal();
    default:
        return m_Views->getRenderingSurfaceSagittal();
    }
}

void ControllerMouseHandlerMPR2D::updateRenderingSurfaceController(ControllerRenderingSurface* controller)
{
    RenderingSurface* surface = ownSurface();
    if (surface == nullptr)
        return;
    // The argument only selects between attaching and detaching; it is this handler that gets
    // added or removed. m_Attached makes repeated calls harmless, for example when both the model
    // and the surfaces are set while reformatting is on, so the handler is not added twice.
    if (controller != nullptr && !m_Attached)
    {
        surface->addController(this);
        m_Attached = true;
    }
    else if (controller == nullptr && m_Attached)
    {
        surface->removeController(this);
        m_Attached = false;
    }
}

void ControllerMouseHandlerMPR2D::repaintOwnView() const
{
    if (m_Views == nullptr || m_Renderer == nullptr)
        return;
    switch (m_Renderer->getView())
    {
    case MPRRenderer2D::AXIAL:
        m_Views->updateAxialRendering();
        break;
    case MPRRenderer2D::CORONAL:
        m_Views->updateCoronalRendering();
        break;
    default:
        m_Views->updateSagittalRendering();
        break;
    }
}

void ControllerMouseHandlerMPR2D::makeContextCurrent() const
{
    if (RenderingSurface* surface = ownSurface())
        surface->setRenderingContext();
}

void ControllerMouseHandlerMPR2D::pushTrace()
{
    // Needs both m_Renderer and m_Model, and checks neither; the callers have to make sure of
    // them.
    glm::vec3 p1, p2, centre, tick;
    switch (m_Renderer->getView())
    {
    case MPRRenderer2D::AXIAL:
        m_Model->getAxialMPRCoordinates(p1, p2, centre, tick);
        break;
    case MPRRenderer2D::CORONAL:
        m_Model->getCoronalMPRCoordinates(p1, p2, centre, tick);
        break;
    default:
        m_Model->getSagittalMPRCoordinates(p1, p2, centre, tick);
        break;
    }
    m_Renderer->setCoordinates(p1, p2, centre, tick);
}

void ControllerMouseHandlerMPR2D::mousePressEvent(MouseEvent& event, RenderingSurface*)
{
    if (event.getMouseButton() != MouseEvent::LEFT_BUTTON || !m_Active || m_Renderer == nullptr ||
        m_Model == nullptr)
        return;
    // The viewport goes along with the mouse position, since the position alone does not tell
    // where in the drawn view it lies.
    const int* viewport = m_Renderer->getViewport();
    switch (m_Renderer->getView())
    {
    case MPRRenderer2D::AXIAL:
        m_Model->setInitMousePositionAxial(event.getPosX(), event.getPosY(), viewport);
        if (m_Views != nullptr)
            m_Views->setFocusAxial();
        break;
    case MPRRenderer2D::CORONAL:
        m_Model->setInitMousePositionCoronal(event.getPosX(), event.getPosY(), viewport);
        if (m_Views != nullptr)
            m_Views->setFocusCoronal();
        break;
    default:
        m_Model->setInitMousePositionSagittal(event.getPosX(), event.getPosY(), viewport);
        if (m_Views != nullptr)
            m_Views->setFocusSagittal();
        break;
    }
}

void ControllerMouseHandlerMPR2D::mouseMoveEvent(MouseEvent& event, RenderingSurface*)
{
    if (event.getMouseButton() != MouseEvent::LEFT_BUTTON || !m_Active || m_Renderer == nullptr ||
        m_Model == nullptr)
        return;
    const int* viewport = m_Renderer->getViewport();
    switch (m_Renderer->getView())
    {
    case MPRRenderer2D::AXIAL:
        m_Model->setMousePositionAxial(event.getPosX(), event.getPosY(), viewport);
        break;
    case MPRRenderer2D::CORONAL:
        m_Model->setMousePositionCoronal(event.getPosX(), event.getPosY(), viewport);
        break;
    default:
        m_Model->setMousePositionSagittal(event.getPosX(), event.getPosY(), viewport);
        break;
    }
    // The view being dragged is brought up to date directly, before the notification sets the
    // other observers to work on the new plane.
    pushTrace();
    repaintOwnView();
    m_Model->notify(ModelMPREvent::PLANE_CHANGED, this);
}

void ControllerMouseHandlerMPR2D::update(ModelMPR* model, ModelMPREvent event)
{
    if (model == nullptr || m_Renderer == nullptr)
        return;
    switch (event)
    {
    case ModelMPREvent::STATE_CHANGED:
        // STATE_CHANGED is also sent for the 3D view lock, which does not concern this view. Only
        // a real switch of the activation goes on from here.
        if (m_Active == model->isActivated())
            return;
        makeContextCurrent();
        if (model->isActivated())
        {
            m_Active = true;
            // The trace pass is enabled and given current coordinates before the repaint, so the
            // first picture already shows the right trace.
            m_Renderer->setEnabled(true);
            pushTrace();
            repaintOwnView();
            if (model->isEnabled())
                updateRenderingSurfaceController(this);
        }
        else
        {
            m_Active = false;
            // Disabled before the repaint, so that the repaint removes the trace from the view.
            m_Renderer->setEnabled(false);
            updateRenderingSurfaceController(nullptr);
            repaintOwnView();
        }
        break;
    case ModelMPREvent::PLANE_CHANGED:
        // There is no check of m_Active here: the trace follows the plane even while reformatting
        // is off.
        makeContextCurrent();
        pushTrace();
        repaintOwnView();
        break;
    default:
        break;
    }
}
