#pragma once

#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <set>

/// What the three parts of the zipping (overlap detection, mesh surgery,
/// stroke settling) share inside the library: the positions of vertices, the
/// bound on walks along a mesh, and the choice of the one overlap run that
/// the surgery cuts out.
namespace crpainting::detail
{
inline felnEntities::Point3D* geometryOf(const felnEntities::Vertex* v)
{
    return v != nullptr ? static_cast<felnEntities::Point3D*>(v->GeomPtr) : nullptr;
}

inline glm::vec3 positionOf(const felnEntities::Vertex* v)
{
    const felnEntities::Point3D* p = geometryOf(v);
    return p != nullptr ? glm::vec3(p->x, p->y, p->z) : glm::vec3(0.0f);
}

inline void place(felnEntities::Vertex* v, const glm::vec3& position)
{
    if (felnEntities::Point3D* p = geometryOf(v))
    {
        p->x = position.x;
        p->y = position.y;
        p->z = position.z;
    }
}

/// A bound on walks along a mesh, so that damaged links cannot loop for ever.
inline std::size_t walkBound(const felnHalfMesh& mesh)
{
    return 4 * static_cast<std::size_t>(mesh.getNumberOfEdges()) + 16;
}

/// Where the overlap meets the mesh's border in several runs (stray faces
/// along the border that an edge brushing the other mesh's depth map put in
/// the set, or the staircase of a grid border), keeps the longest run: the
/// faces of the other runs' border edges leave the set, and of the rest only
/// the faces joined through edges to the longest run's stay.
void keepLongestBorderRun(felnHalfMesh& mesh, std::set<long>& overlapped, const ZipView& view);
} // namespace crpainting::detail
