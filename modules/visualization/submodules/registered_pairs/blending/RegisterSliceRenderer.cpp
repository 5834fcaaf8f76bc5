/*
 * Draws the blended slice of a registered pair by feeding uniforms and textures to one shader
 * program. The constructor picks the shaders, initialize() sets the fixed sampler units and
 * dimensions once, and the two setters only store a value and raise m_UniformsChanged. The next
 * draw calls configureTextureUnits(), which uploads what changed and binds both volumes' textures,
 * so the setters themselves make no GL calls.
 */
#include "modules/visualization/submodules/registered_pairs/blending/RegisterSliceRenderer.h"

#include "modules/visualization/submodules/registered_pairs/blending/PairTextureUnits.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <stdexcept>
#include <string>

RegisterSliceRenderer::RegisterSliceRenderer(const float referenceDims[4], const float floatingDims[4],
                                             std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
                                             std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource)
    : m_ReferenceResource(std::move(referenceResource)), m_FloatingResource(std::move(floatingResource))
{
    for (int i = 0; i < 4; ++i)
    {
        m_ReferenceDims[i] = referenceDims[i];
        m_FloatingDims[i] = floatingDims[i];
    }
    setVertexShaderPath(":/simple_vert");
    setFragmentShaderPath(":/castregister2d_frag");
}

RegisterSliceRenderer::~RegisterSliceRenderer() = default;

void RegisterSliceRenderer::checkInitialized(const char* className, const char* operation) const
{
    if (!isInitialized())
        throw std::runtime_error(std::string(className) + "::" + operation + " -->> Object not initialized!");
}

void RegisterSliceRenderer::initialize()
{
    if (isInitialized())
        return;
    BaseSliceRenderer::initialize();
    // A program that did not link has been reported; the pass draws nothing.
    if (!isInitialized())
        return;
    felnManagementShader* program = getSliceShaderProgram();
    if (!program->binding())
        return;
    const GLuint id = program->getProgram();
    glUniform1i(glGetUniformLocation(id, "ref_transferfunction"), 0);
    glUniform1i(glGetUniformLocation(id, "ref_volumetexture"), 1);
    glUniform1i(glGetUniformLocation(id, "float_transferfunction"), 3);
    glUniform1i(glGetUniformLocation(id, "float_volumetexture"), 4);
    glUniform4fv(glGetUniformLocation(id, "ref_phyDimensions"), 1, m_ReferenceDims);
    glUniform4fv(glGetUniformLocation(id, "float_phyDimensions"), 1, m_FloatingDims);
    // A virtual call, so a subclass's uniforms go up here too. It runs whether or not a setter was
    // called, which gives the program the defaults of 0.5 and identity.
    uploadChangedUniforms(id);
    m_UniformsChanged = false;
    program->releasing();
}

void RegisterSliceRenderer::uploadChangedUniforms(GLuint program)
{
    glUniform1f(glGetUniformLocation(program, "blending_factor"), m_BlendingFactor);
    // GL_TRUE turns stored rows into shader columns: for a shift of 5 along x, stored column 0 is
    // (1, 0, 0, 5), and the shader sees (5, 0, 0, 1) as its last column.
    glUniformMatrix4fv(glGetUniformLocation(program, "inv_registration_matrix"), 1, GL_TRUE,
                       glm::value_ptr(m_InverseRegister));
}

void RegisterSliceRenderer::setBlendingFactor(float percent)
{
    // Stored before the check below, so the value survives the exception: 75 is kept as 0.75.
    m_BlendingFactor = percent / 100.0f;
    m_UniformsChanged = true;
    checkInitialized("RegisterSliceRenderer", "setBlendingFactor");
}

void RegisterSliceRenderer::setRegistrationMatrixInv(const glm::mat4& inverse)
{
    m_InverseRegister = inverse;
    m_UniformsChanged = true;
    checkInitialized("RegisterSliceRenderer", "setRegistrationMatrixInv");
}

void RegisterSliceRenderer::configureTextureUnits()
{
    const GLuint program = getSliceShaderProgram()->getProgram();
    // Several setter calls between two frames cost one upload.
    if (m_UniformsChanged)
    {
        uploadChangedUniforms(program);
        m_UniformsChanged = false;
    }
    bindPairTextures(m_ReferenceResource, m_FloatingResource);
}
