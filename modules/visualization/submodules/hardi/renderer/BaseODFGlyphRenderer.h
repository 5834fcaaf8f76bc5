#pragma once

#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelGlyphPass.h"
#include "modules/visualization/submodules/hardi/renderer/InstancedHardiBaseRenderer.h"

#include <memory>

class BaseIndirectRenderingCommandProcessing;
class GQI;
class VisibleVoxelsGPUProcessingToCPU;

/// The ODF glyphs of the 3D view: the visible voxels found on the GPU from
/// the ray caster's entry texture (only voxels whose colour-coded GFA texel
/// has a positive alpha: a peak and a GFA above 0), their list and largest
/// pixel count read back, then the ODF glyph program. GUI thread, with the
/// 3D view's context current.
class BaseODFGlyphRenderer
    : public VisibleVoxelGlyphPass<InstancedHardiBaseRenderer, VisibleVoxelFinalProcessingGeometryShaderToCPU>
{
public:
    BaseODFGlyphRenderer(const unsigned short* dims, const float* scaleFactors, const GQI* odfSet);
    ~BaseODFGlyphRenderer() override;

    void initialize() override;
    virtual std::unique_ptr<InstancedHardiBaseRenderer> createGlyphRenderer() = 0;
    virtual std::unique_ptr<BaseIndirectRenderingCommandProcessing> createIndirectRenderingCommandProcessor() = 0;

    const GQI* getODFSet() const { return m_odfSet; }

    void render();

    /// The number of glyphs and the largest pixel count of the last frame.
    unsigned int getLastGlyphCount() const { return m_lastCount; }
    unsigned int getLastMaxPixels() const { return m_lastMaxPixels; }

private:
    std::unique_ptr<VisibleVoxelsGPUProcessingToCPU> m_commandProcessing;
    const GQI* m_odfSet;
    unsigned int m_lastCount = 0;
    unsigned int m_lastMaxPixels = 0;
};

/// The ODF glyphs drawn by InstancedHardi3DRenderer (ODF map on unit 0).
class ODFGlyph3DRendererGeometryShader : public BaseODFGlyphRenderer
{
public:
    ODFGlyph3DRendererGeometryShader(const unsigned short* dims, const float* scaleFactors, const GQI* odfSet);

    std::unique_ptr<InstancedHardiBaseRenderer> createGlyphRenderer() override;
    std::unique_ptr<BaseIndirectRenderingCommandProcessing> createIndirectRenderingCommandProcessor() override;
};
