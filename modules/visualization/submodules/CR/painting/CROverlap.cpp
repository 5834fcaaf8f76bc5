/*
 * Finds the faces of a half-edge mesh that coincide on screen with what a depth map shows, and
 * cuts them out along the mesh border. findOverlappedFaces fills a set of face ids, and
 * keepLongestBorderRun reduces it to the patch at the longest covered stretch of border.
 * transition_vertices then gives the border half-edges just before and just after that stretch.
 * removeOverlappedFaces takes these two as a and b, with the same set, and relinks the border
 * around the hole. The set and the mesh must not change between these last two steps.
 */
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include "modules/visualization/submodules/CR/painting/CRZippingMesh.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

// Which faces of one mesh lie on the other as the viewer sees them, which
// run of them along the border is cut, and the cut.
namespace crpainting
{
using namespace detail;
using felnEntities::Loop;
using felnEntities::Point3D;

namespace
{
bool isFaceIn(const Loop* loop, const std::set<long>& set)
{
    // The type test matters because the loop across an edge need not be a face; such a loop never
    // counts, even if its id is in the set.
    return loop != nullptr && loop->type == Loop::FACE && set.count(loop->id) != 0;
}

/// The face inside a border half-edge.
const Loop* insideOf(const HalfEdge* e)
{
    return e != nullptr && e->twin != nullptr ? e->twin->loop : nullptr;
}
} // namespace

glm::vec4 centredSquare(int width, int height)
{
    // The square takes the shorter side and is centred along the longer one. For 800 x 600 it is x
    // 100, y 0, size 600; the integer division drops half pixels, so 801 x 600 gives x 100 too.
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
    // The inverse transpose keeps normals perpendicular to the surface when the model-view matrix
    // scales unevenly. The view direction is therefore compared in eye space, and a normal
    // pointing against it is visible.
    const glm::mat3 normalMatrix = glm::mat3(glm::transpose(glm::inverse(view.modelView)));
    glm::vec3 n = normalMatrix * glm::vec3(geometry->nx, geometry->ny, geometry->nz);
    n /= glm::length(n);
    // A zero normal gives NaN, which counts as visible.
    return !(glm::dot(n, view.viewDirection) >= 0.0f);
}

glm::vec3 glProject(const glm::vec3& point, const glm::mat4& mvp, const glm::vec4& viewport)
{
    // There is no division by c.w, so the result is a window position only where w is 1, as under
    // an orthographic projection. With viewport (100, 0, 600, 600), c.x = 0 lands at x = 400, and
    // depth -1 ... 1 becomes 0 ... 1.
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
    // A map smaller than the view cannot be indexed by row and column, so nothing counts as
    // overlapped.
    if (static_cast<long>(depth.size()) < size)
        return false;
    const glm::mat4 mvp = view.mvp();
    const glm::vec3 a(p->x, p->y, p->z);
    const glm::vec3 d = glm::vec3(q->x, q->y, q->z) - a;
    double t = 0.0;
    // The samples lie at 0, 0.1 ... 0.9 of the way, so q itself is not tested. findOverlappedFaces
    // passes the edges head to tail, which makes each corner the first point of one of them.
    for (int sample = 0; sample < 10; ++sample, t += 0.1)
    {
        const glm::vec3 w = glProject(a + static_cast<float>(t) * d, mvp, view.viewport);
        // Looks at the pixels around the sample as well, which absorbs rounding: w.x = 10.4 tries
        // columns 9, 10 and 11.
        for (int i = static_cast<int>(w.x - 1.0f); static_cast<float>(i) <= w.x + 1.0f; ++i)
            for (int j = static_cast<int>(w.y - 1.0f); static_cast<float>(j) <= w.y + 1.0f; ++j)
            {
                const long k = static_cast<long>(j) * W + i;
                // A depth of 1 is the far end of the range, where nothing was drawn. Elsewhere the
                // sample must lie within 0.01 of the stored depth, so a surface well in front or
                // behind does not count.
                if (k >= 0 && k < size && depth[static_cast<std::size_t>(k)] < 1.0f &&
                    std::fabs(w.z - depth[static_cast<std::size_t>(k)]) < 0.01f)
                    return true;
            }
    }
    return false;
}

// Adds to the set without clearing it. One touching edge is enough to take a face; faces turned
// away from the viewer are skipped, and a corner without geometry makes its two edges fail the
// test.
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
    // Limits the walk in case the next links never lead back to the first half-edge.
    const std::size_t bound = walkBound(mesh);
    HalfEdge* e = first;
    std::size_t steps = 0;
    do
    {
        if (isVisible(geometryOf(e->origin), view) && isFaceIn(insideOf(e), overlapped))
        {
            // The results lie just outside the run. If e2, e3 and e4 of a border e0 ... e5 are
            // covered, start becomes e1, end becomes e5 and the count is 2. With several runs the
            // later ones overwrite start and end, while the count goes on growing.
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
        // Relies on triangles: three steps go once round the face.
        for (int k = 0; k < 3; ++k, h = h->next)
        {
            const Loop* across = h->twin->loop;
            if (isFaceIn(across, overlapped))
            {
                // An edge between two cut faces is met from both sides; the set of ids keeps it
                // from being removed twice.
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
                // The neighbour stays, so this edge becomes part of the new border. It is left out
                // of the edges to remove, and its origin has to survive.
                kept.insert(h->origin->id);
            }
        }
    }
    // The two ends of the run belong to the uncut border as well, so they stay in any case.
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
        // Turns about the origin of cur: the twin arrives at that vertex and its next leaves it
        // again. The half-edge sought has the cut on its own side and a kept face across.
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
            // The vertex may have pointed at a half-edge that goes away with the cut, so it is
            // given one that remains. The twin then starts at the far end, which is the next
            // vertex of the border.
            found->origin->half = found;
            cur = found->twin;
        }
        else
        {
            // Nothing found around this vertex: go on from the other end of the edge. The step
            // bound ends a walk that gets nowhere.
            cur = cur->twin;
        }
    }
    b->origin->half = b;

    // Counts the kept vertices the walk met: both ends plus the origins between them. Four border
    // half-edges give 2 + 3 = 5. If the cut also encloses an uncut triangle, kept holds its 3
    // corners too, 8 in all, and the cut is refused because one chain cannot border it. The ring
    // links and the mesh's maps change only after this check.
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

    // Collected while the rings of the cut faces are still whole; the relinking below overwrites
    // next and prev of half-edges that belong to them.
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

    // The cut faces' own half-edges along the hole become the new border. They already run from
    // the end of a to the origin of b, so they only need chaining and the outer loop as their
    // loop.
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
    // The half-edge that stood for the outer loop may lie in the removed run; a is certain to
    // remain on the border.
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

namespace detail
{
// Leaves the set alone when the border has fewer than two covered runs or is covered all round.
// Otherwise it keeps only the faces connected to the longest run.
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
    // Starting from an uncovered edge keeps a run that passes index 0 in one piece. With on = 1 1
    // 0 1 0 1 the start is index 2, and the runs are (3, length 1) and (5, length 3), the latter
    // covering 5, 0 and 1.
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
    // The strict comparison lets the first of equally long runs win.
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
    // Faces of the shorter runs leave before the search below, so it cannot spread through them. A
    // face with border edges in both kinds of run stays.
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
            // The insert succeeds only the first time, so each face is stacked once and the search
            // ends. Faces that touch only at a vertex are not joined.
            if (isFaceIn(other, overlapped) && joined.insert(other->id).second)
                stack.push_back(other->id);
        }
    }
    // Covered faces the search did not reach are dropped here, including patches away from the
    // border.
    overlapped.swap(joined);
}
} // namespace detail
} // namespace crpainting
