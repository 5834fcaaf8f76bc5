#pragma once

#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <vector>

/// The numerical steps of manual CR by painting that need no OpenGL: the
/// screen mask of a stroke and its filled region, the grid mesh of the head
/// surface under the region, the smoothing of a mesh's border and the
/// closing of holes between zipped meshes by ear clipping.
namespace crpainting
{
/// One byte per pixel of the 3D view as it was when the stroke began; rows
/// count from the bottom (row r holds the pixels whose mouse y is
/// height - r). The size never follows a later resize of the view: points
/// outside it are refused, so nothing is written outside the mask.
class PaintMask
{
public:
    PaintMask() = default;
    PaintMask(int width, int height);

    int width() const { return m_Width; }
    int height() const { return m_Height; }
    bool empty() const { return m_Width == 0 || m_Height == 0; }
    bool at(int x, int row) const;
    void set(int x, int row);
    /// A mouse position (y from the top) lies on the mask: 0 <= x < width, 0 < y <= height.
    bool accepts(int x, int y) const { return x >= 0 && x < m_Width && y > 0 && y <= m_Height; }

    /// Marks the pointer at (x, y) (mouse pixels, y from the top) and the walk
    /// from the previous position to it: both coordinates step together until
    /// one is reached, then the other alone; the starting pixel is not marked
    /// by the walk. False, with nothing marked, when (x, y) is off the mask.
    bool markMove(float previousX, float previousY, int x, int y);

    /// Fills each row between its first and last marked pixel, then each
    /// column between its lowest and highest marked pixel.
    void fillRegion();

    const std::vector<std::uint8_t>& bytes() const { return m_Bytes; }

private:
    int m_Width = 0;
    int m_Height = 0;
    std::vector<std::uint8_t> m_Bytes;
};

/// Pixel step of the sampling grid for a 3D viewport of this height: 15 below
/// 500, 20 from 500 up to 900, 25 up to 1024, 30 above.
int gridStep(float viewportHeight);

/// Depth (0 .. 1) of the first visible voxel at window pixel (x, y from the
/// bottom); 1 where nothing is hit.
using DepthAt = std::function<float(int x, int y)>;
/// The view-space position of window point (x, y, depth).
using Unproject = std::function<glm::vec3(int x, int y, float depth)>;

/// Whether the grid sample at window pixel (x, y), at this depth and
/// view-space position, lies on the head: false where its ray met nothing
/// but background.
using SurfaceTest = std::function<bool(int x, int y, float depth, const glm::vec3& position)>;

/// What the grid samples of a region met.
struct GridCount
{
    int painted = 0;    ///< grid samples inside the mask
    int onSurface = 0;  ///< of them, samples taken as vertices
    int background = 0; ///< of them, samples whose ray met only background
    int outliers = 0;   ///< of them, samples standing off their neighbours' surface
};

/// Adds to `mesh` the grid mesh of the masked region: a grid point for each
/// grid pixel (every `step` pixels from the bottom left) inside the mask
/// whose depth is below 0.41 and that `onSurface` (when given) accepts,
/// except samples standing off the surface their grid neighbours show
/// towards the viewer (specks of noise above the head); then, for painted
/// grid points left empty though their ray met something (too deep, or a
/// speck), a grid point at the mean of the nearest grid points right, left,
/// below and above within two grid steps in their row and column when all
/// four exist (a speck's on the region's edge: the two along its row or
/// column), in scan order; then two triangles per grid cell whose corners
/// exist, facing the viewer. Of these triangles the largest piece
/// joined through edges whose every vertex has one fan is kept, and only
/// its corners become vertices: the mesh is always a valid half-edge mesh
/// with one border. Returns the number of faces added.
int buildGridMesh(felnHalfMesh& mesh, const PaintMask& mask, int step, const DepthAt& depth,
                  const Unproject& unproject, const SurfaceTest& onSurface = {}, GridCount* counted = nullptr);

/// Moves each border vertex halfway towards the mean of its two border
/// neighbours, `iterations` times over the whole boundary of the mesh (its
/// outer loop, from getBoundary()), unless the move would make the inner
/// triangle of its border edge degenerate. All candidates of a round are
/// computed before any vertex moves.
void laplacianSmooth(felnHalfMesh& mesh, int iterations);
/// The same over the border stretch from `from` to `to` (both included).
void laplacianSmooth(felnHalfMesh& mesh, felnEntities::HalfEdge* from, felnEntities::HalfEdge* to, int iterations);

/// Best-fit plane of the cycle of half-edges through `start` (Newell's
/// method): unit normal in xyz, offset in w; `point` gets the origin of `start`.
glm::vec4 cyclePlane(felnHalfMesh& mesh, felnEntities::HalfEdge* start, glm::vec3& point);

/// Closes the hole (a cycle of half-edges that no face owns) through `start`
/// by ear clipping in its best-fit plane, the corner of smallest interior
/// angle first, recomputing plane and angles for every ear. 0 when the hole
/// is closed or was worked on; 1, with the line "ERRO: diagonal nao
/// encontrada", when no ear can be cut at the first step (all corners
/// collinear). A failure after the first ear leaves the rest open, prints
/// the line and still gives 0.
int fillHoles(felnHalfMesh& mesh, felnEntities::HalfEdge* start);
} // namespace crpainting
