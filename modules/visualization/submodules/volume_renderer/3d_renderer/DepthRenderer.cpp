/*
 * Draws one textured quad whose fragment program samples the depth texture from unit 0. Program,
 * vertex array and buffers all come from the felnVolumeQuad helpers, so initialize() has to
 * succeed before execute() has an effect.
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/DepthRenderer.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/FullScreenQuad.h"
#include "renderer/felnManagementShader.h"

DepthRenderer::DepthRenderer() = default;

DepthRenderer::~DepthRenderer()
{
    felnVolumeQuad::deleteQuad(m_Program, m_VertexArray, m_VertexBuffer, m_IndexBuffer);
}

void DepthRenderer::initialize()
{
    m_Program.reset();
    // Null when the program does not link (reported); execute() then draws nothing.
    m_Program = felnVolumeQuad::buildQuadProgram("DepthRenderer", ":/drawresult_vert", ":/depth_renderer_frag",
                                                 "depth_tex", m_VertexArray, m_VertexBuffer, m_IndexBuffer);
}

void DepthRenderer::execute(GLuint depthTexture)
{
    if (m_Program == nullptr || !m_Program->binding())
        return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depthTexture);
    // Nearest sampling returns stored depths unblended; an average across a silhouette would lie
    // on neither surface. The setting belongs to the texture object and outlasts this pass.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindVertexArray(m_VertexArray);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    m_Program->releasing();
}
