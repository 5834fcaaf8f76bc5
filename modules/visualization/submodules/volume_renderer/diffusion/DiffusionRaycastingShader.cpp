/*
 * Gives the ray caster its diffusion fragment shader and a frame buffer with two float colour
 * textures, replaced at each resize, and switches the colouring through two uniforms.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionRaycastingShader.h"

#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

namespace
{
felnFrameBufferObject* newTwoColourFBO(int width, int height)
{
    // Float channels keep the -1 that marks the background, which an unsigned normalised format
    // would clamp to 0.
    return new felnFrameBufferObject(width, height, 2, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D,
                                     GL_RGBA32F);
}
} // namespace

DiffusionRaycastingShader::DiffusionRaycastingShader() = default;

DiffusionRaycastingShader::~DiffusionRaycastingShader() = default;

void DiffusionRaycastingShader::initialize()
{
    setFragmentShaderPath(":/raytrace_with_planar_clipping_frag_diff");
    RaycastingShader::initialize();
    // Comes after the base call, so this buffer is the last one set.
    setRayTracedFBO(newTwoColourFBO(400, 400));
}

void DiffusionRaycastingShader::resize(int width, int height)
{
    BaseRaycastingShader::resize(width, height);
    const float factor = getFBOSizeFactor();
    // Fractions are cut off: a width of 401 at a factor of 0.5 gives 200.
    setRayTracedFBO(newTwoColourFBO(static_cast<int>(static_cast<float>(width) * factor),
                                    static_cast<int>(factor * static_cast<float>(height))));
}

void DiffusionRaycastingShader::setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction)
{
    felnManagementShader& program = getShader();
    // glUniform1i writes to the program in use; if binding fails, the old mode stays.
    if (!program.binding())
        return;
    const GLuint id = program.getProgram();
    glUniform1i(glGetUniformLocation(id, "is_grayscale"), grayscale ? 1 : 0);
    glUniform1i(glGetUniformLocation(id, "use_transfer_function"), useTransferFunction ? 1 : 0);
    program.releasing();
}
