/*
 * Slice pass for a diffusion reference: it replaces the fragment shader path and adds two display
 * flags to the uniforms the base uploads. The setter touches no OpenGL state; it stores the flags
 * and marks the uniforms as changed, and uploadChangedUniforms() sends them later.
 */
#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterSliceRenderer.h"

DiffusionRegisterSliceRenderer::DiffusionRegisterSliceRenderer(
    const float referenceDims[4], const float floatingDims[4],
    std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
    std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource)
    : RegisterSliceRenderer(referenceDims, floatingDims, std::move(referenceResource), std::move(floatingResource))
{
    setFragmentShaderPath(":/castregister2d_diff_frag");
}

DiffusionRegisterSliceRenderer::~DiffusionRegisterSliceRenderer() = default;

void DiffusionRegisterSliceRenderer::uploadChangedUniforms(GLuint program)
{
    // The base's uniforms must still go out, since this override stands in for its upload.
    // glUniform1i writes to the bound program, so `program` must be current.
    RegisterSliceRenderer::uploadChangedUniforms(program);
    glUniform1i(glGetUniformLocation(program, "is_grayscale"), m_Grayscale ? 1 : 0);
    glUniform1i(glGetUniformLocation(program, "use_transfer_function"), m_UseTransferFunction ? 1 : 0);
}

void DiffusionRegisterSliceRenderer::setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction)
{
    m_Grayscale = grayscale;
    m_UseTransferFunction = useTransferFunction;
    m_UniformsChanged = true;
    checkInitialized("DiffusionRegisterSliceRenderer", "setEnabledGrayscaleMode");
}
