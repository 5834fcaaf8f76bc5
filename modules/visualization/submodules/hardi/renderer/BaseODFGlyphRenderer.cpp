#include "modules/visualization/submodules/hardi/renderer/BaseODFGlyphRenderer.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelPreProcessingGeometryShader.h"
#include "modules/visualization/submodules/hardi/renderer/InstancedHardiBaseRenderer.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnFrameBufferObject.h"

#include <algorithm>
#include <iostream>
#include <vector>

BaseODFGlyphRenderer::BaseODFGlyphRenderer(const unsigned short* dims, const float* scaleFactors, const GQI* odfSet)
    : m_odfSet(odfSet)
{
    for (int i = 0; i < 3; ++i)
    {
        m_volumeDim[i] = dims[i];
        m_scaleFactors[i] = scaleFactors[i];
        m_voxelSize[i] = 1.0f / float(std::max<unsigned short>(dims[i], 1));
    }
}

BaseODFGlyphRenderer::~BaseODFGlyphRenderer()
{
    if (m_vertexArray != 0)
        glDeleteVertexArrays(1, &m_vertexArray);
}

void BaseODFGlyphRenderer::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    m_preProcessing = std::make_unique<VisibleVoxelPreProcessingGeometryShader>(m_volumeDim, m_voxelSize, m_scaleFactors);
    m_preProcessing->initialize();
    m_finalProcessing = std::make_unique<VisibleVoxelFinalProcessingGeometryShaderToCPU>(m_volumeDim);
    m_finalProcessing->initialize();
    m_finalProcessing->setColorCodedFaTBO(m_anisotropyTexture);
    m_commandProcessing = std::make_unique<VisibleVoxelsGPUProcessingToCPU>();
    m_commandProcessing->initialize();

    m_glyphRenderer = createGlyphRenderer();
    m_glyphRenderer->setVisibleVoxelDataBufferID(m_finalProcessing->getFinalVisibleVoxelAsBuffer());
    m_glyphRenderer->initialize();
    m_glyphRenderer->setVolumeRes(m_volumeDim[0], m_volumeDim[1], m_volumeDim[2]);
    check_gl_error();
    glBindVertexArray(0);
}

void BaseODFGlyphRenderer::resize(int width, int height)
{
    if (!m_initialized)
        return;
    m_preProcessing->resize(width, height);
    m_finalProcessing->resize(width, height);
}

void BaseODFGlyphRenderer::setModelViewMatrix(glm::mat4 matrix)
{
    if (!m_initialized)
        return;
    m_glyphRenderer->setModelViewMatrix(matrix);
    m_preProcessing->setModelViewMatrix(matrix);
}

void BaseODFGlyphRenderer::setProjectionMatrix(glm::mat4 matrix)
{
    if (!m_initialized)
        return;
    m_glyphRenderer->setProjectionMatrix(matrix);
    m_preProcessing->setProjectionMatrix(matrix);
}

void BaseODFGlyphRenderer::render()
{
    if (!m_initialized)
    {
        std::cerr << "BaseODFGlyphRenderer::render ->> It was not initialized!" << std::endl;
        initialize();
    }
    if (m_preProcessing->getVisibleVoxelFBO() == nullptr)
        return; // not sized yet: nothing to scan
    glBindVertexArray(m_vertexArray);
    m_preProcessing->process(m_visibleVoxelTexture);
    m_finalProcessing->process(m_preProcessing->getVisibleVoxelFBO()->getTexture(0));
    m_commandProcessing->process(m_finalProcessing->getFinalVisibleVoxelAsTexture());
    glBindVertexArray(0);

    unsigned int count = 0, maxPixels = 0;
    m_commandProcessing->getVisibleVoxelsAmountPixelOccupancy(&count, &maxPixels);
    const std::vector<int> entries = m_finalProcessing->getVisibleVoxelsIndicesFromGPU(count);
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
    return std::make_unique<InstancedHardi3DRenderer>(getODFSet(), getVolumeDim(), getColorCodedFaTBO(),
                                                      getScaleFactors(), 0);
}

std::unique_ptr<BaseIndirectRenderingCommandProcessing> ODFGlyph3DRendererGeometryShader::createIndirectRenderingCommandProcessor()
{
    return std::make_unique<IndirectRenderingCommandProcessing>();
}
