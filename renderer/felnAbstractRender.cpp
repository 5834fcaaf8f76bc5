/*
 * Forwards view notifications to a list of passes it does not own. Adding a pass also stores a
 * registration inside that pass, holding a weak reference to the renderer's self pointer.
 * Releasing the registration takes the pass off the list if the renderer still exists, and does
 * nothing once it is gone.
 */
#include "renderer/felnAbstractRender.h"

#include "renderer/SubRendererBase.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <utility>

void felnAbstractRender::addSubRenderer(SubRendererBase* pass)
{
    if (pass == nullptr)
    {
        std::cout << "felnAbstractRender::addSubRenderer -> Try to add a null pointer!" << std::endl;
        return;
    }
    // A pass listed twice would be initialised twice and drawn twice per frame.
    if (std::find(m_SubRenderers.begin(), m_SubRenderers.end(), pass) != m_SubRenderers.end())
    {
        std::cout << "felnAbstractRender::addSubRenderer -> Duplicated addition of subrenderer found!" << std::endl;
        return;
    }
    m_SubRenderers.push_back(pass);
    // The registration is stored in the pass so that it goes with the pass; a pass added to two
    // renderers holds two.
    pass->m_Registrations.emplace_back(m_Self, pass);
}

void felnAbstractRender::forgetSubRenderer(const SubRendererBase* pass)
{
    // The pointer is only compared, never followed, because the pass may already be partly
    // destroyed. Erasing keeps the drawing order of the rest.
    const auto it = std::find(m_SubRenderers.begin(), m_SubRenderers.end(), pass);
    if (it != m_SubRenderers.end())
        m_SubRenderers.erase(it);
}

PassRegistration::PassRegistration(std::weak_ptr<felnAbstractRender*> renderer, SubRendererBase* pass)
    : m_Renderer(std::move(renderer)), m_Pass(pass)
{
}

// A growing vector of registrations moves its elements. The source is emptied so that releasing it
// afterwards cannot unlist the pass.
PassRegistration::PassRegistration(PassRegistration&& other) noexcept
    : m_Renderer(std::move(other.m_Renderer)), m_Pass(other.m_Pass)
{
    other.m_Renderer.reset();
    other.m_Pass = nullptr;
}

PassRegistration& PassRegistration::operator=(PassRegistration&& other) noexcept
{
    if (this != &other)
    {
        // The listing held so far is given up before the new one is taken. Without the self-check
        // above, this would wipe the very values about to be moved.
        release();
        m_Renderer = std::move(other.m_Renderer);
        m_Pass = other.m_Pass;
        other.m_Renderer.reset();
        other.m_Pass = nullptr;
    }
    return *this;
}

void PassRegistration::release()
{
    // The lock holds the shared self pointer, not the renderer itself. A second release finds the
    // reference empty and does nothing.
    if (const std::shared_ptr<felnAbstractRender*> renderer = m_Renderer.lock())
        (*renderer)->forgetSubRenderer(m_Pass);
    m_Renderer.reset();
    m_Pass = nullptr;
}

felnAbstractRender* PassRegistration::getRenderer() const
{
    const std::shared_ptr<felnAbstractRender*> renderer = m_Renderer.lock();
    return renderer ? *renderer : nullptr;
}

// The walks index the list: a pass deleted by another pass's call (it takes
// itself off the list) leaves the walk defined.

void felnAbstractRender::initialize()
{
    // The size is read again at each step, so a pass added during the walk is reached in the same
    // walk.
    for (std::size_t i = 0; i < m_SubRenderers.size(); ++i)
        m_SubRenderers[i]->initialize();
}

void felnAbstractRender::render()
{
    for (std::size_t i = 0; i < m_SubRenderers.size(); ++i)
        m_SubRenderers[i]->render();
}

void felnAbstractRender::resize(int width, int height)
{
    for (std::size_t i = 0; i < m_SubRenderers.size(); ++i)
        m_SubRenderers[i]->resize(width, height);
}

void felnAbstractRender::updatePixelRatio(float ratio)
{
    for (std::size_t i = 0; i < m_SubRenderers.size(); ++i)
        m_SubRenderers[i]->pixelRatioChanged(ratio);
}

void felnAbstractRender::updateViewport(int x, int y, int width, int height)
{
    for (std::size_t i = 0; i < m_SubRenderers.size(); ++i)
        m_SubRenderers[i]->viewportChanged(x, y, width, height);
}

void felnAbstractRender::updateVisibility(bool visible)
{
    for (std::size_t i = 0; i < m_SubRenderers.size(); ++i)
        m_SubRenderers[i]->visibilityChanged(visible);
}
