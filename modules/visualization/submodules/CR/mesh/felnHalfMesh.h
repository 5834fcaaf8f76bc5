#pragma once

#include "modules/visualization/submodules/CR/mesh/felnAbstractMesh.h"
#include "modules/visualization/submodules/CR/mesh/felnEntities.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

/// Triangle surface linked by half-edges, the surface curvilinear
/// reformatting works on.
///
/// Vertices, edges and faces live in maps keyed by 64-bit ids; every
/// traversal goes in ascending id order. Ids given as -1 are assigned by the
/// mesh from one process-wide counter, so they are unique across all meshes
/// and never reused, and ascending order is creation order. Every half-edge
/// that no face owns belongs to the single outer loop.
///
/// Records are never destroyed while the mesh lives: removal only unlinks a
/// record from its map, and unlinked half-edges keep their links (callers read
/// them after a collapse). The records belong to the mesh's record pools;
/// a mesh that takes in records of another mesh (setHashVertices and its
/// siblings) first calls shareStorage so that they live as long as it does.
///
/// Not thread-safe: one thread edits a mesh at a time.
class felnHalfMesh : public felnAbstractMesh
{
public:
    using HalfEdge = felnEntities::HalfEdge;
    using Vertex = felnEntities::Vertex;
    using Edge = felnEntities::Edge;
    using Loop = felnEntities::Loop;
    using Point3D = felnEntities::Point3D;
    /// Deferred link assignments of addTriangle: (address of a next or prev
    /// field, new value).
    using LinkList = std::vector<std::pair<HalfEdge**, HalfEdge*>>;

    /// An empty mesh: the outer loop only, entered in the faces map.
    felnHalfMesh();
    ~felnHalfMesh();

    felnHalfMesh(const felnHalfMesh&) = delete;
    felnHalfMesh& operator=(const felnHalfMesh&) = delete;

    /// A new point in this mesh's storage (position 0, normal (1, 1, 1)), to
    /// hand to addVertex or addTriangle; it lives as long as the mesh.
    Point3D* newPoint();
    /// Keeps the records of `other` alive as long as this mesh, for callers
    /// that enter another mesh's records into this one.
    void shareStorage(const felnHalfMesh& other);

    /// A copy with the same ids and the same links, in records of its own
    /// (vertex and face geometry copied as Point3D; GeneralPtr and edge
    /// geometry shared). For computing on a surface without touching it.
    std::unique_ptr<felnHalfMesh> clone() const;
    /// Takes over, from a clone of this mesh that changed no topology, every
    /// vertex's geometry and fields and every face's active flag and normal.
    void copyStateFrom(const felnHalfMesh& clone);

    // Building.
    /// New vertex with the geometry; its id, or -1 (nothing added) when the id exists.
    long addVertex(long id, Point3D* geometry);
    /// The half-edge a->b, creating the edge a-b when it does not exist; null
    /// when a vertex is missing.
    HalfEdge* addHalfEdge(long a, long b);
    /// Triangle on the edges a-b, b-c, c-a whose face cycle runs a -> c -> b
    /// (normal (P(a) - P(b)) x (P(c) - P(b))). -1 when the face id exists, a
    /// vertex is missing, two corners are equal, or the triangle cannot be
    /// attached as a manifold (an edge that already has a face on that side, a
    /// vertex with half-edges but none on the outer loop); an edge created
    /// before such a refusal stays.
    long addTriangle(long face, long a, long b, long c, Point3D* geometry);
    void connectVerticeToHalf(long a, long b, long c, HalfEdge* ha, HalfEdge* hb, HalfEdge* hc);
    long connectFaceToHalf(long face, HalfEdge* h1, HalfEdge* h2, HalfEdge* h3, Point3D* geometry);
    /// Collects the outer links of the new edge e (x -> y), f leaving y, g
    /// entering x; nothing when e already has neighbours. False when a vertex
    /// has half-edges but none on the outer loop.
    bool storeExternalHalfToConnect(long x, long y, HalfEdge* e, HalfEdge* f, HalfEdge* g, LinkList& list);
    void storeInternalHalfToConnect(HalfEdge* h1, HalfEdge* h2, HalfEdge* h3, LinkList& list);
    /// Enter a record under the id unless the id is already present.
    void setHashVertices(long id, Vertex* vertex);
    void setHashEdges(long id, Edge* edge);
    void setHashFaces(long id, Loop* face);
    std::map<long, Vertex*> getHashVertices() const { return m_vertices; }
    std::map<long, Edge*> getHashEdges() const { return m_edges; }
    std::map<long, Loop*> getHashFaces() const { return m_faces; }
    /// The maps without a copy.
    const std::map<long, Vertex*>& vertexMap() const { return m_vertices; }
    const std::map<long, Edge*>& edgeMap() const { return m_edges; }
    const std::map<long, Loop*>& faceMap() const { return m_faces; }

    // Lookups; a missing id prints a diagnostic and answers null or false.
    Vertex* getPointerVertex(long id);
    Edge* getPointerEdge(long id);
    Loop* getPointerFace(long id);
    HalfEdge* getVHalfdge(long vertex) override;
    Point3D* getVGeomPtr(long vertex) override;
    void* getVGeneralPtr(long vertex) override;
    bool setVGeomPtr(long vertex, Point3D* geometry);
    bool setVGeneralPtr(long vertex, void* pointer) override;
    Point3D* getFGeomPtr(long face);
    /// Stores the geometry; the old one is not destroyed.
    bool setFGeomPtr(long face, Point3D* geometry);
    /// Appends the origins of the face's half, half.next and half.prev.
    void getFVertices(long face, std::vector<long>* out) override;
    /// Appends the ids of the active triangle faces, ascending. Never clears `out`.
    void getAllFaces(std::vector<long>* out) override;
    void getAllVertices(std::vector<long>* out) override;
    void getAllEdges(std::vector<long>* out);
    /// Entries of the faces map, the outer loop included.
    long getNumberOfFaces() const { return static_cast<long>(m_faces.size()); }
    long getAllFaces() const { return getNumberOfFaces(); }
    long getNumberOfVertices() const { return static_cast<long>(m_vertices.size()); }
    long getNumberOfEdges() const { return static_cast<long>(m_edges.size()); }

    /// The half-edge a -> b, found by rotating about a; null when there is none.
    HalfEdge* findHalfEdge(long a, long b);
    /// First half-edge of the outer loop met rotating about h's origin from h.
    HalfEdge* getOuterHalf(HalfEdge* h);
    bool isVertexBoundary(HalfEdge* h);
    Loop* getOuterLoop() const { return m_outerLoop; }
    HalfEdge* getBoundary() const { return m_outerLoop->half; }
    void setBoundary(HalfEdge* h) { m_outerLoop->half = h; }
    void setOuterLoop(HalfEdge* h) { m_outerLoop->half = h; }
    /// Points the outer loop at the boundary touching the first face (in id
    /// order) that has one, and flags the vertices of that boundary cycle.
    void setBoundary();

    // Removal: unlink from the map; nothing when the id is not there.
    void removeVertex(Vertex* vertex);
    void removeEdge(Edge* edge);
    /// Never removes the outer loop.
    void removeLoop(Loop* loop);

    // Geometry and quality.
    /// Length of v; v is divided by it when it exceeds the smallest normal float.
    static float normalize(float v[3]);
    /// out = normalized (p1 - p0) x (p2 - p0); the length before normalizing.
    static float computeCrossProduct(const float p[3][3], float out[3]);
    /// Area of the triangle of three vertex ids, in double precision.
    double computeArea(long a, long b, long c);
    /// Shape quality 4 sqrt(3) area / (sum of squared sides) below 0.49.
    bool isDegenerate(HalfEdge* h) override;
    /// Smallest angle below 15 degrees or largest above 145; a triangle
    /// with a side of zero length is degenerate too.
    static bool isDegenerate2(Point3D p1, Point3D p2, Point3D p3);
    /// New face normals for the active faces, then vertex normals as the
    /// normalized sum of the normals of the faces around each of their corners.
    void computeNormals();

    // Topology change.
    bool isOkCollapse(HalfEdge* edge) override;
    int collapseEdge(HalfEdge* edge, void (*callback)()) override;

    /// The half-edges leaving the vertex, rotating h -> h.twin.next from its
    /// `half`; empty when it has none. Stops after a full turn.
    std::vector<HalfEdge*> outgoingHalfEdges(const Vertex* vertex) const;
    /// The same rotation started from a half-edge leaving the vertex.
    std::vector<HalfEdge*> rotationFrom(HalfEdge* start) const;

    // Consistency reports on standard output.
    void debug() override;
    void checkPointersFace(long id);
    void checkPointersVertex(long id);
    void checkPointersEdge(long id);
    void checkPointersLoopExternal();

private:
    long assignVertexId();
    long assignEdgeId();
    long assignFaceId();
    /// Upper bound on the steps of a walk, so that a damaged mesh cannot loop forever.
    std::size_t walkLimit() const { return 2 * m_edges.size() + 8; }
    Vertex* findVertex(long id) const;
    /// Prints the origins along next, then along prev, from a half-edge.
    void printCycles(const HalfEdge* start) const;

    std::shared_ptr<felnEntities::RecordPool> m_pool;
    std::vector<std::shared_ptr<felnEntities::RecordPool>> m_sharedPools;
    Loop* m_outerLoop = nullptr;
    std::map<long, Vertex*> m_vertices;
    std::map<long, Edge*> m_edges;
    std::map<long, Loop*> m_faces;
    /// Edges made by addHalfEdge that no triangle uses yet: rotation about
    /// their vertices does not reach them. Keyed by (a, b), half-edge a -> b.
    std::map<std::pair<long, long>, HalfEdge*> m_looseEdges;
};
