/*
 * Runs the GPU tensor glyphs as a chain of three stages: find the visible voxels, turn their list
 * into a draw command, draw the glyphs with that command. Initialization follows the same order,
 * because the glyph program is handed the buffers of the two stages before it. Setters and drawing
 * do nothing until the visible-voxel stage has been set up.
 */
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererGPU.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"

BaseSuperquadricRendererGPU::BaseSuperquadricRendererGPU(const unsigned short* dims, const float* scaleFactors)
    : VisibleVoxelGlyphPass(dims, scaleFactors)
{
}

BaseSuperquadricRendererGPU::~BaseSuperquadricRendererGPU() = default;

void BaseSuperquadricRendererGPU::initialize()
{
    // Glyphs are filtered on the FA held in the colour table's alpha.
    if (!initializeVisibleVoxels())
        return;
    m_commandProcessing = createIndirectRenderingCommandProcessor();
    m_commandProcessing->initialize();

    m_glyphRenderer = createGlyphRenderer();
    m_glyphRenderer->initialize();
    m_glyphRenderer->setVisibleVoxelDataBufferID(m_finalProcessing->getFinalVisibleVoxelAsBuffer());
    // Has to follow the glyph program's initialize(): the instanced program passes this buffer on
    // to its tessellator, which exists only from then on.
    m_glyphRenderer->setRenderingCommandBufferID(m_commandProcessing->getRenderingCommandBuffer());
    glBindVertexArray(0);
}

void BaseSuperquadricRendererGPU::setFaThreshold(float threshold)
{
    if (isInitialized())
        m_finalProcessing->setFaThreshold(threshold);
}

void BaseSuperquadricRendererGPU::enableBlending(bool on)
{
    if (isInitialized())
        m_glyphRenderer->enableBlending(on);
}

void BaseSuperquadricRendererGPU::render()
{
    if (!findVisibleVoxels("BaseSuperquadricRendererGPU::render"))
        return;
    m_commandProcessing->process(m_finalProcessing->getFinalVisibleVoxelAsTexture());
    m_glyphRenderer->execute();
    glBindVertexArray(0);
}
