#pragma once

#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "modules/visualization/submodules/CR/painting/CRPainting.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

/// Joining a newly painted mesh to the CR mesh painted before, without
/// OpenGL: the faces of each mesh that lie on the other as the viewer sees
/// them, the cut of the overlap out of one of the two, the bridges between the
/// two borders at the ends of the overlap, the pairing and merging of the
/// border edges that face each other and the hole filling of what is left.
/// The depth maps of the meshes are handed in (the painting controller draws
/// them off screen; tests draw them on the CPU).
namespace crpainting
{
using felnEntities::HalfEdge;

/// The 3D view as the zipping sees it: its size (the size of the depth maps),
/// the square viewport the meshes are drawn in, the matrices the view renders
/// with and the viewing direction in eye space.
struct ZipView
{
    int width = 0;
    int height = 0;
    glm::vec4 viewport{0.0f};
    glm::mat4 modelView{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec3 viewDirection{0.0f, 0.0f, -1.0f};

    glm::mat4 mvp() const { return projection * modelView; }
};

/// width x height window depths (row 0 at the bottom, index row x width +
/// column); 1 where the mesh does not cover the pixel.
using DepthMap = std::vector<float>;
/// Draws the depth map of a mesh as the view sees it.
using DepthMapOf = std::function<DepthMap(felnHalfMesh&)>;

/// Largest centred square of a width x height view: (x, y, side, side).
glm::vec4 centredSquare(int width, int height);

// ------------------------------------------------------------ overlap

/// Whether the normal stored in the geometry faces the viewer (the normal
/// taken to eye space by the inverse transpose of the model-view matrix);
/// a zero normal counts as visible, missing geometry as not.
bool isVisible(const felnEntities::Point3D* geometry, const ZipView& view);
/// Window coordinates of a point (orthographic: no division by w).
glm::vec3 glProject(const glm::vec3& point, const glm::mat4& mvp, const glm::vec4& viewport);
/// Whether the segment p-q lies on the surface of the depth map: one of ten
/// samples (t = 0, 0.1, ..., 0.9) has a covered pixel within one pixel whose
/// depth is within 0.01 of its own.
bool isEdgeOverOverlappedFaces(const felnEntities::Point3D* p, const felnEntities::Point3D* q,
                               const DepthMap& depth, const ZipView& view);
/// The visible faces of the mesh that have an edge on the other mesh's depth map.
void findOverlappedFaces(felnHalfMesh& mesh, const DepthMap& depth, const ZipView& view, std::set<long>& overlapped);
/// Walks the outer loop once (visible origins only): where a run of border
/// edges whose faces overlap begins, `start` is the border half-edge before
/// it; where it ends, `end` is the one after it. Returns how many beginnings
/// and ends were met (2 for one run).
int transition_vertices(felnHalfMesh& mesh, const std::set<long>& overlapped, const ZipView& view,
                        HalfEdge*& start, HalfEdge*& end);
/// Cuts the overlapped faces out of the mesh, between the border half-edges
/// `start` and `end`: the outer loop then runs start, the border of the cut,
/// end. 0 when done; 2, with nothing removed, when the overlap is not one
/// clean strip along the border ("Inconsistencia!" on standard output).
int removeOverlappedFaces(felnHalfMesh& mesh, HalfEdge* start, HalfEdge* end, const std::set<long>& overlapped);

// ------------------------------------------------------------ distances

/// Distance between two vertices; -1 (and a line on standard output) when a
/// position is missing.
float distanceVertice2Vertice(felnHalfMesh& mesh, long a, long b);
float distanceVertice2Vertice(felnHalfMesh& mesh, const HalfEdge* h, const HalfEdge* g);
/// The longest edge of any active face.
float computeDistanceTolerance(felnHalfMesh& mesh);
/// Distance from x.origin to the segment from h.prev.origin to h.origin.
float distanceEdge2Vertice(felnHalfMesh& mesh, const HalfEdge* x, const HalfEdge* h);
/// Of the border stretch start, start.prev, ... (up to, not including, the
/// half-edge leaving end.origin) the half-edge whose segment lies nearest to
/// x.origin, closer than `limit`; null when none is, or start and end leave
/// the same vertex.
HalfEdge* minDistanceEdge2Vertice(felnHalfMesh& mesh, const HalfEdge* x, HalfEdge* start, HalfEdge* end, float limit);

// ------------------------------------------------------------ merging

/// The plane through h that contains the viewing direction (taken to the
/// mesh's space): unit normal in xyz, offset in w.
glm::vec4 findPlane(felnHalfMesh& mesh, const HalfEdge* h, const ZipView& view);
/// Whether p and q lie on different sides of the plane.
bool checkIntersection(const glm::vec4& plane, const glm::vec3& p, const glm::vec3& q);
/// Fold-over crossings when y's vertices move onto x's (positions restored).
int positionV(felnHalfMesh& mesh, const HalfEdge* x, const HalfEdge* y, const ZipView& view);
/// Whose vertex positions the merges of a zipping keep: the base side's or
/// the other side's (the mesh painted before keeps its place).
enum class KeptSide
{
    BASE,
    OTHER
};
/// Every half-edge leaving h.origin (rotating from h) now leaves
/// target.origin; the old vertex is removed.
void updateOriginHalfEdge(felnHalfMesh& mesh, HalfEdge* h, HalfEdge* target);
/// Fuses the border half-edge c (other side, running from near b's end to
/// near b's start) with b into one interior edge; where the neighbouring
/// border edges join the same two vertices they are merged too. A merge
/// that cuts the gap in two adds a hole to `holes` (the first one of a call
/// only sets `split`).
void mergeEdge(felnHalfMesh& mesh, HalfEdge* b, HalfEdge* c, std::vector<HalfEdge*>& holes, int& split);
/// Pairs the border edges of the base side (from A, stopping at V) with the
/// facing edges of the other side (searched backwards from B down to C)
/// within a quarter of the longest face edge, then merges the pairs that
/// share no vertex with an earlier merge and fold nothing when the fused
/// vertices take the positions of the `kept` side; the kept side's vertices
/// do not move.
void matchEdge(felnHalfMesh& mesh, HalfEdge* A, HalfEdge* V, HalfEdge* C, HalfEdge* B, std::vector<HalfEdge*>& holes,
               const ZipView& view, KeptSide kept);

// ------------------------------------------------------------ zipping

/// Bridge from x.origin to y.origin, two half-edges of one border cycle:
/// the cycle is cut into ... x.prev, h, y, ... and h.twin, x, ..., y.prev.
/// Two cycles are joined into one the same way. Returns h.
HalfEdge* addEdge(felnHalfMesh& mesh, HalfEdge* x, HalfEdge* y);
/// Enters every vertex, face and edge record of `other` into `base` (ids are
/// unique across meshes) and keeps other's records alive with base; other's
/// border half-edges join base's outer loop.
void copyVerticesFacesEdges(felnHalfMesh& base, felnHalfMesh& other);
/// First close vertex pair from the start (LeftToRight) or the end
/// (RightToLeft) of the long chain; both null when none is within `tolerance`.
void findClosestVertexLeftToRight(felnHalfMesh& mesh, HalfEdge* longFirst, HalfEdge* longLast, HalfEdge* shortFirst,
                                  HalfEdge* shortLast, float tolerance, HalfEdge*& longSide, HalfEdge*& shortSide);
void findClosestVertexRightToLeft(felnHalfMesh& mesh, HalfEdge* longFirst, HalfEdge* longLast, HalfEdge* shortFirst,
                                  HalfEdge* shortLast, float tolerance, HalfEdge*& longSide, HalfEdge*& shortSide);
/// Closes the gap (a cycle of half-edges no face owns) through `start` when
/// it has no area, every corner on one line (two strokes that sampled the
/// same grid points leave such gaps between their coincident vertices).
/// When its other corners stand inside its longest edge (one mesh's border
/// edge facing several of the other's), the face across that edge is opened
/// into the gap, which ear clipping then closes with faces of area;
/// otherwise by triangles of no area. 0 when closed; 1, with nothing added,
/// when the gap has area; 1 when a triangle is refused (the gap's cycle
/// touches itself).
int closeFlatHole(felnHalfMesh& mesh, HalfEdge* start);
/// Joins `other` into `base` along the chains s1 ... e1 (base) and s2 ... e2
/// (other): two bridges, the merges between them (the `kept` side's vertices
/// staying where they are), the holes filled. 0 when linked, 1 when it failed.
int linkMeshes(felnHalfMesh& base, felnHalfMesh& other, HalfEdge* s1, HalfEdge* e1, HalfEdge* s2, HalfEdge* e2,
               const ZipView& view, KeptSide kept);

/// Result codes of zipMesh.
enum ZipCode
{
    ZIPPED = 0,
    NO_SINGLE_OVERLAP = 1,  ///< the overlap does not meet both borders in exactly one run
    INCONSISTENT_CUT = 2,   ///< the overlap could not be cut out
    LINK_FAILED = 3         ///< the borders could not be linked
};

struct ZipOutcome
{
    int code = NO_SINGLE_OVERLAP;
    /// Faces of each mesh found on the other, and the transitions of each
    /// mesh's border (2 for one run of overlapped border faces).
    std::size_t overlapPrevious = 0, overlapNew = 0;
    int transitionsPrevious = 0, transitionsNew = 0;
    /// The joined mesh when zipped (a copy of the previous mesh holding the
    /// new one, or the new mesh holding the copy); null otherwise.
    std::shared_ptr<felnHalfMesh> mesh;
};

/// Called with the trimmed mesh (the copy of the previous one or the new
/// one) just before the cut border is smoothed.
using BeforeSmoothing = std::function<void(felnHalfMesh&)>;

/// Zips the new mesh into a copy of the previous one. The overlap is cut out
/// of the new mesh, whose cut border is smoothed and whose border vertices
/// are fused onto the previous mesh's: the surface painted before keeps every
/// vertex where it was. The previous mesh is never changed, whatever the
/// outcome; the new mesh is used up.
ZipOutcome zipMesh(const felnHalfMesh& previous, const std::shared_ptr<felnHalfMesh>& fresh, const ZipView& view,
                   const DepthMapOf& depthOf, const BeforeSmoothing& beforeSmoothing = {});
} // namespace crpainting

namespace crpainting
{
// ------------------------------------------------------------ one stroke

/// Whether a view-space point on the ray of window pixel (x, y) lies within
/// `toleranceMm` of where that ray enters the volume's box (the cube of
/// half-sizes `scale`, view coordinates; `largestExtent` mm span 2 view
/// units): the first sample a ray composites there is the box's face, which
/// the noise threshold let through, not the head.
bool isOnVolumeBox(int x, int y, const glm::vec3& position, const ZipView& view, const float scale[3],
                   float largestExtent, float toleranceMm = 1.0f);

/// Slides each listed vertex along its viewing ray onto the surface the ray
/// caster shows at the pixel nearest its window position, where that
/// pixel's ray meets the head (depth below 0.41, accepted by `onSurface`
/// when given) no further than `limit` (view units) along the ray from the
/// vertex; the others stay. The window position of a vertex does not
/// change. Returns how many vertices moved.
int settleOnSurface(felnHalfMesh& mesh, const std::vector<long>& vertices, const ZipView& view, const DepthAt& depth,
                    const Unproject& unproject, const SurfaceTest& onSurface, float limit);

/// What one stroke gave.
struct StrokeOutcome
{
    /// The mesh to hand to the CR model: the new or the zipped mesh; the
    /// previous mesh (possibly none) when the stroke was refused.
    std::shared_ptr<felnHalfMesh> mesh;
    /// Faces of the new mesh (0 when none was kept).
    int faces = 0;
    /// Result of the zipping (ZipCode), -1 when nothing was zipped.
    int zip = -1;
    /// Why the stroke was refused, for the user; empty when it was taken.
    std::string refusal;
    /// What the grid samples of the region met.
    GridCount grid;
    /// The zipping's outcome (its mesh aside), when there was one.
    ZipOutcome zipped;
};

/// The message of a stroke whose rays met only background.
extern const char* const RAISE_THRESHOLD_MESSAGE;

/// One stroke of manual CR: the grid mesh of the region (samples whose ray
/// met only background are no vertices), its border smoothed and its normals
/// computed, then zipped into a copy of the previous mesh when there is one.
/// A stroke that leaves no valid mesh, or a zipping that fails or would
/// leave an invalid mesh, is refused with its reason and the previous mesh
/// stays the result, untouched. `smoothing` is told of every mesh whose
/// border is smoothed.
StrokeOutcome paintStroke(const std::shared_ptr<felnHalfMesh>& previous, const PaintMask& mask, int step,
                          const DepthAt& depth, const Unproject& unproject, const SurfaceTest& onSurface,
                          const ZipView& view, const DepthMapOf& depthOf, const BeforeSmoothing& smoothing = {});
} // namespace crpainting
