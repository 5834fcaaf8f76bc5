#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererGPU.h"

#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseGlyphRendererProgramShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelPreProcessingGeometryShader.h"
#include "renderer/felnFrameBufferObject.h"

#include <algorithm>
#include <iostream>

BaseSuperquadricRendererGPU::BaseSuperquadricRendererGPU(const unsigned short* dims, const float* scaleFactors)
{
    for (int i = 0; i < 3; ++i)
    {
        m_volumeDim[i] = dims[i];
        m_scaleFactors[i] = scaleFactors[i];
        m_voxelSize[i] = 1.0f / float(std::max<unsigned short>(dims[i], 1));
    }
}

BaseSuperquadricRendererGPU::~BaseSuperquadricRendererGPU()
{
    if (m_vertexArray != 0)
        glDeleteVertexArrays(1, &m_vertexArray);
}

void BaseSuperquadricRendererGPU::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);

    m_preProcessing = std::make_unique<VisibleVoxelPreProcessingGeometryShader>(m_volumeDim, m_voxelSize, m_scaleFactors);
    m_preProcessing->initialize();
    m_finalProcessing = std::make_unique<VisibleVoxelFinalProcessingGeometryShader>(m_volumeDim);
    m_finalProcessing->initialize();
    // Glyphs are filtered on the FA held in the colour table's alpha.
    m_finalProcessing->setColorCodedFaTBO(m_colourTable);

    m_commandProcessing = createIndirectRenderingCommandProcessor();
    m_commandProcessing->initialize();

    m_glyphRenderer = createGlyphRenderer();
    m_glyphRenderer->initialize();
    m_glyphRenderer->setVisibleVoxelDataBufferID(m_finalProcessing->getFinalVisibleVoxelAsBuffer());
    m_glyphRenderer->setRenderingCommandBufferID(m_commandProcessing->getRenderingCommandBuffer());
    glBindVertexArray(0);
}

void BaseSuperquadricRendererGPU::resize(int width, int height)
{
    if (!m_initialized)
        return;
    m_preProcessing->resize(width, height);
    m_finalProcessing->resize(width, height);
}

void BaseSuperquadricRendererGPU::setFaThreshold(float threshold)
{
    if (m_initialized)
        m_finalProcessing->setFaThreshold(threshold);
}

void BaseSuperquadricRendererGPU::enableBlending(bool on)
{
    if (m_initialized)
        m_glyphRenderer->enableBlending(on);
}

void BaseSuperquadricRendererGPU::setModelViewMatrix(glm::mat4 matrix)
{
    if (!m_initialized)
        return;
    m_glyphRenderer->setModelViewMatrix(matrix);
    m_preProcessing->setModelViewMatrix(matrix);
}

void BaseSuperquadricRendererGPU::setProjectionMatrix(glm::mat4 matrix)
{
    if (!m_initialized)
        return;
    m_glyphRenderer->setProjectionMatrix(matrix);
    m_preProcessing->setProjectionMatrix(matrix);
}

void BaseSuperquadricRendererGPU::render()
{
    if (!m_initialized)
    {
        std::cerr << "BaseSuperquadricRendererGPU::render ->> It was not initialized!" << std::endl;
        initialize();
    }
    if (m_preProcessing->getVisibleVoxelFBO() == nullptr)
        return; // not sized yet: nothing to scan
    glBindVertexArray(m_vertexArray);
    m_preProcessing->process(m_visibleVoxelTexture);
    m_finalProcessing->process(m_preProcessing->getVisibleVoxelFBO()->getTexture(0));
    m_commandProcessing->process(m_finalProcessing->getFinalVisibleVoxelAsTexture());
    m_glyphRenderer->execute();
    glBindVertexArray(0);
}
