#pragma once

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <memory>

class BaseGlyphRendererProgramShader;
class BaseIndirectRenderingCommandProcessing;
class VisibleVoxelFinalProcessingGeometryShader;
class VisibleVoxelPreProcessingGeometryShader;

/// The tensor glyphs of the 3D view, drawn each frame without reading
/// anything back: the visible voxels from the ray caster's entry texture, the
/// draw command and level of detail from their list, the base glyph mesh
/// tessellated at that level, one instanced indirect draw of the glyph
/// program. The three tensor tables (colour with FA in alpha, shape,
/// transformation) are set before initialize(). GUI thread, with the 3D
/// view's context current.
class BaseSuperquadricRendererGPU
{
public:
    BaseSuperquadricRendererGPU(const unsigned short* dims, const float* scaleFactors);
    virtual ~BaseSuperquadricRendererGPU();

    BaseSuperquadricRendererGPU(const BaseSuperquadricRendererGPU&) = delete;
    BaseSuperquadricRendererGPU& operator=(const BaseSuperquadricRendererGPU&) = delete;

    virtual void initialize();
    virtual void resize(int width, int height);
    virtual std::unique_ptr<BaseGlyphRendererProgramShader> createGlyphRenderer() = 0;
    virtual std::unique_ptr<BaseIndirectRenderingCommandProcessing> createIndirectRenderingCommandProcessor() = 0;

    void setColorCodedFaTBO(const unsigned int& texture) { m_colourTable = texture; }
    void setTensorAttributesTBO(const unsigned int& texture) { m_shapeTable = texture; }
    void setSuperquadricTransformationTBO(const unsigned int& texture) { m_transformationTable = texture; }
    /// The ray caster's entry texture (its traced image's colour texture 1).
    void setVisibleVoxelTextureID(const unsigned int& texture) { m_visibleVoxelTexture = texture; }
    unsigned int getColorCodedFaTBO() const { return m_colourTable; }
    unsigned int getTensorAttributesTBO() const { return m_shapeTable; }
    unsigned int getSuperquadricTransformationTBO() const { return m_transformationTable; }
    const unsigned short* getVolumeDim() const { return m_volumeDim; }

    /// Ignored before initialize().
    void setFaThreshold(float threshold);
    void enableBlending(bool on);
    void setModelViewMatrix(glm::mat4 matrix);
    void setProjectionMatrix(glm::mat4 matrix);

    void render();

    bool isInitialized() const { return m_initialized; }
    VisibleVoxelPreProcessingGeometryShader* getPreProcessing() const { return m_preProcessing.get(); }
    VisibleVoxelFinalProcessingGeometryShader* getFinalProcessing() const { return m_finalProcessing.get(); }
    BaseIndirectRenderingCommandProcessing* getCommandProcessing() const { return m_commandProcessing.get(); }
    BaseGlyphRendererProgramShader* getGlyphRenderer() const { return m_glyphRenderer.get(); }

private:
    GLuint m_vertexArray = 0;
    unsigned short m_volumeDim[3];
    float m_scaleFactors[3];
    float m_voxelSize[3];
    bool m_initialized = false;
    unsigned int m_colourTable = 0;
    unsigned int m_shapeTable = 0;
    unsigned int m_transformationTable = 0;
    unsigned int m_visibleVoxelTexture = 0;
    std::unique_ptr<VisibleVoxelPreProcessingGeometryShader> m_preProcessing;
    std::unique_ptr<VisibleVoxelFinalProcessingGeometryShader> m_finalProcessing;
    std::unique_ptr<BaseIndirectRenderingCommandProcessing> m_commandProcessing;
    std::unique_ptr<BaseGlyphRendererProgramShader> m_glyphRenderer;
};
