/*
 * Walks the maps of a half-edge mesh and reports broken link rules together with counts, leaving
 * the mesh unchanged. The edges come before the topology passes because the set of half-edges
 * gathered from them is the reference for what belongs to the mesh; half-edge links, faces, outer
 * cycles and vertex rings are then tested against it. A broken rule is noted and the walk goes on,
 * so one call can describe several defects. The counts are filled in for an invalid mesh too.
 */
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"

#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Vertex;

felnHalfMeshReport checkHalfMesh(const felnHalfMesh& mesh, std::size_t maxProblems)
{
    felnHalfMeshReport report;
    // The flag drops before the limit is tested, so with maxProblems 0 the list stays empty and
    // valid still gives the verdict.
    auto problem = [&](const std::string& text) {
        report.valid = false;
        if (report.problems.size() < maxProblems)
            report.problems.push_back(text);
    };
    auto str = [](auto... parts) {
        std::ostringstream out;
        (out << ... << parts);
        return out.str();
    };

    const Loop* outer = mesh.getOuterLoop();
    const auto& vertices = mesh.vertexMap();
    const auto& edges = mesh.edgeMap();
    const auto& faces = mesh.faceMap();
    // Holds record addresses, not ids: a removed record stays alive in its pool, so a stale link
    // can still show a plausible id and only the address tells.
    std::unordered_set<const Vertex*> vertexSet;
    for (const auto& [id, v] : vertices)
    {
        vertexSet.insert(v);
        if (v->id != id)
            problem(str("vertex listed under ", id, " has id ", v->id));
    }
    std::unordered_set<const Loop*> loopSet;
    for (const auto& [id, loop] : faces)
    {
        loopSet.insert(loop);
        if (loop->id != id)
            problem(str("loop listed under ", id, " has id ", loop->id));
    }
    if (faces.count(outer->id) == 0)
        problem("the outer loop is not in the faces map");

    // Every half-edge of the mesh belongs to an edge.
    std::unordered_set<const HalfEdge*> halves;
    for (const auto& [id, edge] : edges)
    {
        // An edge without a complete pair adds nothing to the set, so links into its half-edge are
        // reported again by the later passes.
        const HalfEdge* h = edge->half;
        if (h == nullptr || h->twin == nullptr)
        {
            problem(str("edge ", id, " has no pair of half-edges"));
            continue;
        }
        // A half-edge that is its own twin would pass the twin->twin test, hence the separate
        // comparison.
        if (h->twin == h || h->twin->twin != h)
            problem(str("edge ", id, ": twin is not an involution"));
        if (h->edge != edge || h->twin->edge != edge)
            problem(str("edge ", id, ": a half-edge names another edge"));
        halves.insert(h);
        halves.insert(h->twin);
    }
    // A sound mesh gives exactly twice the number of edges; a half-edge shared by two edges is
    // counted once.
    report.halfEdges = static_cast<long>(halves.size());

    std::unordered_map<const Vertex*, std::size_t> leaving;
    for (const HalfEdge* h : halves)
    {
        if (h->next == nullptr || h->prev == nullptr)
        {
            problem("a half-edge lacks next or prev");
            continue;
        }
        if (h->next->prev != h || h->prev->next != h)
            problem(str("next and prev are not inverse at a half-edge leaving ", h->origin ? h->origin->id : -1));
        if (halves.count(h->next) == 0 || halves.count(h->prev) == 0)
            problem("next or prev leads to a half-edge of no edge");
        if (vertexSet.count(h->origin) == 0)
            problem("a half-edge leaves a vertex that is not in the mesh");
        // For h running a -> b, the twin b -> a and h.next must both leave b.
        if (h->twin && h->next && h->twin->origin != h->next->origin)
            problem(str("the twin of a half-edge leaving ", h->origin ? h->origin->id : -1,
                        " does not leave the vertex where next starts"));
        if (h->loop != outer && loopSet.count(h->loop) == 0)
            problem("a half-edge belongs to a loop that is not in the mesh");
        // Testing next is enough: where next and prev are inverse, the prev side is covered when
        // that neighbour has its turn.
        if (h->next->loop != h->loop)
            problem("next leaves the loop of a half-edge");
        ++leaving[h->origin];
        if (h->loop == outer)
            ++report.boundaryHalfEdges;
    }

    for (const auto& [id, loop] : faces)
    {
        if (loop == outer)
            continue;
        if (loop->type != Loop::FACE)
        {
            problem(str("loop ", id, " is neither a face nor the outer loop"));
            continue;
        }
        // Counted before its links are tested, so a broken face still enters the Euler number.
        ++report.faces;
        if (loop->active)
            ++report.activeFaces;
        const HalfEdge* h = loop->half;
        if (h == nullptr || halves.count(h) == 0)
        {
            problem(str("face ", id, " has no half-edge of the mesh"));
            continue;
        }
        // A half-edge whose next is itself also returns after three steps; the repeated corner
        // test below catches that case.
        if (h->next->next->next != h)
            problem(str("face ", id, " is not a triangle"));
        if (h->loop != loop || h->next->loop != loop || h->prev->loop != loop)
            problem(str("a half-edge of face ", id, " names another loop"));
        if (h->origin == h->next->origin || h->origin == h->prev->origin || h->next->origin == h->prev->origin)
            problem(str("face ", id, " repeats a corner"));
    }

    // Outer cycles.
    std::unordered_set<const HalfEdge*> seen;
    // Marking each visited half-edge makes a cycle count once, whichever of its members the
    // unordered set yields first.
    for (const HalfEdge* h : halves)
    {
        if (h->loop != outer || seen.count(h) != 0)
            continue;
        ++report.boundaryLoops;
        const HalfEdge* walk = h;
        std::size_t steps = 0;
        // The step limit ends a walk that slips into a cycle without h, such as h -> p -> q -> p,
        // which would never come back to its start.
        do
        {
            seen.insert(walk);
            walk = walk->next;
        } while (walk != nullptr && walk != h && ++steps <= halves.size());
        if (walk != h)
            problem("an outer cycle does not close");
    }
    // A null half is accepted here, as a closed surface has no boundary to point at.
    if (outer->half != nullptr && (halves.count(outer->half) == 0 || outer->half->loop != outer))
        problem("the outer loop's half-edge is not an outer half-edge of the mesh");

    for (const auto& [id, v] : vertices)
    {
        if (v->half == nullptr)
        {
            problem(str("vertex ", id, " has no half-edge"));
            continue;
        }
        if (v->half->origin != v || halves.count(v->half) == 0)
        {
            problem(str("the half-edge of vertex ", id, " does not leave it"));
            continue;
        }
        // Where two closed fans of 3 and 4 half-edges touch in one vertex, the rotation stays in
        // one of them and meets 3 or 4 of the 7 leaving it.
        const std::size_t ring = mesh.outgoingHalfEdges(v).size();
        if (ring != leaving[v])
            problem(str("vertex ", id, ": rotation meets ", ring, " of its ", leaving[v], " half-edges"));
    }

    report.vertices = static_cast<long>(vertices.size());
    report.edges = static_cast<long>(edges.size());
    // The outer loop is not among the faces: a single triangle gives 3 - 3 + 1 = 1, a closed
    // tetrahedron 4 - 6 + 4 = 2.
    report.eulerCharacteristic = report.vertices - report.edges + report.faces;
    return report;
}
