#pragma once

#include <cstdint>
#include <vector>

/// Voxel geometry of drawn regions: the walk between two voxels, the plane
/// of a voxel list, a seed point inside an in-plane polygon and the fill of
/// an outline's interior. Voxel lists are flat (x, y, z) triples of 0-based
/// voxel indices; in-plane lists are flat (u, v) pairs. No state, no OpenGL.
namespace roi_geometry
{

/// Plane code of a voxel list: 0 not planar (or a line, or a point), 1 all x
/// equal (sagittal), 2 all y equal (coronal), 3 all z equal (axial).
enum PlaneCode : int
{
    NOT_PLANAR = 0,
    ALL_X_EQUAL = 1,
    ALL_Y_EQUAL = 2,
    ALL_Z_EQUAL = 3
};

/// Integer 3D walk from the first voxel towards the second: as many voxels
/// as the longest axis difference, the first included, the second not.
std::vector<int> bresenham3D(int x1, int y1, int z1, int x2, int y2, int z2, bool debug = false);

/// The plane code of the list; for a planar list the in-plane pairs of every
/// triple in order are appended to `pairs`: (y, z) for code 1, (x, z) for 2,
/// (x, y) for 3. A line or a point has code 0 and gives no pairs.
int planarPairs(const std::vector<int>& voxels, std::vector<int>& pairs);

/// A point inside the polygon of the pairs (closed from the last vertex to
/// the first): the area centroid, moved along its horizontal line onto the
/// midpoint of two edge crossings when the centroid lies outside. `c` holds
/// the two starting sums (0, 0) and receives (u, v). A polygon of zero area
/// leaves `c` without a usable value (false).
bool centroid2D(const std::vector<int>& pairs, double* c);

/// Even-odd test of (u, v) against the closed polygon of the pairs.
bool insidePolygon(const std::vector<int>& pairs, double u, double v);

/// The seed voxel of a planar voxel list: the in-plane centroid rounded half
/// away from zero, with the list's own value on the constant axis. (0, 0, 0)
/// for a list that is not planar or has no area.
void centroid3D(const std::vector<int>& voxels, int* c);

/// In-plane grid of an outline: `width` cells along the first in-plane axis,
/// `height` along the second, cell (a, b) at a * height + b; 0 free, 1 set.
struct PlaneGrid
{
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> cells;
    std::int32_t& at(int a, int b) { return cells[static_cast<std::size_t>(a) * height + b]; }
    std::int32_t at(int a, int b) const { return cells[static_cast<std::size_t>(a) * height + b]; }
};

/// Four-connected fill from (a, b) over free cells, without recursion; does
/// nothing when the seed is outside the grid or already set.
void floodFill(PlaneGrid& grid, int a, int b);

/// The voxels covered by a closed boundary (the boundary itself and the
/// cells it encloses). Returns the plane code; for a planar boundary `out`
/// receives the in-plane pairs of every covered cell, first axis ascending,
/// then second; for code 0 with `keepOutline`, the boundary triples as they
/// are. The seed (cx, cy, cz) is used when it lies inside the outline;
/// otherwise the interior is found scan line by scan line, so the outside of
/// the outline is never filled. `dims` are the volume's three dimensions.
int interiorVoxels(const std::vector<int>& boundary, int cx, int cy, int cz, const std::uint32_t* dims,
                   std::vector<int>& out, bool keepOutline);

} // namespace roi_geometry
