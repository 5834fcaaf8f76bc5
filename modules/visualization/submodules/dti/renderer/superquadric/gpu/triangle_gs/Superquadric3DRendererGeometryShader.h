/*
 * Binds the general GPU glyph pass to one concrete glyph program and its matching command stage;
 * it adds no state of its own, so the set-up and drawing order stay those of the base class.
 */
#pragma once

#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererGPU.h"

/// The superquadric tensor glyphs drawn by InstancedSuperquadricRendererProgramShader.
class Superquadric3DRendererGeometryShader : public BaseSuperquadricRendererGPU
{
public:
    Superquadric3DRendererGeometryShader(const unsigned short* dims, const float* scaleFactors);

    std::unique_ptr<BaseGlyphRendererProgramShader> createGlyphRenderer() override;
    std::unique_ptr<BaseIndirectRenderingCommandProcessing> createIndirectRenderingCommandProcessor() override;
};
