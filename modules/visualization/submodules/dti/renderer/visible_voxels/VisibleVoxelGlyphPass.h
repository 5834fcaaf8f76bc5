#pragma once

#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelPreProcessingGeometryShader.h"
#include "renderer/GLObject.h"
#include "renderer/felnFrameBufferObject.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

/// What the glyph passes of the 3D view share: the volume's size and scale,
/// a vertex array of their own, the two stages that find the visible voxels
/// of the ray caster's entry texture on the GPU (the first follows the view's
/// matrices; the last, of class Final, keeps the voxels whose texel in the
/// anisotropy table has a positive alpha) and the glyph program, of class
/// Program, that draws them. A pass makes its own command stage and program
/// in initialize(). GUI thread, with the 3D view's context current.
template <class Program, class Final>
class VisibleVoxelGlyphPass
{
public:
    VisibleVoxelGlyphPass(const unsigned short* dims, const float* scaleFactors)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_volumeDim[i] = dims[i];
            m_scaleFactors[i] = scaleFactors[i];
            m_voxelSize[i] = 1.0f / float(std::max<unsigned short>(dims[i], 1));
        }
    }

    virtual ~VisibleVoxelGlyphPass() = default;

    VisibleVoxelGlyphPass(const VisibleVoxelGlyphPass&) = delete;
    VisibleVoxelGlyphPass& operator=(const VisibleVoxelGlyphPass&) = delete;

    virtual void initialize() = 0;

    /// Ignored before initialize().
    virtual void resize(int width, int height)
    {
        if (!m_initialized)
            return;
        m_preProcessing->resize(width, height);
        m_finalProcessing->resize(width, height);
    }

    /// Ignored before initialize().
    void setModelViewMatrix(glm::mat4 matrix)
    {
        if (!m_initialized)
            return;
        m_glyphRenderer->setModelViewMatrix(matrix);
        m_preProcessing->setModelViewMatrix(matrix);
    }

    /// Ignored before initialize().
    void setProjectionMatrix(glm::mat4 matrix)
    {
        if (!m_initialized)
            return;
        m_glyphRenderer->setProjectionMatrix(matrix);
        m_preProcessing->setProjectionMatrix(matrix);
    }

    /// The anisotropy table whose alpha selects the voxels that get a glyph.
    void setColorCodedFaTBO(const unsigned int& texture) { m_anisotropyTable = texture; }
    unsigned int getColorCodedFaTBO() const { return m_anisotropyTable; }
    /// The ray caster's entry texture (its traced image's colour texture 1).
    void setVisibleVoxelTextureID(const unsigned int& texture) { m_visibleVoxelTexture = texture; }
    const unsigned short* getVolumeDim() const { return m_volumeDim; }
    const float* getScaleFactors() const { return m_scaleFactors; }

    bool isInitialized() const { return m_initialized; }
    VisibleVoxelPreProcessingGeometryShader* getPreProcessing() const { return m_preProcessing.get(); }
    Final* getFinalProcessing() const { return m_finalProcessing.get(); }
    Program* getGlyphRenderer() const { return m_glyphRenderer.get(); }

protected:
    /// Once: marks the pass initialised, makes its vertex array (left bound)
    /// and the two visible-voxel stages. False when already initialised.
    bool initializeVisibleVoxels()
    {
        if (m_initialized)
            return false;
        m_initialized = true;
        m_vertexArray = GLVertexArray::make();
        glBindVertexArray(m_vertexArray);
        m_preProcessing = std::make_unique<VisibleVoxelPreProcessingGeometryShader>(m_volumeDim, m_voxelSize,
                                                                                    m_scaleFactors);
        m_preProcessing->initialize();
        m_finalProcessing = std::make_unique<Final>(m_volumeDim);
        m_finalProcessing->initialize();
        m_finalProcessing->setColorCodedFaTBO(m_anisotropyTable);
        return true;
    }

    /// Runs both stages over the entry texture with the vertex array bound
    /// (left bound); the pass is initialised first, with a word on std::cerr
    /// under `renderName`, when it was not. False, binding nothing, while the
    /// pass has not been sized.
    bool findVisibleVoxels(const char* renderName)
    {
        if (!m_initialized)
        {
            std::cerr << renderName << " ->> It was not initialized!" << std::endl;
            initialize();
        }
        if (m_preProcessing->getVisibleVoxelFBO() == nullptr)
            return false; // not sized yet: nothing to scan
        glBindVertexArray(m_vertexArray);
        m_preProcessing->process(m_visibleVoxelTexture);
        m_finalProcessing->process(m_preProcessing->getVisibleVoxelFBO()->getTexture(0));
        return true;
    }

    std::unique_ptr<Program> m_glyphRenderer;
    std::unique_ptr<VisibleVoxelPreProcessingGeometryShader> m_preProcessing;
    std::unique_ptr<Final> m_finalProcessing;

private:
    GLVertexArray m_vertexArray;
    bool m_initialized = false;
    unsigned short m_volumeDim[3];
    float m_scaleFactors[3];
    float m_voxelSize[3];
    unsigned int m_anisotropyTable = 0;
    unsigned int m_visibleVoxelTexture = 0;
};
