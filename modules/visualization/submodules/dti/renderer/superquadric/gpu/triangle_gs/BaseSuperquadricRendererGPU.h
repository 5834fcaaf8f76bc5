#pragma once

#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseGlyphRendererProgramShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelGlyphPass.h"

#include <memory>

class BaseIndirectRenderingCommandProcessing;

/// The tensor glyphs of the 3D view, drawn each frame without reading
/// anything back: the visible voxels from the ray caster's entry texture, the
/// draw command and level of detail from their list, the base glyph mesh
/// tessellated at that level, one instanced indirect draw of the glyph
/// program. The three tensor tables (colour with FA in alpha, shape,
/// transformation) are set before initialize(). GUI thread, with the 3D
/// view's context current.
class BaseSuperquadricRendererGPU
    : public VisibleVoxelGlyphPass<BaseGlyphRendererProgramShader, VisibleVoxelFinalProcessingGeometryShader>
{
public:
    BaseSuperquadricRendererGPU(const unsigned short* dims, const float* scaleFactors);
    ~BaseSuperquadricRendererGPU() override;

    void initialize() override;
    virtual std::unique_ptr<BaseGlyphRendererProgramShader> createGlyphRenderer() = 0;
    virtual std::unique_ptr<BaseIndirectRenderingCommandProcessing> createIndirectRenderingCommandProcessor() = 0;

    void setTensorAttributesTBO(const unsigned int& texture) { m_shapeTable = texture; }
    void setSuperquadricTransformationTBO(const unsigned int& texture) { m_transformationTable = texture; }
    unsigned int getTensorAttributesTBO() const { return m_shapeTable; }
    unsigned int getSuperquadricTransformationTBO() const { return m_transformationTable; }

    /// Ignored before initialize().
    void setFaThreshold(float threshold);
    void enableBlending(bool on);

    void render();

    BaseIndirectRenderingCommandProcessing* getCommandProcessing() const { return m_commandProcessing.get(); }

private:
    unsigned int m_shapeTable = 0;
    unsigned int m_transformationTable = 0;
    std::unique_ptr<BaseIndirectRenderingCommandProcessing> m_commandProcessing;
};
