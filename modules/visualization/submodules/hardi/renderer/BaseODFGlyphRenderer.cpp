/*
 * Draws ODF glyphs for the voxels found visible in the current view. Each render() finds those
 * voxels, reduces them to a count and a largest pixel occupancy, reads their entries back to the
 * CPU and passes them to the instanced glyph renderer. The subclass chooses that renderer through
 * createGlyphRenderer(). initialize() must have succeeded before render(), which uses the objects
 * it creates.
 */
#include "modules/visualization/submodules/hardi/renderer/BaseODFGlyphRenderer.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "renderer/QCheckingOpenGL.h"

#include <vector>

BaseODFGlyphRenderer::BaseODFGlyphRenderer(const unsigned short* dims, const float* scaleFactors, const GQI* odfSet)
    : VisibleVoxelGlyphPass(dims, scaleFactors), m_odfSet(odfSet)
{
}

BaseODFGlyphRenderer::~BaseODFGlyphRenderer() = default;

void BaseODFGlyphRenderer::initialize()
{
    if (!initializeVisibleVoxels())
        return;
    m_commandProcessing = std::make_unique<VisibleVoxelsGPUProcessingToCPU>();
    m_commandProcessing->initialize();

    // Called here and not in the constructor, where a virtual call would not reach the subclass.
    m_glyphRenderer = createGlyphRenderer();
    // Set before initialize(), so the glyph renderer already knows its voxel buffer when it sets
    // itself up.
    m_glyphRenderer->setVisibleVoxelDataBufferID(m_finalProcessing->getFinalVisibleVoxelAsBuffer());
    m_glyphRenderer->initialize();
    const unsigned short* dims = getVolumeDim();
    m_glyphRenderer->setVolumeRes(dims[0], dims[1], dims[2]);
    check_gl_error();
    glBindVertexArray(0);
}

void BaseODFGlyphRenderer::render()
{
    if (!findVisibleVoxels("BaseODFGlyphRenderer::render"))
        return;
    // Has to run before the count is fetched below, and that count decides how many entries are
    // read back.
    m_commandProcessing->process(m_finalProcessing->getFinalVisibleVoxelAsTexture());
    glBindVertexArray(0);

    unsigned int count = 0, maxPixels = 0;
    m_commandProcessing->getVisibleVoxelsAmountPixelOccupancy(&count, &maxPixels);
    const std::vector<int> entries = m_finalProcessing->getVisibleVoxelsIndicesFromGPU(count);
    // Each voxel takes two ints, so 10 ints mean 5 glyphs; the cast below relies on tensor_attr_
    // having that same layout.
    m_lastCount = static_cast<unsigned int>(entries.size() / 2);
    m_lastMaxPixels = maxPixels;
    m_glyphRenderer->execute(reinterpret_cast<const InstancedHardiBaseRenderer::tensor_attr_*>(entries.data()),
                             m_lastCount, maxPixels);
}

ODFGlyph3DRendererGeometryShader::ODFGlyph3DRendererGeometryShader(const unsigned short* dims,
                                                                   const float* scaleFactors, const GQI* odfSet)
    : BaseODFGlyphRenderer(dims, scaleFactors, odfSet)
{
}

std::unique_ptr<InstancedHardiBaseRenderer> ODFGlyph3DRendererGeometryShader::createGlyphRenderer()
{
    // The colour texture and scale factors are read when initialize() calls this, so they must be
    // in place by then.
    return std::make_unique<InstancedHardi3DRenderer>(getODFSet(), getVolumeDim(), getColorCodedFaTBO(),
                                                      getScaleFactors(), 0);
}

std::unique_ptr<BaseIndirectRenderingCommandProcessing> ODFGlyph3DRendererGeometryShader::createIndirectRenderingCommandProcessor()
{
    return std::make_unique<IndirectRenderingCommandProcessing>();
}
