#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRPainting.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <map>
#include <utility>

namespace crpainting
{
namespace
{
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

constexpr float SMALLEST_NORMAL = 1.1754944e-38f;

Point3D* geometryOf(const Vertex* v)
{
    return v != nullptr ? static_cast<Point3D*>(v->GeomPtr) : nullptr;
}

glm::vec3 positionOf(const Vertex* v)
{
    const Point3D* p = geometryOf(v);
    return p != nullptr ? glm::vec3(p->x, p->y, p->z) : glm::vec3(0.0f);
}

void place(Vertex* v, const glm::vec3& position)
{
    if (Point3D* p = geometryOf(v))
    {
        p->x = position.x;
        p->y = position.y;
        p->z = position.z;
    }
}

/// A bound on walks along a mesh, so that damaged links cannot loop for ever.
std::size_t walkBound(const felnHalfMesh& mesh)
{
    return 4 * static_cast<std::size_t>(mesh.getNumberOfEdges()) + 16;
}

bool isFaceIn(const Loop* loop, const std::set<long>& set)
{
    return loop != nullptr && loop->type == Loop::FACE && set.count(loop->id) != 0;
}

/// The face inside a border half-edge.
const Loop* insideOf(const HalfEdge* e)
{
    return e != nullptr && e->twin != nullptr ? e->twin->loop : nullptr;
}

glm::vec3 cross3D(const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 c = glm::cross(a, b);
    const float length = glm::length(c);
    return length > SMALLEST_NORMAL ? c / length : c;
}

/// Deferred next / prev / twin assignments, applied together.
class Links
{
public:
    void next(HalfEdge* h, HalfEdge* value) { m_List.emplace_back(&h->next, value); }
    void prev(HalfEdge* h, HalfEdge* value) { m_List.emplace_back(&h->prev, value); }
    void twin(HalfEdge* h, HalfEdge* value) { m_List.emplace_back(&h->twin, value); }
    void apply()
    {
        for (const auto& [field, value] : m_List)
            *field = value;
        m_List.clear();
    }

private:
    std::vector<std::pair<HalfEdge**, HalfEdge*>> m_List;
};

/// Whether following next from h comes back to it.
bool isOnCycle(HalfEdge* h, std::size_t bound)
{
    HalfEdge* g = h;
    for (std::size_t steps = 0; g != nullptr && steps < bound; ++steps)
    {
        g = g->next;
        if (g == h)
            return true;
    }
    return false;
}

int countChain(HalfEdge* first, HalfEdge* last, std::size_t bound)
{
    int count = 0;
    for (HalfEdge* h = first; h != nullptr && static_cast<std::size_t>(count) < bound; h = h->next)
    {
        ++count;
        if (h == last)
            break;
    }
    return count;
}
} // namespace

glm::vec4 centredSquare(int width, int height)
{
    if (width < height)
        return glm::vec4(0.0f, static_cast<float>((height - width) / 2), static_cast<float>(width),
                         static_cast<float>(width));
    return glm::vec4(static_cast<float>((width - height) / 2), 0.0f, static_cast<float>(height),
                     static_cast<float>(height));
}

// ------------------------------------------------------------------ overlap

bool isVisible(const Point3D* geometry, const ZipView& view)
{
    if (geometry == nullptr)
        return false;
    const glm::mat3 normalMatrix = glm::mat3(glm::transpose(glm::inverse(view.modelView)));
    glm::vec3 n = normalMatrix * glm::vec3(geometry->nx, geometry->ny, geometry->nz);
    n /= glm::length(n);
    // A zero normal gives NaN, which counts as visible.
    return !(glm::dot(n, view.viewDirection) >= 0.0f);
}

glm::vec3 glProject(const glm::vec3& point, const glm::mat4& mvp, const glm::vec4& viewport)
{
    const glm::vec4 c = mvp * glm::vec4(point, 1.0f);
    return glm::vec3(viewport.x + viewport.z * (c.x + 1.0f) / 2.0f, viewport.y + viewport.w * (c.y + 1.0f) / 2.0f,
                     (c.z + 1.0f) / 2.0f);
}

bool isEdgeOverOverlappedFaces(const Point3D* p, const Point3D* q, const DepthMap& depth, const ZipView& view)
{
    if (p == nullptr || q == nullptr)
        return false;
    const long W = view.width;
    const long size = W * view.height;
    if (static_cast<long>(depth.size()) < size)
        return false;
    const glm::mat4 mvp = view.mvp();
    const glm::vec3 a(p->x, p->y, p->z);
    const glm::vec3 d = glm::vec3(q->x, q->y, q->z) - a;
    double t = 0.0;
    for (int sample = 0; sample < 10; ++sample, t += 0.1)
    {
        const glm::vec3 w = glProject(a + static_cast<float>(t) * d, mvp, view.viewport);
        for (int i = static_cast<int>(w.x - 1.0f); static_cast<float>(i) <= w.x + 1.0f; ++i)
            for (int j = static_cast<int>(w.y - 1.0f); static_cast<float>(j) <= w.y + 1.0f; ++j)
            {
                const long k = static_cast<long>(j) * W + i;
                if (k >= 0 && k < size && depth[static_cast<std::size_t>(k)] < 1.0f &&
                    std::fabs(w.z - depth[static_cast<std::size_t>(k)]) < 0.01f)
                    return true;
            }
    }
    return false;
}

void findOverlappedFaces(felnHalfMesh& mesh, const DepthMap& depth, const ZipView& view, std::set<long>& overlapped)
{
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    std::vector<long> corners;
    for (long face : faces)
    {
        const auto it = mesh.faceMap().find(face);
        if (it == mesh.faceMap().end() || !isVisible(static_cast<const Point3D*>(it->second->GeomPtr), view))
            continue;
        corners.clear();
        mesh.getFVertices(face, &corners);
        if (corners.size() < 3)
            continue;
        const Point3D* c[3];
        for (int k = 0; k < 3; ++k)
        {
            const auto v = mesh.vertexMap().find(corners[static_cast<std::size_t>(k)]);
            c[k] = v != mesh.vertexMap().end() ? geometryOf(v->second) : nullptr;
        }
        if (isEdgeOverOverlappedFaces(c[0], c[1], depth, view) || isEdgeOverOverlappedFaces(c[1], c[2], depth, view) ||
            isEdgeOverOverlappedFaces(c[2], c[0], depth, view))
            overlapped.insert(face);
    }
}

int transition_vertices(felnHalfMesh& mesh, const std::set<long>& overlapped, const ZipView& view, HalfEdge*& start,
                        HalfEdge*& end)
{
    start = end = nullptr;
    int count = 0;
    HalfEdge* first = mesh.getBoundary();
    if (first == nullptr)
        return 0;
    const std::size_t bound = walkBound(mesh);
    HalfEdge* e = first;
    std::size_t steps = 0;
    do
    {
        if (isVisible(geometryOf(e->origin), view) && isFaceIn(insideOf(e), overlapped))
        {
            if (!isFaceIn(insideOf(e->prev), overlapped))
            {
                start = e->prev;
                ++count;
            }
            else if (!isFaceIn(insideOf(e->next), overlapped))
            {
                end = e->next;
                ++count;
            }
        }
        e = e->next;
    } while (e != nullptr && e != first && ++steps < bound);
    return count;
}

int removeOverlappedFaces(felnHalfMesh& mesh, HalfEdge* a, HalfEdge* b, const std::set<long>& overlapped)
{
    if (a == nullptr || b == nullptr || a->next == nullptr)
        return 2;
    Loop* outer = mesh.getOuterLoop();
    // Half-edges that leave the mesh with the cut faces; they are simply
    // no longer linked from it.
    std::vector<HalfEdge*> discarded;
    std::set<long> edges;
    std::set<long> kept;  // vertices on the border of the cut
    std::vector<Loop*> faces;
    for (long id : overlapped)
    {
        const auto it = mesh.faceMap().find(id);
        if (it == mesh.faceMap().end() || it->second->type != Loop::FACE || it->second->half == nullptr)
            continue;
        faces.push_back(it->second);
        HalfEdge* h = it->second->half;
        for (int k = 0; k < 3; ++k, h = h->next)
        {
            const Loop* across = h->twin->loop;
            if (isFaceIn(across, overlapped))
            {
                discarded.push_back(h);
                edges.insert(h->edge->id);
            }
            else if (across == outer)
            {
                discarded.push_back(h);
                discarded.push_back(h->twin);
                edges.insert(h->edge->id);
            }
            else
            {
                kept.insert(h->origin->id);
            }
        }
    }
    kept.insert(a->next->origin->id);
    kept.insert(b->origin->id);

    // The border of the cut, from where the run begins to where it ends.
    std::vector<HalfEdge*> border;
    const std::size_t bound = walkBound(mesh);
    bool lost = false;
    HalfEdge* cur = a->next;
    for (std::size_t steps = 0; cur->origin != b->origin; ++steps)
    {
        if (steps > bound)
        {
            lost = true;
            break;
        }
        HalfEdge* found = nullptr;
        HalfEdge* h = cur;
        std::size_t turn = 0;
        do
        {
            // A half-edge of a cut face whose twin lies in a kept face.
            const Loop* across = h->twin->loop;
            if (isFaceIn(h->loop, overlapped) && across != nullptr && across->type == Loop::FACE &&
                !isFaceIn(across, overlapped))
            {
                found = h;
                break;
            }
            h = h->twin->next;
        } while (h != nullptr && h != cur && ++turn < bound);
        if (found != nullptr)
        {
            border.push_back(found);
            found->origin->half = found;
            cur = found->twin;
        }
        else
        {
            cur = cur->twin;
        }
    }
    b->origin->half = b;

    long total = static_cast<long>(kept.count(a->next->origin->id) + kept.count(b->origin->id));
    for (std::size_t i = 1; i < border.size(); ++i)
        total += static_cast<long>(kept.count(border[i]->origin->id));
    if (lost || border.empty() || total != static_cast<long>(kept.size()))
    {
        std::cout << "Inconsistencia!" << std::endl
                  << "number vertices:" << total << std::endl
                  << " vNotRemove:" << kept.size() << std::endl;
        return 2;
    }

    std::set<long> removedVertices;
    std::vector<long> corners;
    for (const Loop* face : faces)
    {
        corners.clear();
        mesh.getFVertices(face->id, &corners);
        for (long v : corners)
            if (kept.count(v) == 0)
                removedVertices.insert(v);
    }

    a->next = border.front();
    border.front()->prev = a;
    for (std::size_t i = 1; i < border.size(); ++i)
    {
        border[i - 1]->next = border[i];
        border[i]->prev = border[i - 1];
    }
    border.back()->next = b;
    b->prev = border.back();
    for (HalfEdge* h : border)
        h->loop = outer;
    mesh.setOuterLoop(a);

    for (Loop* face : faces)
        mesh.removeLoop(face);
    for (long id : removedVertices)
    {
        const auto it = mesh.vertexMap().find(id);
        if (it != mesh.vertexMap().end())
            mesh.removeVertex(it->second);
    }
    for (long id : edges)
    {
        const auto it = mesh.edgeMap().find(id);
        if (it != mesh.edgeMap().end())
            mesh.removeEdge(it->second);
    }
    return 0;
}

// ---------------------------------------------------------------- distances

float distanceVertice2Vertice(felnHalfMesh& mesh, long a, long b)
{
    const auto va = mesh.vertexMap().find(a);
    const auto vb = mesh.vertexMap().find(b);
    const Point3D* pa = va != mesh.vertexMap().end() ? geometryOf(va->second) : nullptr;
    const Point3D* pb = vb != mesh.vertexMap().end() ? geometryOf(vb->second) : nullptr;
    if (pa == nullptr || pb == nullptr)
    {
        std::cout << "distanceVertice2Vertice pv: getGeomPtr" << std::endl;
        return -1.0f;
    }
    return glm::distance(glm::vec3(pa->x, pa->y, pa->z), glm::vec3(pb->x, pb->y, pb->z));
}

float distanceVertice2Vertice(felnHalfMesh& mesh, const HalfEdge* h, const HalfEdge* g)
{
    return distanceVertice2Vertice(mesh, h->origin->id, g->origin->id);
}

float computeDistanceTolerance(felnHalfMesh& mesh)
{
    float longest = 0.0f;
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    std::vector<long> c;
    for (long face : faces)
    {
        c.clear();
        mesh.getFVertices(face, &c);
        if (c.size() < 3)
            continue;
        longest = std::max({longest, distanceVertice2Vertice(mesh, c[0], c[1]), distanceVertice2Vertice(mesh, c[1], c[2]),
                            distanceVertice2Vertice(mesh, c[2], c[0])});
    }
    return longest;
}

float distanceEdge2Vertice(felnHalfMesh&, const HalfEdge* x, const HalfEdge* h)
{
    const glm::vec3 p = positionOf(x->origin);
    const glm::vec3 s0 = positionOf(h->prev->origin);
    const glm::vec3 s1 = positionOf(h->origin);
    const glm::vec3 d = s1 - s0;
    const float squared = glm::dot(d, d);
    // A segment of zero length is its one point.
    const float t = squared > 0.0f ? std::clamp(glm::dot(d, p - s0) / squared, 0.0f, 1.0f) : 0.0f;
    return glm::distance(p, s0 + t * d);
}

HalfEdge* minDistanceEdge2Vertice(felnHalfMesh& mesh, const HalfEdge* x, HalfEdge* start, HalfEdge* end, float limit)
{
    if (x == nullptr || start == nullptr || end == nullptr || start->origin->id == end->origin->id)
        return nullptr;
    const long stop = end->origin->id;
    const std::size_t bound = walkBound(mesh);
    HalfEdge* nearest = nullptr;
    float smallest = FLT_MAX;
    std::size_t steps = 0;
    for (HalfEdge* cur = start; cur != nullptr && cur->origin->id != stop && steps < bound; cur = cur->prev, ++steps)
    {
        const float d = distanceEdge2Vertice(mesh, x, cur);
        if (d < smallest && d < limit)
        {
            smallest = d;
            nearest = cur;
        }
    }
    return nearest;
}

// ------------------------------------------------------------------ merging

glm::vec4 findPlane(felnHalfMesh&, const HalfEdge* h, const ZipView& view)
{
    const glm::mat3 m(view.modelView);
    glm::vec3 d = glm::transpose(m) * view.viewDirection;
    if (glm::length(d) > 1e-5f)
        d /= glm::length(d);
    const glm::vec3 origin = positionOf(h->origin);
    glm::vec3 g = positionOf(h->next->origin) - origin;
    if (glm::length(g) > 1e-5f)
        g /= glm::length(g);
    const glm::vec3 n = cross3D(d, g);
    return glm::vec4(n, -glm::dot(n, origin));
}

bool checkIntersection(const glm::vec4& plane, const glm::vec3& p, const glm::vec3& q)
{
    const glm::vec3 n(plane);
    const bool belowP = glm::dot(n, p) + plane.w < 1e-7f;
    const bool belowQ = glm::dot(n, q) + plane.w < 1e-7f;
    return belowP != belowQ;
}

namespace
{
int crossings(const glm::vec4& plane, const Vertex* a, const Vertex* b)
{
    return checkIntersection(plane, positionOf(a), positionOf(b)) ? 1 : 0;
}
} // namespace

int positionV(felnHalfMesh& mesh, const HalfEdge* x, const HalfEdge* y, const ZipView& view)
{
    Vertex* y1 = y->next->origin;
    Vertex* y0 = y->origin;
    const glm::vec3 saved1 = positionOf(y1);
    place(y1, positionOf(x->origin));
    const glm::vec4 px = findPlane(mesh, x, view);
    const glm::vec4 pp = findPlane(mesh, x->prev, view);
    int count = crossings(px, y0, y1) + crossings(px, y1, y->next->next->origin);
    count += crossings(pp, y0, y1) + crossings(pp, y1, y->next->next->origin);
    const glm::vec3 saved0 = positionOf(y0);
    place(y0, positionOf(x->next->origin));
    const glm::vec4 pn = findPlane(mesh, x->next, view);
    count += crossings(px, y0, y1) + crossings(px, y0, y->prev->origin);
    count += crossings(pn, y0, y1) + crossings(pn, y0, y->prev->origin);
    place(y0, saved0);
    place(y1, saved1);
    return count;
}

void updateOriginHalfEdge(felnHalfMesh& mesh, HalfEdge* h, HalfEdge* target)
{
    Vertex* old = h->origin;
    Vertex* fused = target->origin;
    if (old == fused)
        return;
    const std::size_t bound = walkBound(mesh);
    HalfEdge* g = h;
    std::size_t steps = 0;
    do
    {
        g->origin = fused;
        g = g->twin->next;
    } while (g != nullptr && g != h && ++steps < bound);
    mesh.removeVertex(old);
}

void mergeEdge(felnHalfMesh& mesh, HalfEdge* b, HalfEdge* c, std::vector<HalfEdge*>& holes, int& split)
{
    updateOriginHalfEdge(mesh, c->next, b);
    updateOriginHalfEdge(mesh, c, b->next);
    Vertex* a0 = b->origin;
    Vertex* a1 = b->next->origin;

    // All of next, prev and twin as they were before the merge.
    HalfEdge* bPrev = b->prev;
    HalfEdge* bNext = b->next;
    HalfEdge* cPrev = c->prev;
    HalfEdge* cNext = c->next;
    Links links;
    auto removeEdgeOf = [&](HalfEdge* h) {
        const auto it = mesh.edgeMap().find(h->edge->id);
        if (it != mesh.edgeMap().end() && it->second == h->edge)
            mesh.removeEdge(h->edge);
    };
    // Two border half-edges joining the same two vertices become one interior edge.
    auto joinEdges = [&](HalfEdge* keep, HalfEdge* drop) {
        links.twin(keep->twin, drop->twin);
        links.twin(drop->twin, keep->twin);
        keep->edge->half = keep->twin;
        removeEdgeOf(drop);
        drop->twin->edge = keep->edge;
    };

    bool mergedA0 = false;
    if (bPrev == cNext->next && bPrev != c && bPrev != b)
    {
        mergedA0 = true;
        joinEdges(bPrev, cNext);
        bPrev->origin->half = bPrev->twin->next;
        a0->half = bPrev->twin;
    }
    else
    {
        links.next(bPrev, cNext);
        links.prev(cNext, bPrev);
        a0->half = bPrev->twin;
    }

    bool mergedA1 = false;
    if (bNext == cPrev->prev && bNext != c && bNext != b)
    {
        mergedA1 = true;
        joinEdges(bNext, cPrev);
        cPrev->origin->half = bNext->twin;
        a1->half = b->twin;
    }
    else
    {
        links.next(cPrev, bNext);
        links.prev(bNext, cPrev);
    }

    joinEdges(b, c);
    links.apply();
    // b and c (and merged end pairs) keep their stale links: pairs listed
    // after them may still name them.

    if (!mergedA0 && !mergedA1)
    {
        if (split != 0)
            holes.push_back(cNext);
        else
            split = 1;
    }
}

namespace
{
/// Whether an edge joins the two (distinct) vertices.
bool areJoined(const Vertex* u, const Vertex* v, std::size_t bound)
{
    if (u == nullptr || v == nullptr || u == v || u->half == nullptr)
        return false;
    const HalfEdge* h = u->half;
    std::size_t steps = 0;
    do
    {
        if (h->twin == nullptr)
            return false;
        if (h->twin->origin == v)
            return true;
        h = h->twin->next;
    } while (h != nullptr && h != u->half && ++steps < bound);
    return false;
}
} // namespace

void matchEdge(felnHalfMesh& mesh, HalfEdge* A, HalfEdge* V, HalfEdge* C, HalfEdge* B, std::vector<HalfEdge*>& holes,
               const ZipView& view, KeptSide kept)
{
    if (A == nullptr || V == nullptr || C == nullptr || B == nullptr)
        return;
    const float tolerance = 0.25f * computeDistanceTolerance(mesh);
    std::vector<std::pair<HalfEdge*, HalfEdge*>> pairs;
    const std::size_t bound = walkBound(mesh);
    HalfEdge* e = A;
    std::size_t steps = 0;
    do
    {
        HalfEdge* d = minDistanceEdge2Vertice(mesh, e, B, C, tolerance);
        HalfEdge* h = minDistanceEdge2Vertice(mesh, e->next, B, C, tolerance);
        if (d != nullptr && h != nullptr)
        {
            HalfEdge* facing = distanceVertice2Vertice(mesh, e, d->prev) > distanceVertice2Vertice(mesh, e, d) ? d : d->prev;
            const Vertex* v = distanceVertice2Vertice(mesh, e->next, h->prev) > distanceVertice2Vertice(mesh, e->next, h)
                                  ? h->origin
                                  : h->prev->origin;
            if (v->id == facing->prev->origin->id)
            {
                pairs.emplace_back(e, facing->prev);
                B = facing->prev;
            }
        }
        e = e->next;
    } while (e != nullptr && e->origin->id != V->origin->id && ++steps < bound);

    std::set<long> used;
    int split = 0;
    for (const auto& [b, c] : pairs)
    {
        // The fused vertices take the kept side's positions, when that folds nothing.
        const bool keepBase = kept == KeptSide::BASE;
        if ((keepBase ? positionV(mesh, b, c, view) : positionV(mesh, c, b, view)) != 0)
            continue;
        const long ids[4] = {b->origin->id, b->next->origin->id, c->origin->id, c->next->origin->id};
        if (std::any_of(std::begin(ids), std::end(ids), [&](long id) { return used.count(id) != 0; }))
            continue;
        // Two vertices to be fused that an edge joins already would fold
        // that edge's faces flat (a triangle repeating a corner).
        if (areJoined(b->origin, c->next->origin, bound) || areJoined(b->next->origin, c->origin, bound))
            continue;
        used.insert(std::begin(ids), std::end(ids));
        if (!keepBase)
        {
            place(b->origin, positionOf(c->next->origin));
            place(b->next->origin, positionOf(c->origin));
        }
        mergeEdge(mesh, b, c, holes, split);
    }
}

// ------------------------------------------------------------------ zipping

HalfEdge* addEdge(felnHalfMesh& mesh, HalfEdge* x, HalfEdge* y)
{
    HalfEdge* h = mesh.addHalfEdge(x->origin->id, y->origin->id);
    if (h == nullptr || h->next != h->twin)
        return nullptr;  // the two vertices are joined already
    HalfEdge* t = h->twin;
    HalfEdge* xPrev = x->prev;
    HalfEdge* yPrev = y->prev;
    Links links;
    links.prev(h, xPrev);
    links.next(xPrev, h);
    links.next(h, y);
    links.prev(y, h);
    links.next(t, x);
    links.prev(x, t);
    links.prev(t, yPrev);
    links.next(yPrev, t);
    links.apply();
    h->loop = t->loop = mesh.getOuterLoop();
    return h;
}

void copyVerticesFacesEdges(felnHalfMesh& base, felnHalfMesh& other)
{
    base.shareStorage(other);
    Loop* otherOuter = other.getOuterLoop();
    for (const auto& [id, vertex] : other.vertexMap())
        base.setHashVertices(id, vertex);
    for (const auto& [id, face] : other.faceMap())
        if (face != otherOuter)
            base.setHashFaces(id, face);
    for (const auto& [id, edge] : other.edgeMap())
    {
        base.setHashEdges(id, edge);
        // One outer loop per mesh: other's border now belongs to base's.
        for (HalfEdge* h : {edge->half, edge->half != nullptr ? edge->half->twin : nullptr})
            if (h != nullptr && h->loop == otherOuter)
                h->loop = base.getOuterLoop();
    }
}

namespace
{
void closestPair(felnHalfMesh& mesh, HalfEdge* x, HalfEdge* shortFirst, HalfEdge* shortLast, float tolerance,
                 HalfEdge*& longSide, HalfEdge*& shortSide)
{
    HalfEdge* a = minDistanceEdge2Vertice(mesh, x, shortLast, shortFirst, tolerance);
    if (a == nullptr)
        return;
    longSide = x;
    shortSide = distanceVertice2Vertice(mesh, x, a) > distanceVertice2Vertice(mesh, x, a->prev) ? a->prev : a;
}
} // namespace

namespace
{
/// From `from` along next (forwards) or prev, up to `to`: the first x with
/// a close pair.
void scanForClosestPair(felnHalfMesh& mesh, HalfEdge* from, HalfEdge* to, bool forwards, HalfEdge* shortFirst,
                        HalfEdge* shortLast, float tolerance, HalfEdge*& longSide, HalfEdge*& shortSide)
{
    longSide = shortSide = nullptr;
    const std::size_t bound = walkBound(mesh);
    std::size_t steps = 0;
    for (HalfEdge* x = from; x != nullptr && steps < bound; x = forwards ? x->next : x->prev, ++steps)
    {
        closestPair(mesh, x, shortFirst, shortLast, tolerance, longSide, shortSide);
        if (longSide != nullptr || x == to)
            return;
    }
}
} // namespace

void findClosestVertexLeftToRight(felnHalfMesh& mesh, HalfEdge* longFirst, HalfEdge* longLast, HalfEdge* shortFirst,
                                  HalfEdge* shortLast, float tolerance, HalfEdge*& longSide, HalfEdge*& shortSide)
{
    scanForClosestPair(mesh, longFirst, longLast, true, shortFirst, shortLast, tolerance, longSide, shortSide);
}

void findClosestVertexRightToLeft(felnHalfMesh& mesh, HalfEdge* longFirst, HalfEdge* longLast, HalfEdge* shortFirst,
                                  HalfEdge* shortLast, float tolerance, HalfEdge*& longSide, HalfEdge*& shortSide)
{
    scanForClosestPair(mesh, longLast, longFirst, false, shortFirst, shortLast, tolerance, longSide, shortSide);
}

namespace
{
/// The cycle of half-edges through `start` (following next), empty when it
/// does not close within the bound or has fewer than three corners.
std::vector<HalfEdge*> gapCycle(felnHalfMesh& mesh, HalfEdge* start)
{
    std::vector<HalfEdge*> cycle;
    if (start == nullptr || (start->loop != nullptr && start->loop->type == Loop::FACE))
        return cycle;
    const std::size_t bound = walkBound(mesh);
    for (HalfEdge* g = start; g != nullptr && cycle.size() < bound; g = g->next)
    {
        cycle.push_back(g);
        if (g->next == start)
            break;
    }
    if (cycle.size() < 3 || cycle.back()->next != start)
        cycle.clear();
    return cycle;
}

/// Distance of p from the line through a and b (from a when they coincide).
float offLine(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 axis = b - a;
    const float length = glm::length(axis);
    return length > 0.0f ? glm::length(glm::cross(p - a, axis)) / length : glm::length(p - a);
}

/// A hundred-thousandth of a view unit: corners this close to a line stand on it.
constexpr float FLAT = 1e-5f;

/// Whether every corner of the cycle stands on the line through its first
/// corner and the corner farthest from it.
bool isFlat(const std::vector<HalfEdge*>& cycle)
{
    const glm::vec3 first = positionOf(cycle.front()->origin);
    glm::vec3 farthest = first;
    for (HalfEdge* h : cycle)
        if (glm::distance(positionOf(h->origin), first) > glm::distance(farthest, first))
            farthest = positionOf(h->origin);
    for (HalfEdge* h : cycle)
        if (offLine(positionOf(h->origin), first, farthest) > FLAT)
            return false;
    return true;
}

/// A flat gap whose other corners all stand inside its longest edge L, apart
/// from each other (one border edge of a mesh facing several of the other's:
/// the two strokes sampled the same grid points except one in between) is
/// opened into the face across L: the face and L go, and the gap becomes the
/// face's other two edges and the chain of short edges, a gap with area.
/// Returns a half-edge of the opened gap, or null (nothing changed) when the
/// gap is not of that kind or the face is not an inner triangle.
HalfEdge* openAcrossLongestEdge(felnHalfMesh& mesh, const std::vector<HalfEdge*>& cycle)
{
    HalfEdge* L = cycle.front();
    for (HalfEdge* h : cycle)
        if (glm::distance(positionOf(h->origin), positionOf(h->next->origin)) >
            glm::distance(positionOf(L->origin), positionOf(L->next->origin)))
            L = h;
    const glm::vec3 u = positionOf(L->origin), v = positionOf(L->next->origin);
    const float length = glm::distance(u, v);
    if (!(length > FLAT))
        return nullptr;
    std::vector<float> along;
    for (HalfEdge* h : cycle)
    {
        if (h == L || h->origin == L->next->origin)
            continue;
        const glm::vec3 p = positionOf(h->origin);
        const float t = glm::dot(p - u, v - u) / (length * length);
        if (offLine(p, u, v) > FLAT || !(t * length > FLAT) || !((1.0f - t) * length > FLAT))
            return nullptr;
        along.push_back(t * length);
    }
    std::sort(along.begin(), along.end());
    for (std::size_t k = 1; k < along.size(); ++k)
        if (!(along[k] - along[k - 1] > FLAT))
            return nullptr;
    // The face across L: v -> u -> w, its other two edges inner edges.
    HalfEdge* back = L->twin;
    Loop* face = back != nullptr ? back->loop : nullptr;
    if (face == nullptr || face->type != Loop::FACE || back->next == nullptr || back->next->next == nullptr ||
        back->next->next->next != back)
        return nullptr;
    HalfEdge* toW = back->next;   // u -> w
    HalfEdge* fromW = toW->next;  // w -> v
    for (HalfEdge* h : {toW, fromW})
        if (h->twin == nullptr || h->twin->loop == nullptr || h->twin->loop->type != Loop::FACE)
            return nullptr;
    if (offLine(positionOf(fromW->origin), u, v) <= FLAT)
        return nullptr;
    for (HalfEdge* h : cycle)
        if (h->origin == fromW->origin)
            return nullptr;
    // ... chainLast -> L -> chainFirst ... becomes chainLast -> toW -> fromW -> chainFirst.
    HalfEdge* chainFirst = L->next;
    HalfEdge* chainLast = L->prev;
    Loop* gap = L->loop;
    chainLast->next = toW;
    toW->prev = chainLast;
    fromW->next = chainFirst;
    chainFirst->prev = fromW;
    toW->loop = fromW->loop = gap;
    if (L->origin->half == L)
        L->origin->half = toW;
    if (back->origin->half == back)
        back->origin->half = chainFirst;
    if (gap != nullptr && (gap->half == L || gap->half == back))
        gap->half = toW;
    if (face->half == back || face->half == toW || face->half == fromW)
        face->half = nullptr;
    mesh.removeLoop(face);
    mesh.removeEdge(L->edge);
    return toW;
}
} // namespace

int closeFlatHole(felnHalfMesh& mesh, HalfEdge* start)
{
    const std::vector<HalfEdge*> cycle = gapCycle(mesh, start);
    if (cycle.empty() || !isFlat(cycle))
        return 1;
    // Opened into the face across its longest edge, the gap has area and is
    // closed by ear clipping with faces of area.
    if (HalfEdge* opened = openAcrossLongestEdge(mesh, cycle))
        return fillHoles(mesh, opened);
    // Otherwise corners taken one by one, each as a triangle of no area.
    HalfEdge* e = start;
    for (std::size_t left = cycle.size(); left > 3; --left)
    {
        HalfEdge* keep = e->next->next; // stays on the gap's border
        if (mesh.addTriangle(-1, e->origin->id, e->prev->origin->id, e->next->origin->id, nullptr) == -1)
            return 1;
        e = keep;
    }
    return mesh.addTriangle(-1, e->origin->id, e->prev->origin->id, e->next->origin->id, nullptr) == -1 ? 1 : 0;
}

namespace
{
/// Closes a gap: one without area as closeFlatHole does, one with area by ear
/// clipping (whose first ear only a gap without area lacks). 0 when closed.
int closeGap(felnHalfMesh& mesh, HalfEdge* start)
{
    const std::vector<HalfEdge*> cycle = gapCycle(mesh, start);
    if (!cycle.empty() && isFlat(cycle))
        return closeFlatHole(mesh, start);
    return fillHoles(mesh, start);
}
} // namespace

int linkMeshes(felnHalfMesh& base, felnHalfMesh& other, HalfEdge* s1, HalfEdge* e1, HalfEdge* s2, HalfEdge* e2,
               const ZipView& view, KeptSide kept)
{
    // The bridges reach one face edge: the new mesh's cut border lies up to a
    // face's width from the border of the mesh painted before, which is not cut.
    const float tolerance = std::max(computeDistanceTolerance(base), computeDistanceTolerance(other));
    copyVerticesFacesEdges(base, other);
    const std::size_t bound = walkBound(base);
    const int baseCount = countChain(s1, e1, bound);
    const int otherCount = countChain(s2, e2, bound);
    const bool baseIsLong = baseCount > otherCount;
    HalfEdge* longFirst = baseIsLong ? s1 : s2;
    HalfEdge* longLast = baseIsLong ? e1 : e2;
    HalfEdge* shortFirst = baseIsLong ? s2 : s1;
    HalfEdge* shortLast = baseIsLong ? e2 : e1;
    base.setBoundary(longFirst->prev);

    HalfEdge *x = nullptr, *y = nullptr, *x2 = nullptr, *y2 = nullptr;
    findClosestVertexLeftToRight(base, longFirst, longLast, shortFirst, shortLast, tolerance, x, y);
    findClosestVertexRightToLeft(base, longFirst, longLast, shortFirst, shortLast, tolerance, x2, y2);
    if (x == x2 || x == nullptr || x2 == nullptr)
    {
        std::cout << "Same vertex!!!" << std::endl;
        return 1;
    }
    HalfEdge* E = addEdge(base, y, x);
    HalfEdge* I = E != nullptr ? addEdge(base, y2, x2) : nullptr;
    if (E == nullptr || I == nullptr)
        return 1;
    std::vector<HalfEdge*> holes = {E, I->twin};
    if (baseIsLong)
        matchEdge(base, E->next->next, I->twin->prev, I->twin->next->next, E->prev, holes, view, kept);
    else
        matchEdge(base, I->twin->next->next, E->prev, E->next->next, I->twin->prev, holes, view, kept);
    for (HalfEdge* h : holes)
    {
        // A listed half-edge that a merge took out of the gap is no longer a hole.
        if (!isOnCycle(h, bound))
            continue;
        if (closeGap(base, h) != 0)
            return 1;
    }
    // A gap the merges cut off without listing it is closed too, so that the
    // joined mesh keeps one border: every cycle no face owns but the longest.
    // A gap without area (where both strokes sampled the same grid points,
    // its corners on one line) is opened into the face across it first.
    auto gaps = [&]() {
        std::vector<std::vector<HalfEdge*>> cycles;
        std::set<const HalfEdge*> seen;
        for (const auto& [id, edge] : base.edgeMap())
            for (HalfEdge* h : {edge->half, edge->half != nullptr ? edge->half->twin : nullptr})
            {
                if (h == nullptr || seen.count(h) != 0 || (h->loop != nullptr && h->loop->type == Loop::FACE))
                    continue;
                std::vector<HalfEdge*> cycle;
                HalfEdge* g = h;
                do
                {
                    cycle.push_back(g);
                    seen.insert(g);
                    g = g->next;
                } while (g != nullptr && g != h && cycle.size() < bound);
                cycles.push_back(std::move(cycle));
            }
        std::size_t longest = 0;
        for (std::size_t k = 1; k < cycles.size(); ++k)
            if (cycles[k].size() > cycles[longest].size())
                longest = k;
        return std::make_pair(cycles, longest);
    };
    {
        const auto [cycles, longest] = gaps();
        for (std::size_t k = 0; k < cycles.size(); ++k)
            if (k != longest)
                closeGap(base, cycles[k].front());
    }
    const auto [cycles, longest] = gaps();
    for (std::size_t k = 0; k < cycles.size(); ++k)
        if (k != longest)
            closeFlatHole(base, cycles[k].front()); // a gap with area that it cannot close stays a small hole
    // The border the layers follow is the longest cycle.
    if (!cycles.empty())
        base.setBoundary(cycles[longest].front());
    return 0;
}

namespace
{
/// Where the overlap meets the mesh's border in several runs (stray faces
/// along the border that an edge brushing the other mesh's depth map put in
/// the set, or the staircase of a grid border), keeps the longest run: the
/// faces of the other runs' border edges leave the set, and of the rest only
/// the faces joined through edges to the longest run's stay.
void keepLongestBorderRun(felnHalfMesh& mesh, std::set<long>& overlapped, const ZipView& view)
{
    HalfEdge* first = mesh.getBoundary();
    if (first == nullptr || overlapped.empty())
        return;
    std::vector<HalfEdge*> border;
    const std::size_t bound = walkBound(mesh);
    HalfEdge* e = first;
    do
    {
        border.push_back(e);
        e = e->next;
    } while (e != nullptr && e != first && border.size() < bound);
    const std::size_t n = border.size();
    std::vector<char> on(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        on[i] = isVisible(geometryOf(border[i]->origin), view) && isFaceIn(insideOf(border[i]), overlapped);
    std::size_t offStart = n;
    for (std::size_t i = 0; i < n; ++i)
        if (!on[i])
        {
            offStart = i;
            break;
        }
    if (offStart == n)
        return; // the whole border, or nothing to choose
    // Runs, walking once round from an edge outside them.
    std::vector<std::pair<std::size_t, std::size_t>> runs; // first index, length
    for (std::size_t k = 1; k <= n; ++k)
    {
        const std::size_t i = (offStart + k) % n;
        if (on[i] && !on[(i + n - 1) % n])
            runs.emplace_back(i, 0);
        if (on[i])
            ++runs.back().second;
    }
    if (runs.size() < 2)
        return;
    std::size_t longest = 0;
    for (std::size_t r = 1; r < runs.size(); ++r)
        if (runs[r].second > runs[longest].second)
            longest = r;
    std::set<long> keepFaces;
    std::set<long> otherFaces;
    for (std::size_t r = 0; r < runs.size(); ++r)
        for (std::size_t k = 0; k < runs[r].second; ++k)
        {
            const Loop* face = insideOf(border[(runs[r].first + k) % n]);
            (r == longest ? keepFaces : otherFaces).insert(face->id);
        }
    for (long id : otherFaces)
        if (keepFaces.count(id) == 0)
            overlapped.erase(id);
    // The faces joined through edges to the longest run's.
    std::set<long> joined;
    std::vector<long> stack(keepFaces.begin(), keepFaces.end());
    joined.insert(keepFaces.begin(), keepFaces.end());
    while (!stack.empty())
    {
        const long id = stack.back();
        stack.pop_back();
        const auto it = mesh.faceMap().find(id);
        if (it == mesh.faceMap().end() || it->second->half == nullptr)
            continue;
        HalfEdge* h = it->second->half;
        for (int k = 0; k < 3 && h != nullptr; ++k, h = h->next)
        {
            const Loop* other = h->twin != nullptr ? h->twin->loop : nullptr;
            if (isFaceIn(other, overlapped) && joined.insert(other->id).second)
                stack.push_back(other->id);
        }
    }
    overlapped.swap(joined);
}
} // namespace

ZipOutcome zipMesh(const felnHalfMesh& previous, const std::shared_ptr<felnHalfMesh>& fresh, const ZipView& view,
                   const DepthMapOf& depthOf, const BeforeSmoothing& beforeSmoothing)
{
    ZipOutcome outcome;
    if (!fresh || !depthOf)
        return outcome;
    // Every step works on a copy: whatever fails, the previous mesh stays as it was.
    std::shared_ptr<felnHalfMesh> P = previous.clone();
    felnHalfMesh& N = *fresh;
    const DepthMap DP = depthOf(*P);
    const DepthMap DN = depthOf(N);
    std::set<long> SP, SN;
    findOverlappedFaces(*P, DN, view, SP);
    findOverlappedFaces(N, DP, view, SN);
    keepLongestBorderRun(*P, SP, view);
    keepLongestBorderRun(N, SN, view);
    HalfEdge *aP = nullptr, *bP = nullptr, *aN = nullptr, *bN = nullptr;
    const int tP = transition_vertices(*P, SP, view, aP, bP);
    const int tN = transition_vertices(N, SN, view, aN, bN);
    outcome.overlapPrevious = SP.size();
    outcome.overlapNew = SN.size();
    outcome.transitionsPrevious = tP;
    outcome.transitionsNew = tN;
    if (tP != 2 || tN != 2 || aP == nullptr || bP == nullptr || aN == nullptr || bN == nullptr)
    {
        std::cout << "Aviso: mais de dois vertices de transicao!!!" << std::endl;
        outcome.code = NO_SINGLE_OVERLAP;
        return outcome;
    }
    // The overlap goes from the new mesh: the surface painted before stays
    // whole and in place (cutting and smoothing it instead moved its border
    // by up to half a grid step, millimetres on a head).
    const int cut = removeOverlappedFaces(N, aN, bN, SN);
    if (cut != 0)
    {
        outcome.code = INCONSISTENT_CUT;
        return outcome;
    }
    aP = aP->next;
    aN = aN->next;
    if (beforeSmoothing)
        beforeSmoothing(N);
    laplacianSmooth(N, aN, bN, 2);
    const bool previousIsBase = P->getNumberOfFaces() > N.getNumberOfFaces();
    const int linked = previousIsBase ? linkMeshes(*P, N, aP, bP, aN, bN, view, KeptSide::BASE)
                                      : linkMeshes(N, *P, aN, bN, aP, bP, view, KeptSide::OTHER);
    if (linked != 0)
    {
        outcome.code = LINK_FAILED;
        return outcome;
    }
    outcome.code = ZIPPED;
    outcome.mesh = previousIsBase ? P : fresh;
    outcome.mesh->computeNormals();
    return outcome;
}
// ------------------------------------------------------------------ one stroke

const char* const RAISE_THRESHOLD_MESSAGE =
    "The painted region shows no surface of the head: its rays met only background, which the noise "
    "threshold lets through.\nRaise the noise threshold until the background around the head is no "
    "longer shown, then paint again.";

bool isOnVolumeBox(int x, int y, const glm::vec3& position, const ZipView& view, const float scale[3],
                   float largestExtent, float toleranceMm)
{
    const glm::vec3 nearPoint = glm::unProject(glm::vec3(float(x), float(y), 0.0f), view.modelView, view.projection,
                                               view.viewport);
    const glm::vec3 farPoint = glm::unProject(glm::vec3(float(x), float(y), 1.0f), view.modelView, view.projection,
                                              view.viewport);
    const glm::vec3 d = farPoint - nearPoint;
    float t0 = 0.0f, t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(d[axis]) < 1e-9f)
        {
            if (std::fabs(nearPoint[axis]) > scale[axis])
                return false;
            continue;
        }
        float lo = (-scale[axis] - nearPoint[axis]) / d[axis], hi = (scale[axis] - nearPoint[axis]) / d[axis];
        if (lo > hi)
            std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
    }
    if (t0 > t1)
        return false;
    // View units to millimetres: the largest extent spans 2 units.
    const float mmPerUnit = 0.5f * largestExtent;
    return glm::length(position - (nearPoint + t0 * d)) * mmPerUnit < toleranceMm;
}

int settleOnSurface(felnHalfMesh& mesh, const std::vector<long>& vertices, const ZipView& view, const DepthAt& depth,
                    const Unproject& unproject, const SurfaceTest& onSurface, float limit)
{
    if (!depth || !unproject)
        return 0;
    const glm::mat4 mvp = view.mvp();
    int moved = 0;
    for (long id : vertices)
    {
        const auto it = mesh.vertexMap().find(id);
        Point3D* p = it != mesh.vertexMap().end() ? geometryOf(it->second) : nullptr;
        if (p == nullptr)
            continue;
        const glm::vec3 position(p->x, p->y, p->z);
        const glm::vec3 w = glProject(position, mvp, view.viewport);
        const int x = static_cast<int>(std::lround(w.x)), y = static_cast<int>(std::lround(w.y));
        if (!(w.x > -1.0f && w.y > -1.0f) || x < 0 || y < 0 || x >= view.width || y >= view.height)
            continue;
        const float d = depth(x, y);
        if (!(static_cast<double>(d) < 0.41))
            continue;
        const glm::vec3 surface = unproject(x, y, d);
        if (onSurface && !onSurface(x, y, d, surface))
            continue;
        glm::vec3 ray = unproject(x, y, 1.0f) - unproject(x, y, 0.0f);
        const float length = glm::length(ray);
        if (!(length > 0.0f))
            continue;
        ray /= length;
        const float along = glm::dot(surface - position, ray);
        if (!(std::fabs(along) <= limit))
            continue;
        place(it->second, position + along * ray);
        ++moved;
    }
    return moved;
}

namespace
{
/// Positions of the mesh's vertices by id.
std::map<long, glm::vec3> positionsOf(const felnHalfMesh& mesh)
{
    std::map<long, glm::vec3> positions;
    for (const auto& [id, v] : mesh.vertexMap())
        positions[id] = positionOf(v);
    return positions;
}

/// The vertices of the mesh that are not where `before` had them.
std::vector<long> movedSince(const felnHalfMesh& mesh, const std::map<long, glm::vec3>& before)
{
    std::vector<long> moved;
    for (const auto& [id, v] : mesh.vertexMap())
    {
        const auto it = before.find(id);
        if (it == before.end() || it->second != positionOf(v))
            moved.push_back(id);
    }
    return moved;
}

/// City-block distance in pixels from each covered pixel (`covered` below
/// 1) to the nearest pixel that is not covered (0 for those); with
/// `outside`, from each pixel not covered to the nearest covered one (0 for
/// the covered ones; W + H when none is).
std::vector<int> distanceInside(const DepthMap& covered, int W, int H, bool outside = false)
{
    const int far = W + H;
    // Beyond the map nothing is covered.
    const int edge = outside ? far : 1;
    std::vector<int> d(static_cast<std::size_t>(W) * H, 0);
    auto at = [&](int x, int r) -> int& { return d[static_cast<std::size_t>(r) * W + x]; };
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x)
        {
            if ((covered[static_cast<std::size_t>(r) * W + x] < 1.0f) == outside)
                continue;
            int best = far;
            best = std::min(best, x > 0 ? at(x - 1, r) + 1 : edge);
            best = std::min(best, r > 0 ? at(x, r - 1) + 1 : edge);
            at(x, r) = best;
        }
    for (int r = H - 1; r >= 0; --r)
        for (int x = W - 1; x >= 0; --x)
        {
            int& v = at(x, r);
            if (v == 0)
                continue;
            v = std::min(v, x + 1 < W ? at(x + 1, r) + 1 : edge);
            v = std::min(v, r + 1 < H ? at(x, r + 1) + 1 : edge);
        }
    return d;
}

/// A stroke painted over the edge of the painted region by less than the
/// grid's coarseness, or only up to it, would not overlap as meshes: each
/// mesh's border lies up to a grid step inside its region. Where the region
/// reaches the previous mesh (`covered` below 1) less than `deep` pixels
/// deep, it is grown there by up to `reach` pixels (a square around each of
/// its pixels) onto the previous mesh, but no deeper into it than `reach`;
/// a gap between them is bridged too (the pixels that have, along a row, a
/// column or a diagonal, the region on one side and the previous mesh on
/// the other, each within `reach`), so that the grown part is joined to the
/// region without wrapping round the previous mesh's corners.
PaintMask reachInto(const PaintMask& mask, const DepthMap& covered, int deep, int reach)
{
    const int W = mask.width(), H = mask.height();
    if (W <= 0 || H <= 0 || reach <= 0 || covered.size() < static_cast<std::size_t>(W) * H)
        return mask;
    const std::vector<int> inside = distanceInside(covered, W, H);
    const std::vector<int> outside = distanceInside(covered, W, H, true);
    int overlap = 0;
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x)
            if (mask.at(x, r))
                overlap = std::max(overlap, inside[static_cast<std::size_t>(r) * W + x]);
    if (overlap >= deep)
        return mask;
    // Whether a pixel outside the previous mesh lies between it and the
    // region: along a row, a column or a diagonal through it, the region on
    // one side and the previous mesh on the other, each within `reach`.
    auto between = [&](int x, int r) {
        static constexpr int LINES[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
        auto covers = [&](int cx, int cr) {
            return cx >= 0 && cx < W && cr >= 0 && cr < H && covered[static_cast<std::size_t>(cr) * W + cx] < 1.0f;
        };
        for (const auto& line : LINES)
            for (int sign : {1, -1})
            {
                bool region = false, previous = false;
                for (int k = 1; k <= reach && !region; ++k)
                    region = mask.at(x + sign * k * line[0], r + sign * k * line[1]);
                for (int k = 1; k <= reach && region && !previous; ++k)
                    previous = covers(x - sign * k * line[0], r - sign * k * line[1]);
                if (region && previous)
                    return true;
            }
        return false;
    };
    // Square dilation by prefix sums, rows then columns.
    std::vector<int> rows(static_cast<std::size_t>(W) * H, 0), sums(static_cast<std::size_t>(W + 1));
    for (int r = 0; r < H; ++r)
    {
        sums[0] = 0;
        for (int x = 0; x < W; ++x)
            sums[static_cast<std::size_t>(x + 1)] = sums[static_cast<std::size_t>(x)] + (mask.at(x, r) ? 1 : 0);
        for (int x = 0; x < W; ++x)
        {
            const int lo = std::max(0, x - reach), hi = std::min(W, x + reach + 1);
            rows[static_cast<std::size_t>(r) * W + x] =
                sums[static_cast<std::size_t>(hi)] - sums[static_cast<std::size_t>(lo)] > 0 ? 1 : 0;
        }
    }
    PaintMask grown = mask;
    std::vector<int> column(static_cast<std::size_t>(H + 1));
    for (int x = 0; x < W; ++x)
    {
        column[0] = 0;
        for (int r = 0; r < H; ++r)
            column[static_cast<std::size_t>(r + 1)] =
                column[static_cast<std::size_t>(r)] + rows[static_cast<std::size_t>(r) * W + x];
        for (int r = 0; r < H; ++r)
        {
            const int lo = std::max(0, r - reach), hi = std::min(H, r + reach + 1);
            const int depthInside = inside[static_cast<std::size_t>(r) * W + x];
            const int away = outside[static_cast<std::size_t>(r) * W + x];
            const bool onto = depthInside > 0 && depthInside <= reach;
            if (column[static_cast<std::size_t>(hi)] - column[static_cast<std::size_t>(lo)] > 0 &&
                (onto || (away > 0 && away <= reach && !mask.at(x, r) && between(x, r))))
                grown.set(x, r);
        }
    }
    return grown;
}

std::string zipRefusal(const ZipOutcome& zipped)
{
    if (zipped.code == NO_SINGLE_OVERLAP)
    {
        if (zipped.overlapPrevious == 0 || zipped.overlapNew == 0)
            return "The new stroke does not overlap the surface painted before, so the two cannot be joined.\n"
                   "Paint it again over the edge of the painted region, overlapping it by at least a few "
                   "millimetres (about one grid step of the stroke).";
        return "The new stroke overlaps the surface painted before in more than one place, or crosses it, so "
               "the two cannot be joined.\nPaint it again over one edge of the painted region only, overlapping "
               "it by a few millimetres up to half the stroke's width.";
    }
    return "The new stroke could not be joined to the surface painted before.\nPaint it again over one edge of "
           "the painted region, overlapping it by a few millimetres up to half the stroke's width.";
}

bool isValidPaintedMesh(const felnHalfMesh& mesh)
{
    const felnHalfMeshReport report = checkHalfMesh(mesh, 1);
    return report.valid && report.boundaryLoops >= 1 && report.activeFaces > 0;
}
} // namespace

StrokeOutcome paintStroke(const std::shared_ptr<felnHalfMesh>& previous, const PaintMask& mask, int step,
                          const DepthAt& depth, const Unproject& unproject, const SurfaceTest& onSurface,
                          const ZipView& view, const DepthMapOf& depthOf, const BeforeSmoothing& smoothing)
{
    constexpr int KEPT_FACES = 10;
    StrokeOutcome outcome;
    outcome.mesh = previous;
    auto mesh = std::make_shared<felnHalfMesh>();
    // Over the previous mesh the region reaches two grid steps further, so
    // that strokes overlapping by less than the grid's coarseness still
    // overlap as meshes (each mesh's border lies up to a step inside its
    // region).
    const PaintMask region =
        previous && depthOf ? reachInto(mask, depthOf(*previous), 3 * step / 2, 2 * step) : mask;
    const int faces = buildGridMesh(*mesh, region, step, depth, unproject, onSurface, &outcome.grid);
    if (faces < KEPT_FACES)
    {
        if (outcome.grid.background > 0 && outcome.grid.background >= outcome.grid.onSurface)
            outcome.refusal = RAISE_THRESHOLD_MESSAGE;
        else
            outcome.refusal = "The painted region holds too little of the head to make a surface.\nPaint a larger "
                              "region over the head.";
        return outcome;
    }
    mesh->setBoundary();
    if (smoothing)
        smoothing(*mesh);
    // Smoothing the border pulls its vertices along chords under the curved
    // head, and the zipping's merges move vertices too: each moved vertex is
    // put back on the surface under its place in the view, when that is
    // near (half a grid step along its ray).
    const float limit = 0.5f * glm::length(unproject(step, 0, 0.0f) - unproject(0, 0, 0.0f));
    const std::map<long, glm::vec3> sampled = positionsOf(*mesh);
    laplacianSmooth(*mesh, 2);
    settleOnSurface(*mesh, movedSince(*mesh, sampled), view, depth, unproject, onSurface, limit);
    mesh->computeNormals();
    if (!isValidPaintedMesh(*mesh))
    {
        outcome.refusal = "The painted region did not give a usable surface.\nPaint it again over the head.";
        return outcome;
    }
    outcome.faces = faces;
    if (!previous)
    {
        outcome.mesh = mesh;
        return outcome;
    }
    std::map<long, glm::vec3> beforeZipping = positionsOf(*previous);
    for (const auto& entry : positionsOf(*mesh))
        beforeZipping.insert(entry);
    const ZipOutcome zipped = zipMesh(*previous, mesh, view, depthOf, smoothing);
    if (zipped.code == ZIPPED && zipped.mesh)
        settleOnSurface(*zipped.mesh, movedSince(*zipped.mesh, beforeZipping), view, depth, unproject, onSurface,
                        limit);
    outcome.zip = zipped.code;
    outcome.zipped = zipped;
    outcome.zipped.mesh.reset();
    if (zipped.code != ZIPPED || !zipped.mesh || !isValidPaintedMesh(*zipped.mesh))
    {
        outcome.faces = 0;
        outcome.refusal = zipped.code == ZIPPED ? std::string("The new stroke could not be joined to the surface "
                                                              "painted before without breaking it.\nPaint it "
                                                              "again over one edge of the painted region, "
                                                              "overlapping it by a few millimetres up to half the "
                                                              "stroke's width.")
                                                : zipRefusal(zipped);
        if (zipped.code == ZIPPED)
            outcome.zip = LINK_FAILED;
        return outcome;
    }
    zipped.mesh->computeNormals();
    outcome.mesh = zipped.mesh;
    return outcome;
}
} // namespace crpainting
