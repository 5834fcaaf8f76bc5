#pragma once

#include "modules/visualization/submodules/CR/mesh/felnEntities.h"

#include <vector>

/// The operations of a triangle mesh that the mesh-editing code of curvilinear
/// reformatting calls without knowing the mesh's kind. No data; a mesh is
/// never destroyed through this interface (the destructor is protected).
class felnAbstractMesh
{
public:
    /// Merges the vertex at which the half-edge ends into the one it leaves;
    /// 0 on success, 1 when nothing changed. The callback is never called.
    virtual int collapseEdge(felnEntities::HalfEdge* edge, void (*callback)()) = 0;
    virtual bool isOkCollapse(felnEntities::HalfEdge* edge) = 0;
    virtual bool isDegenerate(felnEntities::HalfEdge* edge) = 0;
    virtual bool setVGeneralPtr(long vertex, void* pointer) = 0;
    virtual void* getVGeneralPtr(long vertex) = 0;
    virtual felnEntities::Point3D* getVGeomPtr(long vertex) = 0;
    virtual void getAllFaces(std::vector<long>* out) = 0;
    virtual void getAllVertices(std::vector<long>* out) = 0;
    virtual void getFVertices(long face, std::vector<long>* out) = 0;
    virtual felnEntities::HalfEdge* getVHalfdge(long vertex) = 0;
    virtual void debug() = 0;

protected:
    ~felnAbstractMesh() = default;
};
