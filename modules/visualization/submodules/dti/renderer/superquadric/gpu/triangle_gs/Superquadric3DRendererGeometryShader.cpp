/*
 * Supplies the two parts that the base renderer leaves open: the instanced glyph program and the
 * command stage that feeds its indirect draw. The base class calls both factories from
 * initialize() and owns what they return.
 */
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/Superquadric3DRendererGeometryShader.h"

#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererProgramShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"

Superquadric3DRendererGeometryShader::Superquadric3DRendererGeometryShader(const unsigned short* dims,
                                                                           const float* scaleFactors)
    : BaseSuperquadricRendererGPU(dims, scaleFactors)
{
}

std::unique_ptr<BaseGlyphRendererProgramShader> Superquadric3DRendererGeometryShader::createGlyphRenderer()
{
    // The program copies the table ids when it is built, so a table set on the renderer afterwards
    // does not reach it.
    return std::make_unique<InstancedSuperquadricRendererProgramShader>(
        getVolumeDim(), getColorCodedFaTBO(), getTensorAttributesTBO(), getSuperquadricTransformationTBO());
}

std::unique_ptr<BaseIndirectRenderingCommandProcessing>
Superquadric3DRendererGeometryShader::createIndirectRenderingCommandProcessor()
{
    return std::make_unique<IndirectRenderingCommandProcessing>();
}
