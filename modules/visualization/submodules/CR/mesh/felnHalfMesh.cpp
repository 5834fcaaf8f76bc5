/*
 * Keeps a triangle mesh as linked half-edges, with one outer loop closing it off along its border,
 * and finds vertices, edges and faces through maps keyed by id. Triangles are added one at a time:
 * edges are created or reused, the new links are collected, and they are written once nothing can
 * fail any more. Most queries turn about a vertex by stepping to the twin and then to its next,
 * which works on the border too because the outer loop is linked like a face. Records live in a
 * pool, so removal and collapse merely unlink them and old pointers stay readable. Normals are not
 * kept up to date by edits; computeNormals has to be called after vertices move.
 */
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <set>
#include <unordered_map>

using felnEntities::Edge;
using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

namespace
{

// Assigned ids start far above the small ids callers choose themselves, so
// the two kinds do not meet in practice; a clash inside one map is skipped.
std::atomic<long> s_nextId{1L << 40};

long nextId()
{
    // Relaxed order is enough: the counter has to hand out distinct numbers, and no other data is
    // published through it.
    return s_nextId.fetch_add(1, std::memory_order_relaxed);
}

template <typename Record>
long assignId(const std::map<long, Record*>& map)
{
    long id = nextId();
    while (map.count(id) != 0)
        id = nextId();
    return id;
}

// A fresh edge is a cycle of two half-edges, each being the other's next and prev. Once a triangle
// links it in, its next is some other half-edge, so this test tells a new edge from one in use.
bool isIsolated(const HalfEdge* h)
{
    return h->next == h->twin;
}

const Point3D* position(const Vertex* v)
{
    return static_cast<const Point3D*>(v->GeomPtr);
}

constexpr float kSmallestNormalFloatOfMesh = 1.1754944e-38f;

} // namespace

felnHalfMesh::felnHalfMesh()
    : m_pool(std::make_shared<felnEntities::RecordPool>())
{
    // The outer loop is registered among the faces, so code that reads the face map must tell it
    // apart by its type or by comparing it with m_outerLoop.
    m_outerLoop = m_pool->newLoop();
    m_outerLoop->id = nextId();
    m_outerLoop->type = Loop::OUTER;
    m_outerLoop->active = 0;
    m_faces[m_outerLoop->id] = m_outerLoop;
}

felnHalfMesh::~felnHalfMesh() = default;

Point3D* felnHalfMesh::newPoint()
{
    return m_pool->newPoint();
}

// Keeps the other mesh's pool alive for as long as this mesh lives, together with the pools the
// other already held, so records taken over from it stay valid. Pools the other mesh acquires
// after this call are not included.
void felnHalfMesh::shareStorage(const felnHalfMesh& other)
{
    // Sharing with itself would add nothing and would insert a vector's own range into itself,
    // which the standard does not allow.
    if (&other == this)
        return;
    m_sharedPools.push_back(other.m_pool);
    m_sharedPools.insert(m_sharedPools.end(), other.m_sharedPools.begin(), other.m_sharedPools.end());
}

long felnHalfMesh::assignVertexId() { return assignId(m_vertices); }
long felnHalfMesh::assignEdgeId() { return assignId(m_edges); }
long felnHalfMesh::assignFaceId() { return assignId(m_faces); }

Vertex* felnHalfMesh::findVertex(long id) const
{
    const auto it = m_vertices.find(id);
    return it == m_vertices.end() ? nullptr : it->second;
}

// Makes an independent copy with the same ids in a pool of its own. Records are first copied
// whole, which leaves their links pointing into this mesh, while tables note which copy stands for
// which original. The links are then translated through those tables. Points of vertices and faces
// are duplicated, but a vertex's GeneralPtr and an edge's GeomPtr still refer to the caller's
// objects.
std::unique_ptr<felnHalfMesh> felnHalfMesh::clone() const
{
    auto copy = std::make_unique<felnHalfMesh>();
    felnEntities::RecordPool& pool = *copy->m_pool;
    std::unordered_map<const Vertex*, Vertex*> vertices;
    std::unordered_map<const HalfEdge*, HalfEdge*> halves;
    std::unordered_map<const Edge*, Edge*> edges;
    std::unordered_map<const Loop*, Loop*> loops;

    // The copy's own outer loop stands for this one.
    copy->m_faces.clear();
    copy->m_outerLoop->id = m_outerLoop->id;
    loops[m_outerLoop] = copy->m_outerLoop;
    for (const auto& [id, loop] : m_faces)
    {
        if (loop == m_outerLoop)
        {
            copy->m_faces[id] = copy->m_outerLoop;
            continue;
        }
        Loop* l = pool.newLoop();
        *l = *loop;
        if (loop->GeomPtr != nullptr)
        {
            Point3D* normal = pool.newPoint();
            *normal = *static_cast<const Point3D*>(loop->GeomPtr);
            l->GeomPtr = normal;
        }
        loops[loop] = l;
        copy->m_faces[id] = l;
    }
    for (const auto& [id, v] : m_vertices)
    {
        Vertex* w = pool.newVertex();
        *w = *v;
        if (v->GeomPtr != nullptr)
        {
            Point3D* p = pool.newPoint();
            *p = *static_cast<const Point3D*>(v->GeomPtr);
            w->GeomPtr = p;
        }
        vertices[v] = w;
        copy->m_vertices[id] = w;
    }
    for (const auto& [id, e] : m_edges)
    {
        Edge* f = pool.newEdge();
        *f = *e;
        edges[e] = f;
        copy->m_edges[id] = f;
        // Half-edges have no map of their own, so they are gathered through the edges, both sides
        // of each. The count test avoids giving one half-edge two copies.
        for (const HalfEdge* h : {e->half, e->half ? e->half->twin : nullptr})
            if (h != nullptr && halves.count(h) == 0)
                halves[h] = pool.newHalfEdge();
    }
    auto map = [](const auto& table, const auto* key) -> decltype(table.begin()->second) {
        if (key == nullptr)
            return nullptr;
        // A link to a record that is not part of this mesh, such as one unlinked earlier, becomes
        // null in the copy instead of pointing back into the original.
        const auto it = table.find(key);
        return it == table.end() ? nullptr : it->second;
    };
    for (const auto& [from, to] : halves)
    {
        to->next = map(halves, from->next);
        to->prev = map(halves, from->prev);
        to->twin = map(halves, from->twin);
        to->origin = map(vertices, from->origin);
        to->loop = map(loops, from->loop);
        to->edge = map(edges, from->edge);
    }
    for (const auto& [from, to] : vertices)
        to->half = map(halves, from->half);
    for (const auto& [from, to] : edges)
        to->half = map(halves, from->half);
    for (const auto& [from, to] : loops)
        to->half = map(halves, from->half);
    for (const auto& [key, h] : m_looseEdges)
        if (HalfEdge* copied = map(halves, h))
            copy->m_looseEdges[key] = copied;
    return copy;
}

// Brings back positions, normals, flags and search results from a clone, matched by id.
// Connectivity is left as it is, so this undoes moves and hiding but not a collapse or an added
// triangle. Vertices and faces whose id the clone lacks keep their present state.
void felnHalfMesh::copyStateFrom(const felnHalfMesh& clone)
{
    for (const auto& [id, v] : m_vertices)
    {
        const Vertex* source = clone.findVertex(id);
        if (source == nullptr)
            continue;
        // The whole record is overwritten below, so the pointers that belong to this mesh are
        // saved first. The position is then copied into the existing Point3D, which keeps pointers
        // to it valid.
        void* geometry = v->GeomPtr;
        HalfEdge* half = v->half;
        void* general = v->GeneralPtr;
        *v = *source;
        v->half = half;
        v->GeneralPtr = general;
        v->GeomPtr = geometry;
        if (geometry != nullptr && source->GeomPtr != nullptr)
            *static_cast<Point3D*>(geometry) = *static_cast<const Point3D*>(source->GeomPtr);
    }
    for (const auto& [id, loop] : m_faces)
    {
        const auto it = clone.m_faces.find(id);
        if (loop == m_outerLoop || it == clone.m_faces.end())
            continue;
        loop->active = it->second->active;
        if (it->second->GeomPtr == nullptr)
            continue;
        // A face normal gets a new point, so the record it had before is left unchanged for
        // whoever still reads it.
        Point3D* normal = m_pool->newPoint();
        *normal = *static_cast<const Point3D*>(it->second->GeomPtr);
        loop->GeomPtr = normal;
    }
}

// ---------------------------------------------------------------- building

long felnHalfMesh::addVertex(long id, Point3D* geometry)
{
    // An id of -1 asks for a free one. Since -1 also reports that the requested id is taken, it
    // cannot serve as a real id.
    if (id == -1)
        id = assignVertexId();
    else if (m_vertices.count(id) != 0)
        return -1;
    Vertex* v = m_pool->newVertex();
    v->id = id;
    v->GeomPtr = geometry;
    m_vertices[id] = v;
    return id;
}

// Returns the half-edge from a to b, creating the edge if neither direction exists yet. Both
// vertices must have been added before. A new edge is put on the outer loop on both sides and
// noted as loose, because no vertex points to it until a triangle uses it.
HalfEdge* felnHalfMesh::addHalfEdge(long a, long b)
{
    Vertex* va = findVertex(a);
    if (va == nullptr)
    {
        std::cerr << "Add vertex " << a << " before." << std::endl;
        return nullptr;
    }
    Vertex* vb = findVertex(b);
    if (vb == nullptr)
    {
        std::cerr << "Add vertex " << b << " before." << std::endl;
        return nullptr;
    }
    // Loose edges are looked up first, in both directions, because rotating about a vertex cannot
    // reach them. If the edge was stored as (2, 5), a request for (5, 2) gets its twin.
    if (const auto loose = m_looseEdges.find({a, b}); loose != m_looseEdges.end())
        return loose->second;
    if (const auto loose = m_looseEdges.find({b, a}); loose != m_looseEdges.end())
        return loose->second->twin;
    if (HalfEdge* existing = findHalfEdge(a, b))
        return existing;

    HalfEdge* h = m_pool->newHalfEdge();
    HalfEdge* g = m_pool->newHalfEdge();
    Edge* edge = m_pool->newEdge();
    edge->id = assignEdgeId();
    edge->half = h;
    m_edges[edge->id] = edge;

    h->origin = va;
    g->origin = vb;
    h->loop = g->loop = m_outerLoop;
    h->twin = g;
    g->twin = h;
    h->next = h->prev = g;
    g->next = g->prev = h;
    h->edge = g->edge = edge;
    m_looseEdges[{a, b}] = h;
    return h;
}

// Collects the links that fit a new outer half-edge e, running from x to y, into the outer loop.
// Here f follows e and g precedes it around the new triangle. Nothing is written, so the calls for
// the three sides read the same old links, and a refusal leaves the mesh's cycles as they were. It
// returns false when a vertex that is already in use has no gap on the border.
bool felnHalfMesh::storeExternalHalfToConnect(long x, long y, HalfEdge* e, HalfEdge* f, HalfEdge* g, LinkList& list)
{
    // An edge that was already linked needs no place of its own; the links around it change
    // through its new neighbours and through the internal links.
    if (!isIsolated(e))
        return true;
    Vertex* vx = findVertex(x);
    Vertex* vy = findVertex(y);

    // Before e: the outer half-edge that enters x.
    if (vx->half == nullptr)
    {
        list.emplace_back(&e->prev, g);
        list.emplace_back(&g->next, e);
    }
    else
    {
        HalfEdge* p = nullptr;
        if (isIsolated(g))
        {
            // Both sides meeting at x are new, so the triangle touches the existing fan at this
            // vertex alone and is slipped in before an outer half-edge that leaves x. The call for
            // the side that ends at x finds the same half-edge, so the two ends fit together.
            HalfEdge* outer = getOuterHalf(vx->half);
            if (outer == nullptr)
                return false;
            p = outer->prev;
        }
        else
        {
            // The side before e exists, and its twin is about to leave the outer loop for the new
            // face. What preceded that twin on the border now leads into e.
            p = g->twin->prev;
        }
        list.emplace_back(&e->prev, p);
        list.emplace_back(&p->next, e);
    }

    // After e: the outer half-edge that leaves y.
    if (vy->half == nullptr)
    {
        list.emplace_back(&e->next, f);
        list.emplace_back(&f->prev, e);
    }
    else
    {
        HalfEdge* n = nullptr;
        if (isIsolated(f))
        {
            n = getOuterHalf(vy->half);
            if (n == nullptr)
                return false;
        }
        else
        {
            // The side after e exists, so e takes over the border successor that its twin had
            // until now.
            n = f->twin->next;
        }
        list.emplace_back(&e->next, n);
        list.emplace_back(&n->prev, e);
    }
    return true;
}

// Closes the three twins into the cycle of the new face. They run against the order of the
// arguments: for corners a, b, c the twins go b to a, a to c, c to b.
void felnHalfMesh::storeInternalHalfToConnect(HalfEdge* h1, HalfEdge* h2, HalfEdge* h3, LinkList& list)
{
    HalfEdge* t1 = h1->twin;
    HalfEdge* t2 = h2->twin;
    HalfEdge* t3 = h3->twin;
    list.emplace_back(&t1->next, t3);
    list.emplace_back(&t3->prev, t1);
    list.emplace_back(&t1->prev, t2);
    list.emplace_back(&t2->next, t1);
    list.emplace_back(&t3->next, t2);
    list.emplace_back(&t2->prev, t3);
}

// Adds a face with corners a, b, c and returns its id, or -1 if it does not fit. The face takes
// the twins, so a neighbour must name the shared edge the other way round: after (1, 2, 3), the
// triangle (2, 1, 4) is accepted but (1, 2, 5) is refused, because the half-edge from 2 to 1
// already has a face. Edges created before a refusal stay loose and are reused by a later call
// that names them.
long felnHalfMesh::addTriangle(long face, long a, long b, long c, Point3D* geometry)
{
    if (face != -1 && m_faces.count(face) != 0)
        return -1;
    if (a == b || b == c || c == a)
        return -1;
    HalfEdge* h1 = addHalfEdge(a, b);
    if (h1 == nullptr)
        return -1;
    HalfEdge* h2 = addHalfEdge(b, c);
    if (h2 == nullptr)
        return -1;
    HalfEdge* h3 = addHalfEdge(c, a);
    if (h3 == nullptr)
        return -1;

    HalfEdge* t1 = h1->twin;
    HalfEdge* t2 = h2->twin;
    HalfEdge* t3 = h3->twin;
    // The face takes the twins; each must still be free (on the outer loop).
    if (t1->loop != m_outerLoop || t2->loop != m_outerLoop || t3->loop != m_outerLoop)
        return -1;
    // These states must be read before the links are written, since linking ends the isolation of
    // an edge.
    const bool new1 = isIsolated(h1);
    const bool new2 = isIsolated(h2);
    const bool new3 = isIsolated(h3);
    // Two existing edges meeting at a corner must follow each other on the
    // outer loop there, or the face would cut the outer cycle apart.
    if (!new1 && !new2 && t2->next != t1)
        return -1;
    if (!new2 && !new3 && t3->next != t2)
        return -1;
    if (!new3 && !new1 && t1->next != t3)
        return -1;

    LinkList links;
    if (new1 || new2 || new3)
    {
        if (!storeExternalHalfToConnect(a, b, h1, h2, h3, links) ||
            !storeExternalHalfToConnect(b, c, h2, h3, h1, links) ||
            !storeExternalHalfToConnect(c, a, h3, h1, h2, links))
            return -1;
    }
    storeInternalHalfToConnect(h1, h2, h3, links);
    // From here on nothing is refused. The links were gathered as pairs of field and value because
    // writing one early would change what the gathering of the next one reads.
    for (const auto& [field, value] : links)
        *field = value;
    // This has to follow the gathering of links, which takes a null half as the sign that a vertex
    // is not yet in use.
    connectVerticeToHalf(a, b, c, h1, h2, h3);
    // The three edges are now reached by rotating about their vertices.
    for (const auto& key : {std::pair{a, b}, std::pair{b, a}, std::pair{b, c}, std::pair{c, b}, std::pair{c, a},
                            std::pair{a, c}})
        m_looseEdges.erase(key);
    return connectFaceToHalf(face, h1, h2, h3, geometry);
}

void felnHalfMesh::connectVerticeToHalf(long a, long b, long c, HalfEdge* ha, HalfEdge* hb, HalfEdge* hc)
{
    findVertex(a)->half = ha;
    findVertex(b)->half = hb;
    findVertex(c)->half = hc;
}

long felnHalfMesh::connectFaceToHalf(long face, HalfEdge* h1, HalfEdge* h2, HalfEdge* h3, Point3D* geometry)
{
    Loop* loop = m_pool->newLoop();
    loop->id = face == -1 ? assignFaceId() : face;
    loop->type = Loop::FACE;
    loop->active = 1;
    loop->GeomPtr = geometry;
    // The face owns the twins, while h1, h2 and h3 keep the loop they had: the outer loop for a
    // new edge, or the neighbouring face for a shared one.
    loop->half = h1->twin;
    h1->twin->loop = loop;
    h2->twin->loop = loop;
    h3->twin->loop = loop;
    m_faces[loop->id] = loop;
    return loop->id;
}

void felnHalfMesh::setHashVertices(long id, Vertex* vertex)
{
    // If the id is already present, emplace leaves the registered record in place. The same holds
    // for edges and faces below.
    m_vertices.emplace(id, vertex);
}

void felnHalfMesh::setHashEdges(long id, Edge* edge)
{
    m_edges.emplace(id, edge);
}

void felnHalfMesh::setHashFaces(long id, Loop* face)
{
    m_faces.emplace(id, face);
}

// ---------------------------------------------------------------- lookups

Vertex* felnHalfMesh::getPointerVertex(long id)
{
    Vertex* v = findVertex(id);
    if (v == nullptr)
        std::cout << "Vertex " << id << " does not exist." << std::endl;
    return v;
}

Edge* felnHalfMesh::getPointerEdge(long id)
{
    const auto it = m_edges.find(id);
    if (it == m_edges.end())
    {
        std::cout << "Edge " << id << " does not exist." << std::endl;
        return nullptr;
    }
    return it->second;
}

Loop* felnHalfMesh::getPointerFace(long id)
{
    const auto it = m_faces.find(id);
    if (it == m_faces.end())
    {
        std::cout << "Face " << id << " does not exist." << std::endl;
        return nullptr;
    }
    return it->second;
}

HalfEdge* felnHalfMesh::getVHalfdge(long vertex)
{
    Vertex* v = findVertex(vertex);
    if (v == nullptr)
    {
        std::cerr << "getVHalfdge " << vertex << " does not exist." << std::endl;
        std::cerr << "Vertex " << vertex << " does not exist." << std::endl;
        return nullptr;
    }
    // This is null for an unknown vertex and also for one that no triangle uses yet.
    return v->half;
}

Point3D* felnHalfMesh::getVGeomPtr(long vertex)
{
    Vertex* v = findVertex(vertex);
    if (v == nullptr)
    {
        std::cerr << "getVGeomPtr " << vertex << " does not exist." << std::endl;
        std::cerr << "Vertex " << vertex << " does not exist." << std::endl;
        return nullptr;
    }
    return static_cast<Point3D*>(v->GeomPtr);
}

void* felnHalfMesh::getVGeneralPtr(long vertex)
{
    Vertex* v = findVertex(vertex);
    if (v == nullptr)
    {
        std::cout << "getVGeneralPtr " << vertex << " does not exist." << std::endl;
        std::cout << "Vertex " << vertex << " does not exist." << std::endl;
        return nullptr;
    }
    return v->GeneralPtr;
}

bool felnHalfMesh::setVGeomPtr(long vertex, Point3D* geometry)
{
    Vertex* v = findVertex(vertex);
    if (v == nullptr)
    {
        std::cout << "setVGeomPtr " << vertex << " does not exist." << std::endl;
        std::cout << "Vertex " << vertex << " does not exist." << std::endl;
        return false;
    }
    v->GeomPtr = geometry;
    return true;
}

bool felnHalfMesh::setVGeneralPtr(long vertex, void* pointer)
{
    Vertex* v = findVertex(vertex);
    if (v == nullptr)
    {
        std::cout << "Vertex " << vertex << " does not exist." << std::endl;
        return false;
    }
    v->GeneralPtr = pointer;
    return true;
}

Point3D* felnHalfMesh::getFGeomPtr(long face)
{
    const auto it = m_faces.find(face);
    if (it == m_faces.end())
    {
        std::cout << "Loop " << face << " does not exist." << std::endl;
        return nullptr;
    }
    return static_cast<Point3D*>(it->second->GeomPtr);
}

bool felnHalfMesh::setFGeomPtr(long face, Point3D* geometry)
{
    const auto it = m_faces.find(face);
    if (it == m_faces.end())
    {
        std::cout << "Loop " << face << " does not exist." << std::endl;
        return false;
    }
    it->second->GeomPtr = geometry;
    return true;
}

// Appends the three corners in the cyclic order of the face without clearing the list. For a face
// added as (1, 2, 3) the result is 2, 1, 3, because its first half-edge is the twin running from 2
// to 1.
void felnHalfMesh::getFVertices(long face, std::vector<long>* out)
{
    const auto it = m_faces.find(face);
    if (it == m_faces.end() || it->second->half == nullptr)
    {
        std::cerr << face << " is not a face." << std::endl;
        return;
    }
    const HalfEdge* h = it->second->half;
    out->push_back(h->origin->id);
    out->push_back(h->next->origin->id);
    out->push_back(h->prev->origin->id);
}

void felnHalfMesh::getAllFaces(std::vector<long>* out)
{
    // The map is ordered, so the ids come out ascending. The outer loop fails the type test.
    for (const auto& [id, loop] : m_faces)
        if (loop->type == Loop::FACE && loop->active != 0)
            out->push_back(id);
}

void felnHalfMesh::getAllVertices(std::vector<long>* out)
{
    for (const auto& entry : m_vertices)
        out->push_back(entry.first);
}

void felnHalfMesh::getAllEdges(std::vector<long>* out)
{
    for (const auto& entry : m_edges)
        out->push_back(entry.first);
}

std::vector<HalfEdge*> felnHalfMesh::outgoingHalfEdges(const Vertex* vertex) const
{
    if (vertex == nullptr)
        return {};
    return rotationFrom(vertex->half);
}

// Lists the half-edges that leave the origin of start. The twin of h ends at that vertex, so the
// twin's next leaves it again. The result is a snapshot, which lets collapseEdge change origins
// while it reads the list. A missing link or the step limit ends the walk early with what was
// found.
std::vector<HalfEdge*> felnHalfMesh::rotationFrom(HalfEdge* start) const
{
    std::vector<HalfEdge*> ring;
    if (start == nullptr)
        return ring;
    HalfEdge* h = start;
    const std::size_t limit = walkLimit();
    do
    {
        ring.push_back(h);
        if (h->twin == nullptr || h->twin->next == nullptr || ring.size() > limit)
            break;
        h = h->twin->next;
    } while (h != start);
    return ring;
}

HalfEdge* felnHalfMesh::findHalfEdge(long a, long b)
{
    Vertex* va = findVertex(a);
    if (va == nullptr || va->half == nullptr)
        return nullptr;
    for (HalfEdge* h : outgoingHalfEdges(va))
        if (h->twin != nullptr && h->twin->origin != nullptr && h->twin->origin->id == b)
            return h;
    return nullptr;
}

// Turns about the vertex that h leaves until it meets a half-edge of the outer loop. Null means
// that the vertex is enclosed by faces, which is how isVertexBoundary tells the inside from the
// border.
HalfEdge* felnHalfMesh::getOuterHalf(HalfEdge* h)
{
    if (h == nullptr)
        return nullptr;
    HalfEdge* start = h;
    const std::size_t limit = walkLimit();
    std::size_t steps = 0;
    do
    {
        if (h->loop == m_outerLoop)
            return h;
        h = h->twin->next;
    } while (h != start && ++steps <= limit);
    return nullptr;
}

bool felnHalfMesh::isVertexBoundary(HalfEdge* h)
{
    return getOuterHalf(h) != nullptr;
}

// Looks for a face edge whose other side is the outer loop, then flags the vertices of that one
// border cycle and makes it the start of the outer loop. Flags set earlier are not cleared, and a
// closed mesh is left unchanged.
void felnHalfMesh::setBoundary()
{
    for (const auto& entry : m_faces)
    {
        Loop* loop = entry.second;
        if (loop->half == nullptr)
            continue;
        HalfEdge* candidates[3] = {loop->half, loop->half->next, loop->half->prev};
        for (HalfEdge* h : candidates)
        {
            if (h->twin->loop != m_outerLoop)
                continue;
            m_outerLoop->half = h->twin;
            HalfEdge* walk = h->twin;
            const std::size_t limit = walkLimit();
            std::size_t steps = 0;
            do
            {
                walk->origin->isBoundary = 1;
                walk = walk->next;
            } while (walk != h->twin && ++steps <= limit);
            return;
        }
    }
}

// ---------------------------------------------------------------- removal

void felnHalfMesh::removeVertex(Vertex* vertex)
{
    if (vertex == nullptr)
        return;
    const auto it = m_vertices.find(vertex->id);
    // Another record may be registered under the same id, for example after this one was removed;
    // that one must stay.
    if (it == m_vertices.end() || it->second != vertex)
        return;
    if (vertex->GeomPtr == nullptr)
        std::cout << "v->GeomPtr e nulo" << std::endl;
    vertex->GeomPtr = nullptr;
    m_vertices.erase(it);
}

void felnHalfMesh::removeEdge(Edge* edge)
{
    if (edge == nullptr)
        return;
    const auto it = m_edges.find(edge->id);
    if (it == m_edges.end() || it->second != edge)
        return;
    // Edge geometry belongs to whoever attached it; the edge lets go of it.
    edge->GeomPtr = nullptr;
    if (edge->half != nullptr && edge->half->twin != nullptr)
    {
        const long a = edge->half->origin->id, b = edge->half->twin->origin->id;
        // A different loose edge may join the same two vertices, so an entry is dropped only if it
        // belongs to this edge.
        for (const auto& key : {std::pair{a, b}, std::pair{b, a}})
            if (const auto loose = m_looseEdges.find(key); loose != m_looseEdges.end() && loose->second->edge == edge)
                m_looseEdges.erase(loose);
    }
    m_edges.erase(it);
}

void felnHalfMesh::removeLoop(Loop* loop)
{
    // The outer loop must outlive its faces, as the border tests compare against it.
    if (loop == nullptr || loop == m_outerLoop)
        return;
    const auto it = m_faces.find(loop->id);
    if (it == m_faces.end() || it->second != loop)
        return;
    loop->GeomPtr = nullptr;
    m_faces.erase(it);
}

// ---------------------------------------------------------------- geometry

float felnHalfMesh::normalize(float v[3])
{
    // The squares are summed in double: a component of 1e30 squares to 1e60, which a float cannot
    // hold.
    const float length = static_cast<float>(
        std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] + static_cast<double>(v[2]) * v[2]));
    // A vector this short is left as it is, so a zero vector stays zero instead of turning into
    // NaN.
    if (length > kSmallestNormalFloatOfMesh)
    {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
    return length;
}

// Writes the unit normal of the triangle p[0], p[1], p[2] to out and returns the length the cross
// product had before scaling, which is twice the area. A right triangle with legs 3 and 4 returns
// 12.
float felnHalfMesh::computeCrossProduct(const float p[3][3], float out[3])
{
    const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
    return normalize(out);
}

double felnHalfMesh::computeArea(long a, long b, long c)
{
    const Point3D* pa = getVGeomPtr(a);
    const Point3D* pb = getVGeomPtr(b);
    const Point3D* pc = getVGeomPtr(c);
    // A missing vertex or position counts as no area, so callers get 0 rather than an error.
    if (pa == nullptr || pb == nullptr || pc == nullptr)
        return 0.0;
    const double u[3] = {double(pb->x) - pa->x, double(pb->y) - pa->y, double(pb->z) - pa->z};
    const double v[3] = {double(pc->x) - pa->x, double(pc->y) - pa->y, double(pc->z) - pa->z};
    const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

// Rates the shape of the triangle that h belongs to by its area against the sum of its squared
// sides; h must lie on a face.
bool felnHalfMesh::isDegenerate(HalfEdge* h)
{
    if (h == nullptr)
        return false;
    const Vertex* a = h->origin;
    const Vertex* b = h->next->origin;
    const Vertex* c = h->prev->origin;
    const double area = computeArea(a->id, b->id, c->id);
    const Point3D* pa = position(a);
    const Point3D* pb = position(b);
    const Point3D* pc = position(c);
    auto squared = [](const Point3D* p, const Point3D* q) {
        const double dx = double(p->x) - q->x, dy = double(p->y) - q->y, dz = double(p->z) - q->z;
        return dx * dx + dy * dy + dz * dz;
    };
    const double sides = squared(pa, pb) + squared(pb, pc) + squared(pc, pa);
    // The factor is 4 times the square root of 3, which gives 1 for an equilateral triangle. Right
    // triangles with legs 1 and 3 score 10.39 / 20 = 0.52 and pass; with legs 1 and 4 the score is
    // 13.86 / 34 = 0.41, which counts as degenerate.
    const double quality = 6.928203230275509 * std::fabs(area) / sides;
    return quality < 0.49;
}

// Judges a triangle by its angles, without needing it to be in the mesh, so a planned position can
// be tried out first.
bool felnHalfMesh::isDegenerate2(Point3D p1, Point3D p2, Point3D p3)
{
    const Point3D* corners[3] = {&p1, &p2, &p3};
    double smallest = 181.0;
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const Point3D* o = corners[i];
        const Point3D* q = corners[(i + 1) % 3];
        const Point3D* r = corners[(i + 2) % 3];
        double u[3] = {double(q->x) - o->x, double(q->y) - o->y, double(q->z) - o->z};
        double v[3] = {double(r->x) - o->x, double(r->y) - o->y, double(r->z) - o->z};
        const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A corner on top of another has no angle: the triangle is a sliver.
        if (!(lu > 0.0) || !(lv > 0.0))
            return true;
        // Rounding can push the cosine of a straight or zero angle just past
        // +-1, where acos gives NaN and the test would miss the sliver.
        const double cosine = std::clamp((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv), -1.0, 1.0);
        const double angle = std::acos(cosine) * 180.0 / 3.14159;
        smallest = std::min(smallest, angle);
        largest = std::max(largest, angle);
    }
    // The two limits catch different shapes. Legs of 1 and 4 give a smallest angle of about 14
    // degrees, while angles of 17, 17 and 146 pass the first test and fail the second.
    return smallest < 15.0 || largest > 145.0;
}

// Computes the normals of the visible faces and then, for their corners, the normalized sum of the
// face normals around each one. The faces must all be done first, because a vertex reads several
// of them. Vertices that touch no visible face keep their old normal. Corners must have a
// position.
void felnHalfMesh::computeNormals()
{
    std::vector<long> faces;
    getAllFaces(&faces);
    std::set<long> corners;
    std::vector<long> ids;
    for (long face : faces)
    {
        ids.clear();
        getFVertices(face, &ids);
        float p[3][3];
        for (int k = 0; k < 3; ++k)
        {
            const Point3D* q = position(findVertex(ids[k]));
            p[k][0] = q->x;
            p[k][1] = q->y;
            p[k][2] = q->z;
            corners.insert(ids[k]);
        }
        float n[3];
        computeCrossProduct(p, n);
        // A new point is taken on each call, so the pool grows by one point per visible face, and
        // pointers to earlier normals stay readable.
        Point3D* normal = m_pool->newPoint();
        normal->nx = n[0];
        normal->ny = n[1];
        normal->nz = n[2];
        setFGeomPtr(face, normal);
    }
    for (long id : corners)
    {
        Vertex* v = findVertex(id);
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (const HalfEdge* h : outgoingHalfEdges(v))
        {
            // The outer loop has no normal to give. Hidden faces that carry one still count.
            if (h->loop == nullptr || h->loop->type != Loop::FACE || h->loop->GeomPtr == nullptr)
                continue;
            const Point3D* n = static_cast<const Point3D*>(h->loop->GeomPtr);
            sum[0] += n->nx;
            sum[1] += n->ny;
            sum[2] += n->nz;
        }
        // Faces weigh the same whatever their area: normals (1, 0, 0) and (0, 1, 0) give about
        // (0.71, 0.71, 0).
        normalize(sum);
        Point3D* p = static_cast<Point3D*>(v->GeomPtr);
        p->nx = sum[0];
        p->ny = sum[1];
        p->nz = sum[2];
    }
}

// ---------------------------------------------------------------- collapse

bool felnHalfMesh::isOkCollapse(HalfEdge* e)
{
    if (e == nullptr)
        return false;
    HalfEdge* n = e->next;
    HalfEdge* p = e->prev;
    HalfEdge* t = e->twin;
    HalfEdge* tn = t->next;
    HalfEdge* tp = t->prev;
    const Vertex* u = e->origin;
    const Vertex* w = n->origin;
    const Vertex* a = p->origin;
    const Vertex* b = tp->origin;
    auto touchesBoundary = [this](const HalfEdge* x) {
        return x->loop == m_outerLoop || x->twin->loop == m_outerLoop;
    };

    // The half-edge n leaves w, so this refuses to remove a vertex of the border.
    if (isVertexBoundary(n))
        return false;
    if (e->loop == m_outerLoop && t->loop == m_outerLoop)
        return false;
    if (e->loop->type == Loop::FACE && t->loop->type == Loop::FACE &&
        ((touchesBoundary(n) && touchesBoundary(p)) || (touchesBoundary(tn) && touchesBoundary(tp))))
        return false;
    // With the same third corner on both sides, the two edges kept by the collapse would join the
    // same pair of vertices.
    if (a == b)
        return false;

    // Besides a and b, the two ends may share no neighbour. If vertex 5 were joined to both u and
    // w, the collapse would leave two separate edges between u and 5.
    std::set<const Vertex*> aroundU;
    for (const HalfEdge* h : outgoingHalfEdges(u))
        aroundU.insert(h->next->origin);
    for (const HalfEdge* h : outgoingHalfEdges(w))
    {
        const Vertex* neighbour = h->next->origin;
        if (neighbour != a && neighbour != b && aroundU.count(neighbour) != 0)
            return false;
    }
    return true;
}

// Merges w into u and closes the gap left by the two faces beside e. One vertex, three edges and
// two faces go, so vertices minus edges plus faces stays the same. Only a null or border edge is
// refused here; whether the surroundings allow the merge is for isOkCollapse to answer beforehand.
// The position of u does not change.
int felnHalfMesh::collapseEdge(HalfEdge* e, void (*)())
{
    if (e == nullptr || e->loop == m_outerLoop || e->twin->loop == m_outerLoop)
        return 1;
    HalfEdge* n = e->next;
    HalfEdge* p = e->prev;
    HalfEdge* t = e->twin;
    HalfEdge* tn = t->next;
    HalfEdge* tp = t->prev;
    Vertex* u = e->origin;
    Vertex* w = n->origin;
    Vertex* a = p->origin;
    Vertex* b = tp->origin;
    Loop* f1 = e->loop;
    Loop* f2 = t->loop;

    // This must come before the twins are changed, because the rotation about w follows them.
    for (HalfEdge* h : rotationFrom(n))
        h->origin = u;

    // Glue the outer sides of the two vanishing faces together: the edge from w to a joins the one
    // from u to a, and the edge from w to b joins the one from u to b.
    n->twin->twin = p->twin;
    p->twin->twin = n->twin;
    tn->twin->twin = tp->twin;
    tp->twin->twin = tn->twin;

    // Of each glued pair one edge record survives, p's on one side and tn's on the other. Its half
    // must be moved to a half-edge that stays, since it may point into a removed face.
    p->edge->half = p->twin;
    n->twin->edge = p->edge;
    tn->edge->half = tn->twin;
    tp->twin->edge = tn->edge;

    // These three vertices may have pointed at a half-edge of a removed face, so each is given one
    // that survives.
    u->half = p->twin;
    a->half = n->twin;
    b->half = tn->twin;

    removeLoop(f1);
    removeLoop(f2);
    removeEdge(e->edge);
    removeEdge(n->edge);
    removeEdge(tp->edge);
    removeVertex(w);
    return 0;
}

// ---------------------------------------------------------------- reports

void felnHalfMesh::printCycles(const HalfEdge* start) const
{
    // Prints the cycle along next and then along prev. In a sound triangle the second list is the
    // first one read backwards from the same start, such as 1 2 3 and 1 3 2. The step limit ends a
    // cycle that does not return to its start.
    std::cout << " prox:";
    const HalfEdge* h = start;
    std::size_t steps = 0;
    do
    {
        std::cout << ' ' << h->origin->id;
        h = h->next;
    } while (h != start && ++steps <= walkLimit());
    std::cout << " | ant:";
    h = start;
    steps = 0;
    do
    {
        std::cout << ' ' << h->origin->id;
        h = h->prev;
    } while (h != start && ++steps <= walkLimit());
    std::cout << std::endl;
}

void felnHalfMesh::checkPointersFace(long id)
{
    const auto it = m_faces.find(id);
    if (it == m_faces.end() || it->second->half == nullptr)
    {
        std::cout << "Face " << id << " sem semi-aresta" << std::endl;
        return;
    }
    std::cout << "Face " << id;
    printCycles(it->second->half);
}

void felnHalfMesh::checkPointersVertex(long id)
{
    const Vertex* v = findVertex(id);
    if (v == nullptr)
    {
        std::cout << "Vertice " << id << " inexistente" << std::endl;
        return;
    }
    std::cout << "Vertice " << id << " anel:";
    for (const HalfEdge* h : outgoingHalfEdges(v))
        std::cout << ' ' << h->twin->origin->id;
    std::cout << std::endl;
}

void felnHalfMesh::checkPointersEdge(long id)
{
    const auto it = m_edges.find(id);
    if (it == m_edges.end() || it->second->half == nullptr)
    {
        std::cout << "Aresta " << id << " inexistente" << std::endl;
        return;
    }
    const HalfEdge* h = it->second->half;
    std::cout << "Aresta " << id << ": " << h->origin->id << " - " << h->twin->origin->id << std::endl;
}

void felnHalfMesh::checkPointersLoopExternal()
{
    if (m_outerLoop->half == nullptr)
    {
        std::cout << "Borda externa vazia" << std::endl;
        return;
    }
    std::cout << "Borda externa";
    printCycles(m_outerLoop->half);
}

// Prints the whole mesh and checks it by counting in two ways. For each vertex it goes through all
// edges, so the cost grows with vertices times edges.
void felnHalfMesh::debug()
{
    std::vector<long> faces;
    getAllFaces(&faces);
    std::cout << "Faces:";
    for (long f : faces)
        std::cout << ' ' << f;
    std::cout << std::endl << "Numero de faces: " << faces.size() << std::endl;
    for (long f : faces)
        checkPointersFace(f);
    for (const auto& entry : m_vertices)
        checkPointersVertex(entry.first);
    checkPointersLoopExternal();
    for (const auto& entry : m_edges)
        checkPointersEdge(entry.first);
    for (const auto& [id, v] : m_vertices)
    {
        std::size_t byFaces = 0;
        const std::vector<HalfEdge*> ring = outgoingHalfEdges(v);
        // In a single triangle each corner has two half-edges leaving it, one on the face and one
        // on the outer loop, so this counts 1 while the ring holds 2.
        for (const HalfEdge* h : ring)
            if (h->loop != m_outerLoop)
                ++byFaces;
        std::size_t byHalfEdges = 0;
        for (const auto& edge : m_edges)
        {
            const HalfEdge* h = edge.second->half;
            if (h->origin == v)
                ++byHalfEdges;
            if (h->twin->origin == v)
                ++byHalfEdges;
        }
        std::cout << "Valencia " << id << ": faces " << byFaces << ", semi-arestas " << byHalfEdges << std::endl;
        // The ring comes from following links and the other count from the edge map. They differ
        // when some half-edges cannot be reached by rotation, as with a loose edge.
        if (ring.size() != byHalfEdges)
            std::cout << "Diferenca no vertice " << id << std::endl;
    }
    for (long f : faces)
    {
        std::cout << "Vizinhas de " << f << ":";
        const HalfEdge* start = m_faces[f]->half;
        const HalfEdge* h = start;
        std::size_t steps = 0;
        do
        {
            // On a border edge the number printed is the id of the outer loop.
            std::cout << ' ' << h->twin->loop->id;
            h = h->next;
        } while (h != start && ++steps <= walkLimit());
        std::cout << std::endl;
    }
}
