#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class GQI;
class felnManagementShader;

/// The ODF glyph program of the 3D view: per listed voxel a sphere mesh of
/// the ODF set whose vertices are pushed out along their directions to the
/// voxel's ODF value, coloured by direction and lit. One subdivision level a
/// frame, chosen from the largest screen coverage of a visible voxel; the
/// ODF values of a batch of glyphs travel in a 2D texture, one row a glyph.
/// GUI thread, with the 3D view's context current.
class InstancedHardiBaseRenderer
{
public:
    /// One visible voxel, as in the visible-voxel list.
    struct tensor_attr_
    {
        int32_t voxelIndex;
        int32_t pixels;
    };
    /// One subdivision level of the sphere meshes.
    struct mesh_property
    {
        GLBuffer idxBuffer;
        unsigned int vertices = 0;
        unsigned int MaxPixels = 0;
        unsigned int idxBufferSize = 0;
        GLBuffer neighbourBuffer;
        GLVertexArray vertexArray;
    };

    InstancedHardiBaseRenderer(const GQI* odfSet, const unsigned short* dims, unsigned int anisotropyTexture,
                               int odfMapUnit);
    virtual ~InstancedHardiBaseRenderer();

    InstancedHardiBaseRenderer(const InstancedHardiBaseRenderer&) = delete;
    InstancedHardiBaseRenderer& operator=(const InstancedHardiBaseRenderer&) = delete;

    /// Needs the list buffer; without an ODF set or without ODFs it reports
    /// on standard error and stays without a program (then draws nothing).
    virtual void initialize();
    /// Before initialize().
    virtual void setVisibleVoxelDataBufferID(unsigned int buffer) { m_listBuffer = buffer; }
    virtual void setVoxelDimensionalityParameters(const unsigned short* dims) = 0;

    void setReorientMatrix(const glm::mat4& matrix);
    void setVolumeRes(int x, int y, int z);
    void setModelViewMatrix(const glm::mat4& matrix);
    void setProjectionMatrix(const glm::mat4& matrix);

    /// Draws the glyphs of the first `count` listed voxels (list order);
    /// maxPixels: the largest pixel count among them.
    void execute(const tensor_attr_* voxels, unsigned long count, unsigned int maxPixels);

    /// The level drawn for a frame whose largest pixel count is maxPixels.
    const mesh_property& getGlyphsMesh(unsigned int maxPixels) const;
    const std::vector<mesh_property>& getLevels() const { return m_levels; }
    std::size_t getBatchSize() const { return m_batchSize; }
    bool hasProgram() const { return m_program != nullptr; }
    /// The ODF map rows of voxels [first, last) for a level (row width V div 8 + 1 texels).
    std::vector<float> odfMapRows(const tensor_attr_* first, const tensor_attr_* last, const mesh_property& level) const;

    /// The neighbour rings of a triangle list: per vertex 0 .. largest index
    /// its neighbours in cyclic order, padded with `fill` to six entries.
    static std::vector<unsigned int> computePerVertexAdjacency(const std::vector<unsigned int>& indices, int fill);
    /// trunc((4^l - 1) ((4^l - 1) 6.25)) in single precision.
    static unsigned int maxPixelsOfLevel(unsigned int level);

protected:
    void setODFTextureBuffer(const tensor_attr_* first, const tensor_attr_* last, const mesh_property& level);

    float m_voxelSize[3] = {1.0f, 1.0f, 1.0f};
    /// Radius of a glyph whose ODF value is 1, the same along every axis, in
    /// the units after the reorientation matrix; 0: half the smallest voxel size.
    float m_glyphRadius = 0.0f;
    GLuint m_listBuffer = 0;
    std::vector<mesh_property> m_levels;
    std::size_t m_batchSize = 1;
    short m_positionLocation = -1;
    short m_voxelIndexLocation = -1;
    short m_adjacency1Location = -1;
    short m_adjacency2Location = -1;
    GLTexture m_odfMap;
    unsigned short m_odfMapUnit;
    GLTexture m_sphereTexture;
    unsigned short m_sphereTextureUnit = 25;
    const GQI* m_odfSet;
    std::unique_ptr<felnManagementShader> m_program;
    glm::mat4 m_reorientation{1.0f};
    GLBuffer m_directionBuffer;
    int m_volumeRes[3] = {0, 0, 0};
};

/// The ODF glyphs in the 3D view's coordinates: glyph centres in normalized
/// volume coordinates p mapped to 2 s p - s (s: the volume's half extents in
/// view units), shapes scaled alike along every axis so that a glyph whose ODF
/// value is 1 spans the smallest voxel side, as a tensor glyph does.
class InstancedHardi3DRenderer : public InstancedHardiBaseRenderer
{
public:
    InstancedHardi3DRenderer(const GQI* odfSet, const unsigned short* dims, unsigned int anisotropyTexture,
                             const float* scaleFactors, int odfMapUnit);

    void initialize() override;
    void setVoxelDimensionalityParameters(const unsigned short* dims) override;
    void setAxialPointMatrix(const float* scaleFactors);
};
