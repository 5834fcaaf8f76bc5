// The millimetre-to-voxel side of ModelROI: an outline's points, in
// normalised view space, become the voxels of its region, and the regions'
// voxels the seed, NOT and AND lists the tracker is given.
#include "modules/visualization/submodules/roi/model/ModelROI.h"

#include "modules/visualization/submodules/roi/core/ROIGeometry.h"

#include <algorithm>
#include <cmath>
#include <iostream>


std::vector<int> ModelROI::bresenham3DAlgorithm(int x1, int y1, int z1, int x2, int y2, int z2, bool debug)
{
    return roi_geometry::bresenham3D(x1, y1, z1, x2, y2, z2, debug);
}

// Turns each point into a voxel, joins neighbouring voxels by 3D lines into a boundary, and lets
// interiorVoxels find the voxels of the region. A region that already has voxels is left alone, so
// a later change of its outline shows here only once voxelIndices is emptied. Where it gives up
// early the voxels stay empty, and setMultipleIndexes passes over the region.
void ModelROI::computeIndexes(std::uint32_t id)
{
    if (m_ROIs.empty())
        return;
    const int index = indexOf(id);
    if (index < 0)
    {
        std::cerr << "Couldn't find ROI with id " << id << " for Indexes computation" << std::endl;
        return;
    }
    roi& record = m_ROIs[static_cast<std::size_t>(index)];
    if (!record.voxelIndices.empty())
        return;

    std::vector<int> outline;
    for (const glm::vec3& p : record.points)
    {
        // Shifts a coordinate from -scale..scale to 0..scale; multiplying by the largest extent
        // then gives millimetres. With scale 1, a largest extent of 200 and a spacing of 2, x = 0
        // becomes 0.5, then 100 mm, then voxel 50.
        const float a = (p.x + m_ScaleFactors[0]) * 0.5f;
        const float b = (p.y + m_ScaleFactors[1]) * 0.5f;
        const float c = (p.z + m_ScaleFactors[2]) * 0.5f;
        // NaN passes every one of the comparisons, so the sum is tested as well. A refused point
        // is just left out, and the points on either side of it are joined directly.
        if (a < 0.0f || b < 0.0f || c < 0.0f || a > m_ScaleFactors[0] || b > m_ScaleFactors[1] ||
            c > m_ScaleFactors[2] || !std::isfinite(a + b + c))
        {
            std::cerr << "Cursor outside Volume Space, voxels not computed" << std::endl;
            continue;
        }
        const float mm[3] = {a * static_cast<float>(m_LargestExtent), b * static_cast<float>(m_LargestExtent),
                             c * static_cast<float>(m_LargestExtent)};
        // The outline of a slice lies on the voxel face the view shows; a
        // point a rounding error below that face still counts as on it.
        const int planeAxis = record.plane == PLANE_AXIAL      ? 2
                              : record.plane == PLANE_SAGITTAL ? 0
                              : record.plane == PLANE_CORONAL  ? 1
                                                               : -1;
        int voxel[3];
        for (int i = 0; i < 3; ++i)
        {
            const double q = m_Spacing[i] > 0.0 ? mm[i] / m_Spacing[i] : 0.0;
            // Across the slice, 4.9996 counts as 5 where truncation would give 4 and move the
            // outline by a whole slice. Within the slice the fraction is cut off. A spacing of 0
            // gives voxel 0 instead of a division by zero.
            voxel[i] = static_cast<int>(i == planeAxis ? std::floor(q + 1e-3) : std::trunc(q));
        }
        // Slices are 1-based and voxels 0-based: the outline of axial slice 3 lies at 3 spacings,
        // which is voxel 2. Coronal needs no step back because its slices count from the far end:
        // in 10 voxels, slice 3 lies at 7, already the third voxel from that end.
        if (record.plane == PLANE_AXIAL)
            voxel[2] -= 1;
        else if (record.plane == PLANE_SAGITTAL)
            voxel[0] -= 1;
        // A point on the outer face of the volume belongs to the edge voxel.
        for (int i = 0; i < 3; ++i)
            voxel[i] = std::clamp(voxel[i], 0, std::max(0, static_cast<int>(m_Dims[i]) - 1));
        outline.insert(outline.end(), voxel, voxel + 3);
    }
    // A line needs two points, that is six numbers.
    if (outline.size() < 6)
        return;

    std::vector<int> boundary;
    // Walks the neighbouring pairs only. The last point is not joined to the first here, so the
    // outline must already repeat its first point to be closed. Two points in the same voxel add
    // that voxel once and need no line.
    for (std::size_t i = 0; i + 5 < outline.size(); i += 3)
    {
        const int* p = &outline[i];
        const int* q = &outline[i + 3];
        if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
            boundary.insert(boundary.end(), p, p + 3);
        else
        {
            const std::vector<int> segment = roi_geometry::bresenham3D(p[0], p[1], p[2], q[0], q[1], q[2]);
            boundary.insert(boundary.end(), segment.begin(), segment.end());
        }
    }
    int centre[3];
    roi_geometry::centroid3D(boundary, centre);
    std::vector<int> inner;
    const int code = roi_geometry::interiorVoxels(boundary, centre[0], centre[1], centre[2], m_Dims, inner, true);

    std::vector<int> result;
    // The code tells how inner is laid out: full triples when the boundary is not planar,
    // otherwise pairs without the constant axis. Triples are checked against those already kept,
    // so each voxel is entered once.
    if (code == roi_geometry::NOT_PLANAR)
    {
        for (std::size_t i = 0; i + 2 < inner.size(); i += 3)
        {
            bool seen = false;
            for (std::size_t k = 0; k + 2 < result.size() && !seen; k += 3)
                seen = result[k] == inner[i] && result[k + 1] == inner[i + 1] && result[k + 2] == inner[i + 2];
            if (!seen)
                result.insert(result.end(), inner.begin() + static_cast<long>(i), inner.begin() + static_cast<long>(i) + 3);
        }
    }
    else
    {
        // Each pair becomes a triple: 8 numbers are 4 pairs and need 12.
        result.reserve(inner.size() / 2 * 3);
        for (std::size_t i = 0; i + 1 < inner.size(); i += 2)
        {
            // The constant coordinate is put back from the first boundary voxel: the pair (4, 7)
            // becomes (12, 4, 7) for x = 12 and (4, 12, 7) for y = 12. Any other code is taken as
            // constant z.
            if (code == roi_geometry::ALL_X_EQUAL)
                result.insert(result.end(), {boundary[0], inner[i], inner[i + 1]});
            else if (code == roi_geometry::ALL_Y_EQUAL)
                result.insert(result.end(), {inner[i], boundary[1], inner[i + 1]});
            else
                result.insert(result.end(), {inner[i], inner[i + 1], boundary[2]});
        }
    }
    record.voxelIndices = std::move(result);
}

// Joins the voxels in the order of ids, so the NOT and AND sizes stand in the same order as the
// regions in their lists. computeIndexes must have run for a region beforehand; unknown ids are
// reported and skipped.
void ModelROI::setMultipleIndexes(const std::vector<std::uint32_t>& ids)
{
    m_SeedList.clear();
    m_NotList.clear();
    m_AndList.clear();
    m_NotSizes.clear();
    m_AndSizes.clear();
    for (const std::uint32_t id : ids)
    {
        if (m_ROIs.empty())
        {
            std::cerr << "Attempt to access Indexes from ROI on empty List- Class Model ROI" << std::endl;
            continue;
        }
        const int index = indexOf(id);
        if (index < 0)
        {
            std::cerr << "Couldn't find ROI with id " << id << " for Indexes retrieval" << std::endl;
            continue;
        }
        const roi& record = m_ROIs[static_cast<std::size_t>(index)];
        // A region without voxels (none of its points inside the volume)
        // takes no part: an AND region of no voxels could never be met.
        if (record.voxelIndices.empty())
            continue;
        // This is the 0-based number of the region's last voxel: 4 voxels are 12 numbers and give
        // 3. The empty check above must come first, as the unsigned size minus 1 would wrap
        // around.
        const int size = static_cast<int>((record.voxelIndices.size() - 1) / 3);
        if (record.type == TYPE_NOT)
        {
            m_NotList.insert(m_NotList.end(), record.voxelIndices.begin(), record.voxelIndices.end());
            m_NotSizes.push_back(size);
        }
        else if (record.type == TYPE_AND)
        {
            m_AndList.insert(m_AndList.end(), record.voxelIndices.begin(), record.voxelIndices.end());
            m_AndSizes.push_back(size);
        }
        else if (record.type == TYPE_SEED)
        {
            // Seed regions have no size list; a triple of negative numbers, which no voxel
            // coordinate can be, opens each one and names its view. A sagittal region starts with
            // -3, -3, -3. A region without a view gets no marker and runs on from the one before.
            int marker = 0;
            if (record.plane == PLANE_AXIAL)
                marker = -1;
            else if (record.plane == PLANE_CORONAL)
                marker = -2;
            else if (record.plane == PLANE_SAGITTAL)
                marker = -3;
            if (marker != 0)
                m_SeedList.insert(m_SeedList.end(), {marker, marker, marker});
            m_SeedList.insert(m_SeedList.end(), record.voxelIndices.begin(), record.voxelIndices.end());
        }
    }
}
