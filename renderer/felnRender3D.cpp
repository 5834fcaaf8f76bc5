/*
 * Gives a 3D view its frame: clears to grey, runs felnAbstractRender::render, then checks for GL
 * errors. The square viewport is computed and set only in resize, so resize has to run before the
 * first render.
 */
#include "renderer/felnRender3D.h"

#include "renderer/QCheckingOpenGL.h"
#include "renderer/SubRendererBase.h"
#include "renderer/felnGeneralFunctions.h"

#include <GL/glew.h>

void felnRender3D::initialize()
{
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    felnAbstractRender::initialize();
}

void felnRender3D::applySquareViewport()
{
    const glm::ivec4 square = felnGeneralFunctions::squareViewport(m_Width, m_Height);
    m_ViewportX = square.x;
    m_ViewportY = square.y;
    m_ViewportWidth = square.z;
    m_ViewportHeight = square.w;
    glViewport(m_ViewportX, m_ViewportY, m_ViewportWidth, m_ViewportHeight);
}

void felnRender3D::render()
{
    // The clear colour is context state that other drawing can change, so it is set again before
    // every clear.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // No viewport here: a 3D pass that changes it restores it itself.
    felnAbstractRender::render();
    QCheckingOpenGL::_check_gl_error(__FILE__, __LINE__);
}

void felnRender3D::resize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    applySquareViewport();
    felnAbstractRender::resize(width, height);
    updateViewport(m_ViewportX, m_ViewportY, m_ViewportWidth, m_ViewportHeight);
}
