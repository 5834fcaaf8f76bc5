#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

class felnManagementShader;

/// Second stage of the visible voxels of the 3D view: scans the first
/// stage's target in the same blocks and writes by transform feedback the
/// visible-voxel list, a GPU buffer of (voxel index, pixel count) pairs of
/// 32-bit signed integers, voxel index x + y dimX + z dimX dimY, closed by ten
/// (-1, -1) entries. Only voxels whose anisotropy (alpha of the given RGBA32F
/// texture buffer, one texel per voxel) is above the threshold are listed.
/// The list stays on the GPU; an RG32I texture-buffer view of it lets later
/// passes fetch entry k as texel k. GUI thread, with the 3D view's context
/// current; create, initialize, resize before the first process().
class VisibleVoxelFinalProcessingGeometryShader
{
public:
    explicit VisibleVoxelFinalProcessingGeometryShader(const unsigned short* dims);
    virtual ~VisibleVoxelFinalProcessingGeometryShader();

    VisibleVoxelFinalProcessingGeometryShader(const VisibleVoxelFinalProcessingGeometryShader&) = delete;
    VisibleVoxelFinalProcessingGeometryShader& operator=(const VisibleVoxelFinalProcessingGeometryShader&) = delete;

    void initialize();
    /// Blocks for width x height and a list of room for every pixel of the
    /// first stage's target plus the ten terminators.
    void resize(int width, int height);
    void setColorCodedFaTBO(const unsigned int& texture) { m_faTexture = texture; }
    void setFaThreshold(float threshold);
    /// Runs the stage on texture 0 of the first stage's target.
    void process(GLuint targetTexture);

    GLuint getFinalVisibleVoxelAsBuffer() const { return m_listBuffer; }
    GLuint getFinalVisibleVoxelAsTexture() const { return m_listTexture; }
    /// Entries the list buffer holds (terminators included).
    unsigned int getListCapacity() const { return m_listCapacity; }
    unsigned int getBlockCount() const { return m_blockCount; }
    const std::vector<int>& getBlockOrigins() const { return m_blockOrigins; }
    bool isInitialized() const { return m_program != nullptr; }

protected:
    VisibleVoxelFinalProcessingGeometryShader(const unsigned short* dims, std::string vertexShader,
                                              std::string geometryShader);

private:
    void recomputeProcessingBlockCoordinate();
    void resizeTransformFeedbackBuffer();

    unsigned short m_width = 0;
    unsigned short m_height = 0;
    int m_volumeDim[3];
    unsigned int m_blockCount = 0;
    std::vector<int> m_blockOrigins;
    int m_blockRange[2] = {1, 8};
    GLBuffer m_blockBuffer;
    unsigned int m_faTexture = 0;
    std::unique_ptr<felnManagementShader> m_program;
    GLTexture m_listTexture;
    GLTransformFeedback m_feedback;
    GLBuffer m_listBuffer;
    unsigned int m_listCapacity = 0;
    float m_faThreshold = 0.0f;
    std::string m_vertexShader;
    std::string m_geometryShader;
    GLint m_originLocation = -1;
};

/// The same stage for the ODF glyphs, whose list is read back to the CPU.
class VisibleVoxelFinalProcessingGeometryShaderToCPU : public VisibleVoxelFinalProcessingGeometryShader
{
public:
    explicit VisibleVoxelFinalProcessingGeometryShaderToCPU(const unsigned short* dims);

    /// The first `count` (voxel index, pixel count) entries of the list as
    /// 2 x count integers; count is cut to the list's capacity.
    std::vector<int> getVisibleVoxelsIndicesFromGPU(unsigned int count) const;
};
