#pragma once

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

class DTI;
class felnDiffAcquisition;
class felnManagementShader;

/// The glyph list of a view, shared by the superquadric and the line glyphs:
/// every distinct voxel that a read-back image of volume coordinates hits and
/// whose FA is above the threshold, in first-hit order, with the most pixels
/// that fell into one voxel (what the level of detail follows). The owner
/// fills the scale factors and voxel extents and marks itself initialized.
/// GUI thread; the positions are computed with OpenMP.
class DiffGlyphsRenderBase
{
public:
    explicit DiffGlyphsRenderBase(const DTI* dti);
    DiffGlyphsRenderBase(felnDiffAcquisition* acquisition, const DTI* dti);
    ~DiffGlyphsRenderBase();
    DiffGlyphsRenderBase(const DiffGlyphsRenderBase&) = delete;
    DiffGlyphsRenderBase& operator=(const DiffGlyphsRenderBase&) = delete;

    /// Used at the next build; only voxels with FA strictly above it get a glyph.
    void setFaThreshold(float fa) { m_faThreshold = fa; }
    float getFaThreshold() const { return m_faThreshold; }

    /// Builds the glyph list from a width x height RGBA float image whose red,
    /// green and blue hold a volume coordinate in [0, 1] (negative or above 1:
    /// background). Does nothing before the owner is initialized or when the
    /// field has no FA image.
    void setPointsArrayFromTexCoord(const float* texCoords, unsigned short width, unsigned short height);

    /// The voxel coordinates (3 per glyph, first-hit order) of the voxels the
    /// image hits above the threshold; a new[] array the caller frees. Fills
    /// `count` and, when `indices` is not null, the linear voxel index of each
    /// glyph into *indices (which must hold width x height entries).
    uint16_t* getValidCoordAlgorith03(const float* texCoords, unsigned int width, unsigned int height,
                                      unsigned int& count, int** indices);

    /// trunc(3 + sqrt(4 sqrt(P))) in double precision for the largest hit
    /// count P; 0 for P = 0.
    static int levelOfDetailFor(uint32_t largestHitCount);

    unsigned getGlyphCount() const { return m_glyphCount; }
    /// Voxel centres, 3 floats per glyph, in [0, s] coordinates.
    const float* getGlyphPositions() const { return m_positions.get(); }
    const int* getGlyphVoxelIndices() const { return m_indices.get(); }
    uint32_t getLargestHitCount() const { return m_largestHitCount; }
    int getLevelOfDetail() const { return m_levelOfDetail; }
    bool isInitialized() const { return m_initialized; }
    const DTI* getDTI() const { return m_dti; }
    const float* getVoxelExtents() const { return m_voxelExtents; }

protected:
    /// Once initialized: binds `program`, sets the matrix uniform `name`
    /// (not transposed) and releases it.
    void setMatrixUniform(felnManagementShader* program, const char* name, const glm::mat4& matrix) const;
    /// "voxel_factor" = the smallest voxel extent, into the bound program.
    void setVoxelFactorUniform(felnManagementShader& program) const;
    /// Sets the scale factors (3 floats) and the voxel extents s / dimension.
    void setScaleAndVoxelExtents(const float* scaleFactors, const float* voxelExtents);

    float m_scaleFactors[3] = {1.0f, 1.0f, 1.0f};
    float m_voxelExtents[3] = {1.0f, 1.0f, 1.0f};
    float m_halfVoxelExtents[3] = {0.5f, 0.5f, 0.5f};
    bool m_initialized = false;
    felnDiffAcquisition* m_acquisition = nullptr;
    const DTI* m_dti;
    std::unique_ptr<uint32_t[]> m_hitCounters;
    size_t m_hitCounterSize = 0;
    std::unique_ptr<float[]> m_positions;
    std::unique_ptr<int[]> m_indices;
    unsigned m_glyphCount = 0;
    uint32_t m_largestHitCount = 0;
    int m_levelOfDetail = 0;
    unsigned short m_lastWidth = 0;
    unsigned short m_lastHeight = 0;
    float m_faThreshold = 0.0f;

private:
    /// The list itself: voxel coordinates of the glyphs into `coords`
    /// (3 per pixel of room), their indices into m_indices.
    void collect(const float* texCoords, unsigned width, unsigned height, uint16_t* coords);
};
