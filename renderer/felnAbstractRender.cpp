#include "renderer/felnAbstractRender.h"

#include "renderer/SubRendererBase.h"

#include <algorithm>
#include <iostream>

void felnAbstractRender::addSubRenderer(SubRendererBase* pass)
{
    if (pass == nullptr)
    {
        std::cout << "felnAbstractRender::addSubRenderer -> Try to add a null pointer!" << std::endl;
        return;
    }
    if (std::find(m_SubRenderers.begin(), m_SubRenderers.end(), pass) != m_SubRenderers.end())
    {
        std::cout << "felnAbstractRender::addSubRenderer -> Duplicated addition of subrenderer found!" << std::endl;
        return;
    }
    m_SubRenderers.push_back(pass);
}

void felnAbstractRender::initialize()
{
    for (SubRendererBase* pass : m_SubRenderers)
        pass->initialize();
}

void felnAbstractRender::render()
{
    for (SubRendererBase* pass : m_SubRenderers)
        pass->render();
}

void felnAbstractRender::resize(int width, int height)
{
    for (SubRendererBase* pass : m_SubRenderers)
        pass->resize(width, height);
}

void felnAbstractRender::updatePixelRatio(float ratio)
{
    for (SubRendererBase* pass : m_SubRenderers)
        pass->pixelRatioChanged(ratio);
}

void felnAbstractRender::updateViewport(int x, int y, int width, int height)
{
    for (SubRendererBase* pass : m_SubRenderers)
        pass->viewportChanged(x, y, width, height);
}

void felnAbstractRender::updateVisibility(bool visible)
{
    for (SubRendererBase* pass : m_SubRenderers)
        pass->visibilityChanged(visible);
}
