#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include "modules/visualization/submodules/CR/painting/CRPainting.h"
#include "modules/visualization/submodules/CR/painting/CRZippingMesh.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <utility>

// The mesh surgery of the zipping: distances along the borders, the
// pairing and merging of facing border edges, the bridges, the hole filling
// and the zipping of a new mesh into the one painted before.
namespace crpainting
{
using namespace detail;
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

namespace
{
constexpr float SMALLEST_NORMAL = 1.1754944e-38f;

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
} // namespace crpainting
