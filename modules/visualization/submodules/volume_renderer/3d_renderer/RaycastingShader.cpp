/*
 * Supplies the single-volume part of a ray caster whose general work sits in BaseRaycastingShader.
 * The constructor names the shader sources, and the setters store dimensions, scale factors and
 * the shared GL resource. initialize() writes the fixed uniforms and sampler units, and
 * updateTextureUnits() binds the matching textures, taking ray entries and exits from the
 * pre-render pass.
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

RaycastingShader::RaycastingShader()
{
    setVertexShaderPath(":/raytrace_vert");
    setFragmentShaderPath(":/raytrace_with_planar_clipping_depth_front_frag");
    addFragmentLibraryPath(":/empty_space_leap_frag");
}

// Both casters share one GL resource. The uniform locations are not taken over here and stay at -1
// until the copy runs its own initialize().
RaycastingShader::RaycastingShader(RaycastingShader* source)
    : BaseRaycastingShader(source), m_Resource(source->m_Resource)
{
    setVolumeDim(source->m_Dimensions);
    setScaleFactors(source->m_ScaleFactors);
}

RaycastingShader::~RaycastingShader() = default;

void RaycastingShader::setVolumeDim(const std::uint16_t dims[3])
{
    for (int i = 0; i < 3; ++i)
        m_Dimensions[i] = dims[i];
}

// Only stores the factors; initialize() is what uploads them, so a later change does not reach the
// program by itself.
void RaycastingShader::setScaleFactors(const float factors[4])
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = factors[i];
}

void RaycastingShader::setOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    m_Resource = std::move(resource);
}

void RaycastingShader::copyData(RaycastingShader* source)
{
    m_Resource = source->m_Resource;
}

void RaycastingShader::initialize()
{
    // The base goes first because the lookups below need its program.
    BaseRaycastingShader::initialize();
    felnManagementShader& program = getShader();
    if (!program.binding())
        return;
    const GLuint id = program.getProgram();
    glUniform1i(glGetUniformLocation(id, "width"), m_Dimensions[0]);
    glUniform1i(glGetUniformLocation(id, "height"), m_Dimensions[1]);
    glUniform1i(glGetUniformLocation(id, "depth"), m_Dimensions[2]);
    // These unit numbers must match the glActiveTexture calls in updateTextureUnits(); a sampler
    // pointed elsewhere would read the wrong texture.
    glUniform1i(glGetUniformLocation(id, "transferfunction"), 0);
    glUniform1i(glGetUniformLocation(id, "volumetexture"), 1);
    glUniform1i(glGetUniformLocation(id, "backface_fbo"), 3);
    glUniform1i(glGetUniformLocation(id, "frontface_fbo"), 4);
    m_EmptySpace.locate(id);
    m_ScaleFactorsLocation = glGetUniformLocation(id, "scaleFactors");
    glUniform4fv(m_ScaleFactorsLocation, 1, m_ScaleFactors);
    program.releasing();
}

void RaycastingShader::updateTextureUnits(RaycastingPreRenderShader* pre)
{
    // Without a resource, units 0 and 1 keep their earlier bindings, and the null passed to
    // m_EmptySpace.bind() sets the brick size to 0.
    if (m_Resource)
    {
        const GLuint transferFunction = m_Resource->getTransferFunctionTextureID();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, transferFunction);
        const GLuint volume = m_Resource->getVolumeTextureID();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_3D, volume);
    }
    // Rays leap over bricks that cannot reach the noise threshold.
    m_EmptySpace.bind(m_Resource.get(), getNoiseThreshold());
    glActiveTexture(GL_TEXTURE3);
    // The pre-render pass must hold its frame buffers here, since both getters throw once they
    // have been released.
    glBindTexture(GL_TEXTURE_2D, pre->getBackFBO()->getTexture(0));
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, pre->getFrontFBO()->getTexture(0));
    glActiveTexture(GL_TEXTURE0);
}
