#pragma once

#include "modules/visualization/submodules/CR/core/CoreCR.h"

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
/// Records layers 1, 2, ... each half a mean spacing deeper than the one
/// before, until 45 mm are covered or the slots are full; writes the step and
/// returns the number of layers, layer 0 included.
int recordStack(CoreCR& core, felnHalfMesh& mesh, const std::set<long>& moving, const std::vector<long>& faces,
                const std::vector<long>& loop, const CRVolumeGeometry& geometry, CRLayerSlots& layers,
                CRLayerSlots& loops, float& depthStep);

} // namespace crlayers
