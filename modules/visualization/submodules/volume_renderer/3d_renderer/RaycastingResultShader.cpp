/*
 * Shows a finished colour texture by drawing one quad that samples it from unit 0. initialize()
 * gets the program and quad from felnVolumeQuad, and execute() draws with them into whichever
 * frame buffer the caller has bound.
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingResultShader.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/FullScreenQuad.h"
#include "renderer/felnManagementShader.h"

RaycastingResultShader::RaycastingResultShader() = default;

RaycastingResultShader::~RaycastingResultShader()
{
    felnVolumeQuad::deleteQuad(m_Program, m_VertexArray, m_VertexBuffer, m_IndexBuffer);
}

void RaycastingResultShader::initialize()
{
    // No once-guard: a second call builds a fresh program over the same quad objects.
    m_Program.reset();
    // Null when the program does not link (reported); execute() then draws nothing.
    m_Program = felnVolumeQuad::buildQuadProgram("RaycastingResultShader", ":/drawresult_vert", ":/drawresult_frag",
                                                 "raycast_fbo", m_VertexArray, m_VertexBuffer, m_IndexBuffer);
}

void RaycastingResultShader::execute(GLuint texture)
{
    // Tested before the clear, so without a usable program the frame buffer keeps its contents
    // instead of turning grey.
    if (m_Program == nullptr || !m_Program->binding())
        return;
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    // Clearing ignores the viewport, so the margins around the quad become grey too.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Smooths the image when texture and viewport differ in size, and needs no mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindVertexArray(m_VertexArray);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    m_Program->releasing();
}
