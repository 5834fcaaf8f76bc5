#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class felnFrameBufferObject;
class felnManagementShader;

/// First stage of the visible voxels of the 3D view: scans the ray caster's
/// entry texture (per pixel the normalized volume coordinate of the ray's
/// first kept sample, -1 where nothing shows) in 1 x 8 pixel blocks, merges
/// runs of pixels in one voxel and draws one point per run at the voxel's
/// projected centre into its own RGBA32F target, whose pixels then hold
/// (voxel x, voxel y, voxel z, pixel count), or zero where no voxel landed.
/// GUI thread, with the 3D view's context current; create, initialize, then
/// resize before the first process().
class VisibleVoxelPreProcessingGeometryShader
{
public:
    /// dims: voxels per axis; voxelSize: 1 / dimension per axis; scaleFactors:
    /// per-axis half extents of the volume in view units.
    VisibleVoxelPreProcessingGeometryShader(const unsigned short* dims, const float* voxelSize,
                                            const float* scaleFactors);
    ~VisibleVoxelPreProcessingGeometryShader();

    VisibleVoxelPreProcessingGeometryShader(const VisibleVoxelPreProcessingGeometryShader&) = delete;
    VisibleVoxelPreProcessingGeometryShader& operator=(const VisibleVoxelPreProcessingGeometryShader&) = delete;

    void initialize();
    /// A new target of width x height and the blocks that cover it.
    void resize(int width, int height);
    void setModelViewMatrix(const glm::mat4& matrix);
    void setProjectionMatrix(const glm::mat4& matrix);
    /// Runs the stage on the ray caster's entry texture (a 2D RGBA32F texture).
    /// Points are rasterized with the viewport the caller has set.
    void process(GLuint rayTexture);

    /// The target; its texture 0 feeds the final stage. Null before resize.
    felnFrameBufferObject* getVisibleVoxelFBO() const { return m_target.get(); }
    unsigned int getBlockCount() const { return m_blockCount; }
    const std::vector<int>& getBlockOrigins() const { return m_blockOrigins; }
    const glm::mat4& getReorientationMatrix() const { return m_reorientation; }
    bool isInitialized() const { return m_program != nullptr; }

private:
    void recomputeProcessingBlockCoordinate();

    unsigned short m_width = 0;
    unsigned short m_height = 0;
    int m_volumeDim[3];
    float m_voxelSize[3];
    float m_scaleFactors[3];
    unsigned int m_blockCount = 0;
    std::vector<int> m_blockOrigins;
    int m_blockRange[2] = {1, 8};
    GLBuffer m_blockBuffer;
    glm::mat4 m_reorientation{1.0f};
    glm::mat4 m_modelView{1.0f};
    glm::mat4 m_projection{1.0f};
    std::unique_ptr<felnManagementShader> m_program;
    std::unique_ptr<felnFrameBufferObject> m_target;
    GLint m_originLocation = -1;
    GLint m_textureLocation = -1;
    GLint m_modelViewLocation = -1;
    GLint m_projectionLocation = -1;
};
