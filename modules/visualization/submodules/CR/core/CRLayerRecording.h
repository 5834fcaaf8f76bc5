#pragma once

#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include <map>
#include <set>
#include <vector>

/// Steps shared by the covered and the temporal layer stacks.
namespace crlayers
{

/// The active faces of the surface, ascending; CRError when there are none.
std::vector<long> facesToLayer(felnHalfMesh& mesh);
/// The corners of the faces, ascending.
std::set<long> cornersOf(felnHalfMesh& mesh, const std::vector<long>& faces);
/// Appends the corner positions (getFVertices order) of each listed face that is still active.
void recordLayer(felnHalfMesh& mesh, const std::vector<long>& faces, std::vector<float>& slot);
/// The origins of the outer loop from its half-edge, in `next` order.
std::vector<long> outerLoopVertices(felnHalfMesh& mesh);
/// Appends the positions of the vertices in order.
void recordLoop(felnHalfMesh& mesh, const std::vector<long>& vertices, std::vector<float>& slot);
/// The surface a layer stack is computed from, as it was handed in: the
/// physical position (mm) and unit normal of each vertex, so that the depth
/// of every layer can be measured from it.
class SurfaceRuler
{
public:
    SurfaceRuler(felnHalfMesh& mesh, const std::set<long>& vertices, const CRVolumeGeometry& geometry);
    /// Mean depth in mm below the surface (negative above) of the corners of
    /// the listed faces that are still active: each corner's distance from
    /// its place on the surface along that place's normal.
    float meanDepth(felnHalfMesh& mesh, const std::vector<long>& faces) const;

private:
    struct Place
    {
        float position[3];
        float normal[3];
    };
    std::map<long, Place> m_places;
    const CRVolumeGeometry& m_geometry;
};

/// Records layers 1, 2, ... each half a mean spacing deeper than the one
/// before, until 45 mm are covered or the slots are full; writes the step,
/// appends the depth of each layer below the ruler's surface to `depths` and
/// returns the number of layers, layer 0 included.
int recordStack(CoreCR& core, felnHalfMesh& mesh, const std::set<long>& moving, const std::vector<long>& faces,
                const std::vector<long>& loop, const CRVolumeGeometry& geometry, CRLayerSlots& layers,
                CRLayerSlots& loops, float& depthStep, const SurfaceRuler& ruler, std::vector<float>& depths);

} // namespace crlayers
