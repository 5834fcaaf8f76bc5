#include "renderer/felnRender2D.h"

#include "renderer/SubRendererBase.h"
#include "renderer/felnGeneralFunctions.h"

#include <GL/glew.h>

void felnRender2D::initialize()
{
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    felnAbstractRender::initialize();
}

void felnRender2D::applySquareViewport()
{
    const glm::ivec4 square = felnGeneralFunctions::squareViewport(m_Width, m_Height);
    m_ViewportX = square.x;
    m_ViewportY = square.y;
    m_ViewportWidth = square.z;
    m_ViewportHeight = square.w;
    glViewport(m_ViewportX, m_ViewportY, m_ViewportWidth, m_ViewportHeight);
}

void felnRender2D::render()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set in every frame, so a pass that changed the viewport last frame
    // cannot leave it changed for the first pass of this one.
    applySquareViewport();
    glDisable(GL_CULL_FACE);
    felnAbstractRender::render();
}

void felnRender2D::resize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    applySquareViewport();
    felnAbstractRender::resize(width, height);
    updateViewport(m_ViewportX, m_ViewportY, m_ViewportWidth, m_ViewportHeight);
}
