/*
 * Holds the parameters of a registered pair's ray caster and mirrors them into the program's
 * uniforms. Each uniform setter stores its value first and uploads only if the program can be
 * bound, so initialize() can later send everything stored through uploadAll(). The volume
 * resources take no part in this: updateTextureUnits() binds their textures from the pointers held
 * at that moment.
 */
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingShader.h"

#include "modules/visualization/submodules/registered_pairs/blending/PairTextureUnits.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

RegisterRaycastingShader::RegisterRaycastingShader()
{
    setVertexShaderPath(":/raytrace_vert");
    setFragmentShaderPath(":/castregister_with_planar_clipping_frag");
    addFragmentLibraryPath(":/empty_space_leap_frag");
}

RegisterRaycastingShader::~RegisterRaycastingShader() = default;

// On true the program stays bound and the caller must release it; on false nothing needs
// releasing. The initialisation test comes first, so binding is not tried before initialize().
bool RegisterRaycastingShader::bindInitializedProgram()
{
    return isInitialized() && getShader().binding();
}

void RegisterRaycastingShader::initialize()
{
    BaseRaycastingShader::initialize();
    // A program that did not link has been reported by the base.
    if (!bindInitializedProgram())
        return;
    const GLuint id = getShader().getProgram();
    // Sampler uniforms hold unit numbers, not texture names. These must match the units used by
    // bindPairTextures() and updateTextureUnits(), or the shader samples the wrong texture.
    glUniform1i(glGetUniformLocation(id, "ref_transferfunction"), 0);
    glUniform1i(glGetUniformLocation(id, "ref_volumetexture"), 1);
    glUniform1i(glGetUniformLocation(id, "float_transferfunction"), 3);
    glUniform1i(glGetUniformLocation(id, "float_volumetexture"), 4);
    glUniform1i(glGetUniformLocation(id, "backface_fbo"), 6);
    glUniform1i(glGetUniformLocation(id, "frontface_fbo"), 7);
    // Looked up once and reused by the setter. A location belongs to one linked program, and
    // glUniform calls ignore the value -1.
    m_ScaleFactorsLocation = glGetUniformLocation(id, "scaleFactors");
    m_EmptySpace.locate(id);
    // Sends whatever the setters stored before the program existed, or the member defaults.
    uploadAll();
    getShader().releasing();
}

// Expects the program to be bound already, as uploadAll() does too.
void RegisterRaycastingShader::uploadReferenceDims()
{
    const GLuint id = getShader().getProgram();
    glUniform1i(glGetUniformLocation(id, "width"), m_ReferenceDimsInt[0]);
    glUniform1i(glGetUniformLocation(id, "height"), m_ReferenceDimsInt[1]);
    glUniform1i(glGetUniformLocation(id, "depth"), m_ReferenceDimsInt[2]);
    glUniform4fv(glGetUniformLocation(id, "ref_phyDimensions"), 1, m_ReferenceDims);
}

void RegisterRaycastingShader::uploadAll()
{
    const GLuint id = getShader().getProgram();
    uploadReferenceDims();
    // GL_TRUE makes OpenGL read the 16 floats row by row, which undoes the stored layout. A shift
    // of 5 voxels along x is stored as column 0 = (1, 0, 0, 5) and arrives as row 0, where it acts
    // as a translation on column vectors.
    glUniformMatrix4fv(glGetUniformLocation(id, "inv_registration_matrix"), 1, GL_TRUE,
                       glm::value_ptr(m_InverseRegister));
    glUniform4fv(glGetUniformLocation(id, "float_phyDimensions"), 1, m_FloatingDims);
    // The shader gets a fraction: 50 percent becomes 0.5.
    glUniform1f(glGetUniformLocation(id, "blending_factor"), m_BlendingFactor / 100.0f);
    glUniform4fv(m_ScaleFactorsLocation, 1, m_ReferenceScaleFactors);
}

void RegisterRaycastingShader::setBlendingFactor(float percent)
{
    m_BlendingFactor = percent;
    if (!bindInitializedProgram())
        return;
    glUniform1f(glGetUniformLocation(getShader().getProgram(), "blending_factor"), m_BlendingFactor / 100.0f);
    getShader().releasing();
}

void RegisterRaycastingShader::setReferenceVolumeDim(const float dims[4])
{
    for (int i = 0; i < 4; ++i)
    {
        m_ReferenceDims[i] = dims[i];
        // The cast drops fractions, 255.9 giving 255, and needs values that fit 16 bits, so at
        // most 65535.
        m_ReferenceDimsInt[i] = static_cast<std::uint16_t>(dims[i]);
    }
    if (!bindInitializedProgram())
        return;
    uploadReferenceDims();
    getShader().releasing();
}

void RegisterRaycastingShader::setReferenceScaleFactors(const float factors[4])
{
    for (int i = 0; i < 4; ++i)
        m_ReferenceScaleFactors[i] = factors[i];
    if (!bindInitializedProgram())
        return;
    glUniform4fv(m_ScaleFactorsLocation, 1, m_ReferenceScaleFactors);
    getShader().releasing();
}

void RegisterRaycastingShader::setFloatingVolumeDim(const float dims[4])
{
    for (int i = 0; i < 4; ++i)
        m_FloatingDims[i] = dims[i];
    if (!bindInitializedProgram())
        return;
    glUniform4fv(glGetUniformLocation(getShader().getProgram(), "float_phyDimensions"), 1, m_FloatingDims);
    getShader().releasing();
}

void RegisterRaycastingShader::setRegistrationMatrixInv(const glm::mat4& inverse)
{
    m_InverseRegister = inverse;
    if (!bindInitializedProgram())
        return;
    glUniformMatrix4fv(glGetUniformLocation(getShader().getProgram(), "inv_registration_matrix"), 1, GL_TRUE,
                       glm::value_ptr(m_InverseRegister));
    getShader().releasing();
}

// Needs no upload or context: the sampler keeps its unit, and the new resource's textures are
// bound at the next updateTextureUnits().
void RegisterRaycastingShader::setReferenceOpenGLVolumeRenderingResource(
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    m_ReferenceResource = std::move(resource);
}

void RegisterRaycastingShader::setFloatingOpenGLVolumeRenderingResource(
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    m_FloatingResource = std::move(resource);
}

void RegisterRaycastingShader::copyData(RegisterRaycastingShader* other)
{
    m_ReferenceResource = other->m_ReferenceResource;
    m_FloatingResource = other->m_FloatingResource;
    // The setters store and, once this shader is initialised, upload to its own program; plain
    // assignments would leave its uniforms stale.
    setRegistrationMatrixInv(other->m_InverseRegister);
    setBlendingFactor(other->m_BlendingFactor);
}

void RegisterRaycastingShader::updateTextureUnits(RaycastingPreRenderShader* pre)
{
    // Comes before the face textures, because the resource getters may upload and leave a texture
    // bound on whichever unit is active.
    bindPairTextures(m_ReferenceResource, m_FloatingResource);
    // Rays start on the reference: they leap over its bricks that cannot
    // reach the noise threshold.
    m_EmptySpace.bind(m_ReferenceResource.get(), getNoiseThreshold());
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_2D, pre->getBackFBO()->getTexture(0));
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, pre->getFrontFBO()->getTexture(0));
    // With unit 0 active again, a later 2D bind that selects no unit does not replace the front
    // faces on unit 7.
    glActiveTexture(GL_TEXTURE0);
}
