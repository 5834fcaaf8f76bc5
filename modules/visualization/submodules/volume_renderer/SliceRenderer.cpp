#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"

#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "renderer/felnManagementShader.h"

SliceRenderer::SliceRenderer(std::shared_ptr<OpenGLVolumeRenderingResource> resource)
    : m_Resource(std::move(resource))
{
    setVertexShaderPath(":/simple_vert");
    setFragmentShaderPath(":/slicing_frag");
}

SliceRenderer::~SliceRenderer() = default;

void SliceRenderer::configureTextureUnits()
{
    const GLuint program = getSliceShaderProgram()->getProgram();
    // The getters may upload first and leave their texture on the active unit,
    // so each name is bound again on its own unit.
    const GLuint transferFunction = m_Resource->getTransferFunctionTextureID();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, transferFunction);
    glUniform1i(glGetUniformLocation(program, "transferfunction"), 0);
    const GLuint volume = m_Resource->getVolumeTextureID();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, volume);
    glUniform1i(glGetUniformLocation(program, "volumetexture"), 1);
    glActiveTexture(GL_TEXTURE0);
}
