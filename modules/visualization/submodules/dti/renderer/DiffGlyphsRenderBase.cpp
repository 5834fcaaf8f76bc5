/*
 * Reduces an image of volume coordinates to the distinct voxels that deserve a glyph, and holds
 * the uniform helpers for the glyph renderers. collect() does the reduction for both public entry
 * points: it maps each pixel to a voxel, drops background and low anisotropy, and spots repeats
 * with a counter table that outlives the call. setPointsArrayFromTexCoord() then turns voxel
 * coordinates into centre positions, while getValidCoordAlgorith03() hands the coordinates to its
 * caller.
 */
#include "modules/visualization/submodules/dti/renderer/DiffGlyphsRenderBase.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

DiffGlyphsRenderBase::DiffGlyphsRenderBase(const DTI* dti) : m_dti(dti) {}

DiffGlyphsRenderBase::DiffGlyphsRenderBase(felnDiffAcquisition* acquisition, const DTI* dti)
    : m_acquisition(acquisition), m_dti(dti)
{
}

DiffGlyphsRenderBase::~DiffGlyphsRenderBase() = default;

void DiffGlyphsRenderBase::setScaleAndVoxelExtents(const float* scaleFactors, const float* voxelExtents)
{
    // Only scaleFactors may be null, which counts as 1 on each axis; voxelExtents must point to
    // three floats.
    for (int i = 0; i < 3; ++i)
    {
        m_scaleFactors[i] = scaleFactors != nullptr ? scaleFactors[i] : 1.0f;
        m_voxelExtents[i] = voxelExtents[i];
        m_halfVoxelExtents[i] = voxelExtents[i] / 2.0f;
    }
}

void DiffGlyphsRenderBase::setMatrixUniform(felnManagementShader* program, const char* name,
                                            const glm::mat4& matrix) const
{
    // A derived renderer can be initialized and still have no program, after a failed link, so
    // both are tested.
    if (!m_initialized || program == nullptr)
        return;
    program->binding();
    glUniformMatrix4fv(glGetUniformLocation(program->getProgram(), name), 1, GL_FALSE, glm::value_ptr(matrix));
    program->releasing();
}

void DiffGlyphsRenderBase::setVoxelFactorUniform(felnManagementShader& program) const
{
    const float factor = std::min({m_voxelExtents[0], m_voxelExtents[1], m_voxelExtents[2]});
    glUniform1f(glGetUniformLocation(program.getProgram(), "voxel_factor"), factor);
}

int DiffGlyphsRenderBase::levelOfDetailFor(uint32_t largestHitCount)
{
    if (largestHitCount == 0)
        return 0;
    // The quotient reduces to 4 sqrt(p), so the level grows with the fourth root of the hits: 256
    // hits give 3 + sqrt(64) = 11. Zero has to leave earlier because it would divide 0 by 0.
    const double p = static_cast<double>(largestHitCount);
    return static_cast<int>(3.0 + std::sqrt(p / (2.0 * std::sqrt(p) * 0.125)));
}

namespace
{
/// The voxel index along one axis of a coordinate in [0, 1]; -1 for background.
inline int voxelAlong(float c, unsigned dim)
{
    // The negated comparison makes NaN count as background too.
    if (!(c >= 0.0f) || c > 1.0f)
        return -1;
    int i = static_cast<int>(c * static_cast<float>(dim));
    // A coordinate of exactly 1 belongs to the last voxel: with dim 4 it yields 4, which is pulled
    // back to 3.
    if (i >= static_cast<int>(dim))
        i = static_cast<int>(dim) - 1;
    return i;
}
} // namespace

// Needs room in m_indices for one entry per pixel, since each pixel may hit a new voxel. The
// counters must be all zero on entry, and the last loop restores that for the next call.
void DiffGlyphsRenderBase::collect(const float* texCoords, unsigned width, unsigned height, uint16_t* coords)
{
    m_glyphCount = 0;
    m_largestHitCount = 0;
    const unsigned dimX = m_dti->getDimensions(0), dimY = m_dti->getDimensions(1), dimZ = m_dti->getDimensions(2);
    const size_t voxels = static_cast<size_t>(dimX) * dimY * dimZ;
    if (voxels == 0)
        return;
    if (m_hitCounterSize != voxels)
    {
        m_hitCounters.reset(new uint32_t[voxels]());
        m_hitCounterSize = voxels;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t p = 0; p < pixels; ++p)
    {
        const float* texel = texCoords + 4 * p;
        const int ix = voxelAlong(texel[0], dimX);
        const int iy = voxelAlong(texel[1], dimY);
        const int iz = voxelAlong(texel[2], dimZ);
        if (ix < 0 || iy < 0 || iz < 0)
            continue;
        // In a 4 x 3 x 2 field the texel (0.6, 0.5, 1.0) gives (2, 1, 1), so k = 2 + 4 + 12 = 18.
        const uint32_t k = static_cast<uint32_t>(ix) + static_cast<uint32_t>(iy) * dimX +
                           static_cast<uint32_t>(iz) * dimX * dimY;
        if (!(m_dti->getFractionalAnisotropy(k) > m_faThreshold))
            continue;
        uint32_t& hits = m_hitCounters[k];
        if (hits == 0)
        {
            hits = 1;
            coords[3 * m_glyphCount + 0] = static_cast<uint16_t>(ix);
            coords[3 * m_glyphCount + 1] = static_cast<uint16_t>(iy);
            coords[3 * m_glyphCount + 2] = static_cast<uint16_t>(iz);
            m_indices[m_glyphCount] = static_cast<int>(k);
            ++m_glyphCount;
        }
        else if (++hits > m_largestHitCount)
        {
            m_largestHitCount = hits;
        }
    }
    // Only the glyphs' voxels were touched: resetting them resets all.
    for (unsigned g = 0; g < m_glyphCount; ++g)
        m_hitCounters[static_cast<size_t>(m_indices[g])] = 0;
}

uint16_t* DiffGlyphsRenderBase::getValidCoordAlgorith03(const float* texCoords, unsigned int width,
                                                        unsigned int height, unsigned int& count, int** indices)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    count = 0;
    // Even without input the caller gets an array to delete[], here one zeroed triple with count
    // 0.
    if (m_dti == nullptr || texCoords == nullptr || pixels == 0)
        return new uint16_t[3]();
    // collect() writes through m_indices, so a scratch array takes its place during the call and
    // the kept one is put back afterwards.
    std::unique_ptr<int[]> keep = std::move(m_indices);
    m_indices.reset(new int[pixels]);
    auto* coords = new uint16_t[3 * pixels];
    collect(texCoords, width, height, coords);
    count = m_glyphCount;
    if (indices != nullptr && *indices != nullptr)
        std::memcpy(*indices, m_indices.get(), sizeof(int) * m_glyphCount);
    m_indices = std::move(keep);
    return coords;
}

void DiffGlyphsRenderBase::setPointsArrayFromTexCoord(const float* texCoords, unsigned short width,
                                                      unsigned short height)
{
    if (!m_initialized || m_dti == nullptr || texCoords == nullptr || !m_dti->getFractionalAnisotropy())
        return;
    m_positions.reset();
    const size_t pixels = static_cast<size_t>(width) * height;
    // The index array is sized by pixels, not glyphs, so it can be reused while the image size
    // stays the same.
    if (!m_indices || width != m_lastWidth || height != m_lastHeight)
    {
        m_indices.reset(new int[pixels > 0 ? pixels : 1]);
        m_lastWidth = width;
        m_lastHeight = height;
    }
    std::unique_ptr<uint16_t[]> coords(new uint16_t[3 * (pixels > 0 ? pixels : 1)]);
    collect(texCoords, width, height, coords.get());
    const int count = static_cast<int>(m_glyphCount);
    m_positions.reset(new float[3 * static_cast<size_t>(count > 0 ? count : 1)]);
    float* positions = m_positions.get();
    const uint16_t* c = coords.get();
    const float vx = m_voxelExtents[0], vy = m_voxelExtents[1], vz = m_voxelExtents[2];
#pragma omp parallel for schedule(static)
    for (int g = 0; g < count; ++g)
    {
        // Half an extent moves from the voxel's corner to its centre: index 2 at extent 0.25 gives
        // 0.5 + 0.125 = 0.625.
        positions[3 * g + 0] = static_cast<float>(c[3 * g + 0]) * vx + vx / 2.0f;
        positions[3 * g + 1] = static_cast<float>(c[3 * g + 1]) * vy + vy / 2.0f;
        positions[3 * g + 2] = static_cast<float>(c[3 * g + 2]) * vz + vz / 2.0f;
    }
}
