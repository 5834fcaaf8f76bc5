/*
 * Adapts the pair's ray caster to a diffusion reference: it swaps the fragment shader, renders
 * into a frame buffer with a second colour texture and adds two display flags. The flags live both
 * in members and in uniforms, and the setter and initialize() write the uniforms from the members.
 * The base step runs first in initialize() and resize(), so the frame buffer set here is the one
 * that stays.
 */
#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterRaycastingShader.h"

#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <stdexcept>

namespace
{
// Float texels hold the negative background marker and fractional coordinates unclamped, which a
// normalised format could not.
felnFrameBufferObject* newTwoColourFBO(int width, int height)
{
    return new felnFrameBufferObject(width, height, 2, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D,
                                     GL_RGBA32F);
}
} // namespace

DiffusionRegisterRaycastingShader::DiffusionRegisterRaycastingShader()
{
    // Runs after the base constructor, so this path replaces the one set there.
    setFragmentShaderPath(":/castregister_with_planar_clipping_diff_frag");
    addFragmentLibraryPath(":/empty_space_leap_frag");
}

DiffusionRegisterRaycastingShader::~DiffusionRegisterRaycastingShader() = default;

void DiffusionRegisterRaycastingShader::initialize()
{
    RegisterRaycastingShader::initialize();
    // A starting size only; resize() sets a buffer that follows the view.
    setRayTracedFBO(newTwoColourFBO(400, 400));
    // The program's defaults are the constructor's flags; a shader re-made
    // from another one keeps them in step all the same.
    if (bindInitializedProgram())
    {
        const GLuint id = getShader().getProgram();
        glUniform1i(glGetUniformLocation(id, "is_grayscale"), m_Grayscale ? 1 : 0);
        glUniform1i(glGetUniformLocation(id, "use_transfer_function"), m_UseTransferFunction ? 1 : 0);
        getShader().releasing();
    }
}

void DiffusionRegisterRaycastingShader::resize(int width, int height)
{
    RegisterRaycastingShader::resize(width, height);
    const float factor = getFBOSizeFactor();
    // The scaled size is truncated: a width of 801 at a factor of 0.5 gives 400.5, hence 400
    // texels.
    setRayTracedFBO(newTwoColourFBO(static_cast<int>(static_cast<float>(width) * factor),
                                    static_cast<int>(static_cast<float>(height) * factor)));
}

void DiffusionRegisterRaycastingShader::setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction)
{
    if (!isInitialized())
        throw std::runtime_error(
            "DiffusionRegisterRaycastingShader::setEnabledGrayscaleMode -->> Object not initialized!");
    m_Grayscale = grayscale;
    m_UseTransferFunction = useTransferFunction;
    if (!getShader().binding())
        return;
    const GLuint id = getShader().getProgram();
    glUniform1i(glGetUniformLocation(id, "is_grayscale"), grayscale ? 1 : 0);
    glUniform1i(glGetUniformLocation(id, "use_transfer_function"), useTransferFunction ? 1 : 0);
    getShader().releasing();
}

void DiffusionRegisterRaycastingShader::copyData(DiffusionRegisterRaycastingShader* other)
{
    // Going through the setter also brings this program's uniforms up to date, so the context must
    // be current.
    setEnabledGrayscaleMode(other->m_Grayscale, other->m_UseTransferFunction);
}
