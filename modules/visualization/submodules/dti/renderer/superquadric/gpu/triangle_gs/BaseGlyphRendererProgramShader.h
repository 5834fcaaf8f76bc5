#pragma once

#include <glm/mat4x4.hpp>

/// A glyph program of the GPU glyph passes: draws one glyph per entry of the
/// visible-voxel list with the command record of the glyph draw.
class BaseGlyphRendererProgramShader
{
public:
    virtual ~BaseGlyphRendererProgramShader() = default;

    virtual void initialize() = 0;
    virtual void execute() = 0;
    virtual void setVisibleVoxelDataBufferID(unsigned int buffer) { m_visibleVoxelBuffer = buffer; }
    virtual void setRenderingCommandBufferID(unsigned int buffer) { m_commandBuffer = buffer; }
    virtual void setModelViewMatrix(glm::mat4 matrix) = 0;
    virtual void setProjectionMatrix(glm::mat4 matrix) = 0;
    virtual void enableBlending(bool) {}

    unsigned int getVisibleVoxelDataBufferID() const { return m_visibleVoxelBuffer; }
    unsigned int getRenderingCommandBufferID() const { return m_commandBuffer; }

protected:
    unsigned int m_visibleVoxelBuffer = 0;
    unsigned int m_commandBuffer = 0;
};
