#pragma once

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <memory>

class BaseIndirectRenderingCommandProcessing;
class GQI;
class InstancedHardiBaseRenderer;
class VisibleVoxelFinalProcessingGeometryShaderToCPU;
class VisibleVoxelPreProcessingGeometryShader;
class VisibleVoxelsGPUProcessingToCPU;

/// The ODF glyphs of the 3D view: the visible voxels found on the GPU from
/// the ray caster's entry texture (only voxels whose colour-coded GFA texel
/// has a positive alpha: a peak and a GFA above 0), their list and largest
/// pixel count read back, then the ODF glyph program. GUI thread, with the
/// 3D view's context current.
class BaseODFGlyphRenderer
{
public:
    BaseODFGlyphRenderer(const unsigned short* dims, const float* scaleFactors, const GQI* odfSet);
    virtual ~BaseODFGlyphRenderer();

    BaseODFGlyphRenderer(const BaseODFGlyphRenderer&) = delete;
    BaseODFGlyphRenderer& operator=(const BaseODFGlyphRenderer&) = delete;

    virtual void initialize();
    virtual void resize(int width, int height);
    virtual std::unique_ptr<InstancedHardiBaseRenderer> createGlyphRenderer() = 0;
    virtual std::unique_ptr<BaseIndirectRenderingCommandProcessing> createIndirectRenderingCommandProcessor() = 0;

    void setColorCodedFaTBO(const unsigned int& texture) { m_anisotropyTexture = texture; }
    void setVisibleVoxelTextureID(const unsigned int& texture) { m_visibleVoxelTexture = texture; }
    unsigned int getColorCodedFaTBO() const { return m_anisotropyTexture; }
    const unsigned short* getVolumeDim() const { return m_volumeDim; }
    const float* getScaleFactors() const { return m_scaleFactors; }
    const GQI* getODFSet() const { return m_odfSet; }

    /// Ignored before initialize().
    void setModelViewMatrix(glm::mat4 matrix);
    void setProjectionMatrix(glm::mat4 matrix);
    void render();

    bool isInitialized() const { return m_initialized; }
    /// The number of glyphs and the largest pixel count of the last frame.
    unsigned int getLastGlyphCount() const { return m_lastCount; }
    unsigned int getLastMaxPixels() const { return m_lastMaxPixels; }
    InstancedHardiBaseRenderer* getGlyphRenderer() const { return m_glyphRenderer.get(); }

private:
    std::unique_ptr<InstancedHardiBaseRenderer> m_glyphRenderer;
    GLuint m_vertexArray = 0;
    bool m_initialized = false;
    unsigned int m_anisotropyTexture = 0;
    unsigned int m_visibleVoxelTexture = 0;
    std::unique_ptr<VisibleVoxelPreProcessingGeometryShader> m_preProcessing;
    std::unique_ptr<VisibleVoxelFinalProcessingGeometryShaderToCPU> m_finalProcessing;
    std::unique_ptr<VisibleVoxelsGPUProcessingToCPU> m_commandProcessing;
    unsigned short m_volumeDim[3];
    float m_scaleFactors[3];
    float m_voxelSize[3];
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
