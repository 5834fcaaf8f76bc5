/*
 * Connects a view to its renderer and to the controllers attached to it. The view's initialise,
 * paint, resize and visibility calls go to the renderer, which is looked up through getRenderer
 * each time and skipped when null. Mouse events go to the controllers in the order they were
 * added, whether or not there is a renderer.
 */
#include "renderer/RenderingSurface.h"

#include "renderer/ControllerRenderingSurface.h"
#include "renderer/felnAbstractRender.h"

#include <algorithm>
#include <iostream>
#include <utility>

RenderingSurface::RenderingSurface(felnAbstractRender* renderer, RenderingSurfaceCallback onInitialized)
    : m_Renderer(renderer), m_OnInitialized(std::move(onInitialized))
{
    if (m_Renderer != nullptr)
        m_RendererLifetime = m_Renderer->getLifetime();
}

RenderingSurface::~RenderingSurface() = default;

void RenderingSurface::addController(ControllerRenderingSurface* controller)
{
    // A controller listed twice would receive every event twice.
    if (std::find(m_Controllers.begin(), m_Controllers.end(), controller) != m_Controllers.end())
    {
        std::cout << "RenderingSurface::addController -> Duplicated addition of controller found!" << std::endl;
        return;
    }
    m_Controllers.push_back(controller);
}

void RenderingSurface::removeController(ControllerRenderingSurface* controller)
{
    const auto it = std::find(m_Controllers.begin(), m_Controllers.end(), controller);
    if (it == m_Controllers.end())
    {
        std::cout << "RenderingSurface::removeController -> Controller not found!" << std::endl;
        return;
    }
    // Later controllers move down one place. If A in [A, B, C] removes itself while handling an
    // event, B takes index 0, the loop goes on to index 1, and B misses that event.
    m_Controllers.erase(it);
}

void RenderingSurface::doInitializeGL()
{
    // Must come first: the GL entry points have to be loaded before the renderer uses them.
    initializeGlew();
    felnAbstractRender* renderer = getRenderer();
    if (renderer == nullptr)
        return;
    renderer->initialize();
    // Runs last, so the callback finds the renderer initialised; without a renderer it is not
    // called.
    if (m_OnInitialized)
        m_OnInitialized(this);
}

// The controller loops index the list rather than iterate it: a handler is not
// meant to attach or detach controllers of the dispatching view, but if one
// does, the walk stays defined.

void RenderingSurface::doPaintGL()
{
    felnAbstractRender* renderer = getRenderer();
    if (renderer == nullptr)
        return;
    renderer->render();
    for (std::size_t i = 0; i < m_Controllers.size(); ++i)
        m_Controllers[i]->afterRendering();
}

void RenderingSurface::doResizeGL(int width, int height)
{
    // Stored before the lookup, so the size is kept even without a renderer.
    m_Width = width;
    m_Height = height;
    if (felnAbstractRender* renderer = getRenderer())
        renderer->resize(width, height);
}

void RenderingSurface::updatePixelRatio(float ratio)
{
    m_PixelRatio = ratio;
    // QWidgetOpenGL calls this from its constructor, so the renderer can receive a ratio before
    // its initialize has run.
    if (felnAbstractRender* renderer = getRenderer())
        renderer->updatePixelRatio(ratio);
}

void RenderingSurface::doVisibilityChanged(bool visible)
{
    if (felnAbstractRender* renderer = getRenderer())
        renderer->updateVisibility(visible);
}

void RenderingSurface::handleMousePressEvent(MouseEvent& event)
{
    // The controllers share one event object, so a change made by one is seen by the next.
    for (std::size_t i = 0; i < m_Controllers.size(); ++i)
        m_Controllers[i]->mousePressEvent(event, this);
}

void RenderingSurface::handleMouseMoveEvent(MouseEvent& event)
{
    for (std::size_t i = 0; i < m_Controllers.size(); ++i)
        m_Controllers[i]->mouseMoveEvent(event, this);
}

void RenderingSurface::handleMouseReleaseEvent(MouseEvent& event)
{
    for (std::size_t i = 0; i < m_Controllers.size(); ++i)
        m_Controllers[i]->mouseReleaseEvent(event, this);
}
