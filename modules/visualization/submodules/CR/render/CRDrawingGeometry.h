#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <vector>

/// The arithmetic of the CR passes, apart from OpenGL so that it can be
/// checked directly: the points the depth maps draw, the CR lines of the 2D
/// views and the stroke conversion of the painting pass.
namespace crdrawing
{
/// The triangles of one layer slot (nine floats per triangle) as points
/// (x, y, z, 1); a trailing partial triangle is left out.
std::vector<glm::vec4> layerPoints(const std::vector<float>& layer);

/// The band that closes the slab between the outer border loop `outer` and
/// the loop `inner` of the selected layer (three floats per point, both in
/// the same order): two triangles per pair of neighbouring points up to the
/// shorter loop, and two more that close the band from the last points back
/// to the first. 6m + 6 points, m the smaller of the two point counts minus
/// one; nothing when either loop is empty.
std::vector<glm::vec4> bandPoints(const std::vector<float>& outer, const std::vector<float>& inner);

/// The "planeAxialCR" plane of the red band of the selected axial slice:
/// (0, 0, -1, slice / depth); depth 0 gives the plane through the origin.
glm::vec4 axialSlicePlane(int slice, int depth);

/// Intersection of the segment a-b with the plane through `point` with
/// normal `normal`. False when the segment is parallel to the plane (even
/// lying in it) or the crossing lies beyond either end.
bool intersectSegmentPlane(const glm::vec3& normal, const glm::vec3& point, const glm::vec3& a, const glm::vec3& b,
                           glm::vec3& result);

enum class SliceView : std::int32_t
{
    AXIAL = 0,
    CORONAL = 1,
    SAGITTAL = 2
};

/// Volume geometry the CR lines need: voxel counts and view scale factors
/// (extent / largest extent) per axis.
struct LineGeometry
{
    float dimensions[3] = {1.0f, 1.0f, 1.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
};

/// Where the layer (nine floats per triangle, view coordinates) crosses the
/// slice of the view, in view coordinates; the view shows them as (x, -y) on
/// the axial view, (x, z) on the coronal view, (y, z) on the sagittal view. The slice
/// plane lies in continuous voxel coordinates: axial z = slice, coronal
/// y = dimY - slice, sagittal x = slice. Each crossed edge of each triangle
/// gives a point.
std::vector<glm::vec3> sliceCrossings3D(const std::vector<float>& layer, SliceView view, unsigned slice,
                                        const LineGeometry& geometry);
/// The crossings as 2D points of the view (see sliceCrossings3D).
std::vector<glm::vec2> sliceCrossings(const std::vector<float>& layer, SliceView view, unsigned slice,
                                      const LineGeometry& geometry);

/// The points as one polyline: from the first point of smallest y, each next
/// point the nearest not yet taken (the earlier one on equal distances).
std::vector<glm::vec2> orderAsPolyline(const std::vector<glm::vec2>& points);

/// One stroke point in window pixels (y from the bottom) converted to
/// normalised device coordinates of the viewport (x, y, width, height): the
/// pixel coordinates are truncated first; z is 0.
glm::vec3 strokeToDevice(float x, float y, const glm::ivec4& viewport);
} // namespace crdrawing
