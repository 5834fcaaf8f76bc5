/*
 * Draws slices with the diffusion fragment shader and switches their colouring through two
 * uniforms, which can be set only once the program exists.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionSliceRenderer.h"

#include "renderer/felnManagementShader.h"

DiffusionSliceRenderer::DiffusionSliceRenderer(std::shared_ptr<OpenGLVolumeRenderingResource> resource)
    : SliceRenderer(std::move(resource))
{
    // Runs after the SliceRenderer constructor and so replaces the fragment shader path set there.
    setFragmentShaderPath(":/slicing_frag_diff");
}

DiffusionSliceRenderer::~DiffusionSliceRenderer() = default;

void DiffusionSliceRenderer::initialize()
{
    if (isInitialized())
        return;
    BaseSliceRenderer::initialize();
    // Asked again because the base call may not have succeeded.
    if (isInitialized())
        uploadMode(true);
}

void DiffusionSliceRenderer::setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction)
{
    m_Grayscale = grayscale;
    // Before that there is no program to write to; initialize() uploads the kept flag.
    if (isInitialized())
        uploadMode(useTransferFunction);
}

void DiffusionSliceRenderer::uploadMode(bool useTransferFunction)
{
    felnManagementShader* program = getSliceShaderProgram();
    if (!program->binding())
        return;
    const GLuint id = program->getProgram();
    glUniform1i(glGetUniformLocation(id, "is_grayscale"), m_Grayscale ? 1 : 0);
    glUniform1i(glGetUniformLocation(id, "use_transfer_function"), useTransferFunction ? 1 : 0);
    program->releasing();
}
