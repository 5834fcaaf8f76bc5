// Corrections of the layer surface over the two temporal fossae, beside the
// face window cut out by the temporal layer stack.
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include <cmath>
#include <deque>
#include <iostream>

using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

namespace
{

const Point3D* pointOf(felnHalfMesh& mesh, long id)
{
    return static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
}

} // namespace

// Moves a tagged vertex in by u, the distance between the thickness and its valleyStep, and clears
// the tag. With thickness 10, tolerance 2 and valleyStep 12, u is 2: the vertex goes in by 2 and
// is untagged. With valleyStep 13 it stays put and keeps its tag for later steps. Moved ids are
// appended to `moved`, which may be null.
void CoreCR::checkIsNearMinimum(felnHalfMesh& mesh, const std::set<long>& ids, const CRVolumeGeometry& geometry,
                                int tolerance, int thickness, std::vector<long>* moved)
{
    for (long id : ids)
    {
        Vertex* v = mesh.vertexMap().at(id);
        if (v->tagged == 0)
            continue;
        const float u = std::fabs(static_cast<float>(thickness) - v->valleyStep);
        if (static_cast<double>(tolerance) >= u)
        {
            moveInward(mesh, id, u, geometry);
            v->tagged = 0;
            if (moved != nullptr)
                moved->push_back(id);
        }
    }
}

// Picks two strips just outside the window, at polar L to 180. With a0 = 60, a1 = 120 and
// bandWidth = 20 they cover azimuth 40 up to but not including 60, and above 120 up to 140. The
// ids come out in increasing order because `ids` is a set; divideTemporal takes its reference from
// the first one.
std::vector<long> CoreCR::estimateInitialTemporal(felnHalfMesh& mesh, const std::set<long>& ids, float a0, float a1,
                                                  float L, float, float bandWidth)
{
    std::vector<long> bands;
    for (long id : ids)
    {
        const Point3D* p = pointOf(mesh, id);
        // The negated range also skips a NaN polar angle.
        if (!(p->polar >= L && p->polar <= 180.0f))
            continue;
        const bool before = p->azimuth >= a0 - bandWidth && p->azimuth < a0;
        const bool after = p->azimuth > a1 && p->azimuth <= a1 + bandWidth;
        if (before || after)
            bands.push_back(id);
    }
    return bands;
}

// Splits by azimuth distance from the first band vertex, so which fossa becomes side1 depends on
// the vertex ids. The split holds while each strip is narrower than 60 and the window at least 60
// wide: with a first vertex at 50, a vertex at 45 is 5 away and joins side1, one at 130 is 80 away
// and joins side2. Both sets are added to, not cleared.
void CoreCR::divideTemporal(felnHalfMesh& mesh, const std::vector<long>& bands, std::set<long>& side1,
                            std::set<long>& side2)
{
    if (bands.empty())
        return;
    const float z0 = pointOf(mesh, bands.front())->azimuth;
    for (long id : bands)
    {
        if (std::fabs(pointOf(mesh, id)->azimuth - z0) < 60.0f)
            side1.insert(id);
        else
            side2.insert(id);
    }
}

bool CoreCR::computeFaceColor(felnHalfMesh& mesh, long face, const CRVolumeGeometry& geometry, float threshold,
                              const std::uint16_t* smoothed)
{
    std::vector<long> corners;
    mesh.getFVertices(face, &corners);
    // The callers file a face that is not a triangle as dark, since false means not bright.
    if (corners.size() != 3)
        return false;
    const Point3D* p[3] = {pointOf(mesh, corners[0]), pointOf(mesh, corners[1]), pointOf(mesh, corners[2])};
    int bright = 0;
    // Barycentric lattice in steps of a quarter: 5 + 4 + 3 + 2 + 1 = 15 samples, corners and edges
    // included.
    for (int i = 0; i <= 4; ++i)
    {
        const float s = 0.25f * i;
        for (int j = 0; j <= 4 - i; ++j)
        {
            const float t = 0.25f * j;
            const float rest = 1.0f - s - t;
            const float view[3] = {s * p[0]->x + t * p[1]->x + rest * p[2]->x,
                                   s * p[0]->y + t * p[1]->y + rest * p[2]->y,
                                   s * p[0]->z + t * p[1]->z + rest * p[2]->z};
            float physical[3];
            geometry.toPhysical(view, physical);
            std::size_t index;
            // A sample outside the volume sees background: it counts as dark.
            if (geometry.voxelIndex(physical, index) && static_cast<float>(smoothed[index]) >= threshold)
                ++bright;
        }
    }
    // Six bright samples out of 15 are enough; a face with nine dark ones still counts as bright.
    return bright > 5;
}

// Gathers the active faces that lie wholly on this side, then puts each one in either `dark` or
// `bright`. A face is met once from each of its corners; the `candidates` set removes the repeats,
// so its colour is sampled once.
void CoreCR::decomposeWhiteBlackTriangles(felnHalfMesh& mesh, const std::set<long>& side,
                                          const CRVolumeGeometry& geometry, const std::uint16_t* smoothed,
                                          std::set<long>& candidates, std::set<long>& dark, std::set<long>& bright,
                                          int white)
{
    std::vector<long> corners;
    for (long id : side)
    {
        for (const HalfEdge* h : mesh.outgoingHalfEdges(mesh.vertexMap().at(id)))
        {
            const Loop* face = h->loop;
            if (face == mesh.getOuterLoop() || face->type != Loop::FACE || face->active == 0)
                continue;
            corners.clear();
            mesh.getFVertices(face->id, &corners);
            bool allOnSide = true;
            for (long c : corners)
                allOnSide = allOnSide && side.count(c) != 0;
            if (allOnSide)
                candidates.insert(face->id);
        }
    }
    for (long face : candidates)
    {
        if (computeFaceColor(mesh, face, geometry, static_cast<float>(white), smoothed))
            bright.insert(face);
        else
            dark.insert(face);
    }
}

// Breadth-first growth of the dark region across face edges. `seen` must already hold the initial
// faces, dark and bright, or they would be sampled and queued again. Besides filling the sets it
// tags the corners of every dark face, and those tags later decide which vertices are moved and
// how far.
void CoreCR::expandDarkRegion(felnHalfMesh& mesh, const CRVolumeGeometry& geometry, const std::uint16_t* smoothed,
                              std::set<long>& seen, std::set<long>& dark, std::set<long>& bright, int white,
                              const FaceWindow& window)
{
    if (dark.empty())
        return;
    std::vector<long> corners;
    mesh.getFVertices(*dark.begin(), &corners);
    // The window edge on the dark region's side.
    const float reference = window.a1 < pointOf(mesh, corners.front())->azimuth ? window.a1 : window.a0;

    auto tagCorners = [&](long face) {
        std::vector<long> ids;
        mesh.getFVertices(face, &ids);
        for (long id : ids)
            mesh.vertexMap().at(id)->tagged = 1;
    };
    // All corners must pass. With a0 = 60, a1 = 120 and reference 120, the allowed azimuth runs
    // from 120 to just under 170. A dark face that fails stays dark and tagged but does not spread
    // to its neighbours, which bounds the growth.
    auto mayExpand = [&](long face) {
        std::vector<long> ids;
        mesh.getFVertices(face, &ids);
        for (long id : ids)
        {
            const Point3D* p = pointOf(mesh, id);
            if (!(p->polar > window.L - 30.0f) || !(std::fabs(p->azimuth - reference) < 50.0f) ||
                (p->azimuth > window.a0 && p->azimuth < window.a1))
                return false;
        }
        return true;
    };

    std::deque<long> queue;
    for (long face : dark)
    {
        tagCorners(face);
        queue.push_back(face);
    }
    while (!queue.empty())
    {
        const long face = queue.front();
        queue.pop_front();
        if (!mayExpand(face))
            continue;
        HalfEdge* h = mesh.faceMap().at(face)->half;
        for (int k = 0; k < 3; ++k, h = h->next)
        {
            const Loop* g = h->twin->loop;
            if (g == mesh.getOuterLoop() || g->type != Loop::FACE || g->active == 0 || seen.count(g->id) != 0)
                continue;
            // Marked before the colour test, so a bright face reached from several dark ones is
            // sampled once.
            seen.insert(g->id);
            if (computeFaceColor(mesh, g->id, geometry, static_cast<float>(white), smoothed))
            {
                bright.insert(g->id);
                continue;
            }
            dark.insert(g->id);
            tagCorners(g->id);
            queue.push_back(g->id);
        }
    }
}

// An empty side yields an empty result. The lasting effect on the mesh is the tags set during the
// growth; the bright faces are dropped.
std::set<long> CoreCR::expandTemporalRegion(felnHalfMesh& mesh, const std::set<long>& side,
                                            const CRVolumeGeometry& geometry, const std::uint16_t* smoothed,
                                            int white, const FaceWindow& window)
{
    std::set<long> candidates, dark, bright;
    decomposeWhiteBlackTriangles(mesh, side, geometry, smoothed, candidates, dark, bright, white);
    std::set<long> seen = candidates;
    expandDarkRegion(mesh, geometry, smoothed, seen, dark, bright, white, window);
    return dark;
}

// One neighbour outside `kept` is enough to put a side vertex on the border.
std::set<long> CoreCR::zygomaticBorderVertices(felnHalfMesh& mesh, const std::set<long>& kept,
                                               const std::set<long>& side)
{
    std::set<long> border;
    for (long id : side)
        for (long n : neighbours(mesh, id))
            if (kept.count(n) == 0)
            {
                border.insert(id);
                break;
            }
    return border;
}

// With L = 90, a vertex at polar 95 is upper and one at exactly 96 is lower.
void CoreCR::classifyVerticesEpicanthus(felnHalfMesh& mesh, const std::set<long>& side, std::set<long>& upper,
                                        std::set<long>& lower, float L)
{
    for (long id : side)
    {
        if (pointOf(mesh, id)->polar < L + 6.0f)
            upper.insert(id);
        else
            lower.insert(id);
    }
}

void CoreCR::classifyVerticesZygomatic(felnHalfMesh& mesh, const std::set<long>& upper, const std::set<long>& lower,
                                       std::set<long>& junction, std::set<long>& remainingLower)
{
    for (long id : lower)
    {
        bool touchesUpper = false;
        for (long n : neighbours(mesh, id))
            touchesUpper = touchesUpper || upper.count(n) != 0;
        (touchesUpper ? junction : remainingLower).insert(id);
    }
}

// Upper, junction and remainingLower divide the side without overlap, while windowBorder cuts
// across them. The upper and lower sets must be filled before the junction can be found, as it
// consists of the lower vertices with an upper neighbour.
void CoreCR::classifyVerticesTemporal(felnHalfMesh& mesh, const std::set<long>& kept, const std::set<long>& side,
                                      float L, TemporalSets& sets)
{
    sets = TemporalSets{};
    sets.windowBorder = zygomaticBorderVertices(mesh, kept, side);
    classifyVerticesEpicanthus(mesh, side, sets.upper, sets.lower, L);
    classifyVerticesZygomatic(mesh, sets.upper, sets.lower, sets.junction, sets.remainingLower);
}

// Border vertices move by one thickness whether tagged or not; the others move only if tagged.
void CoreCR::ajustTopEpicanthusVertices(const std::set<long>& upper, const std::set<long>& windowBorder,
                                        felnHalfMesh& mesh, const CRVolumeGeometry& geometry, int thickness)
{
    const float t = static_cast<float>(thickness);
    for (long id : upper)
    {
        Vertex* v = mesh.vertexMap().at(id);
        if (windowBorder.count(id) != 0)
        {
            moveInward(mesh, id, t, geometry);
            v->tagged = 0;
        }
        else if (v->tagged != 0)
        {
            // valleyStep is compared with 2.5 thicknesses. For thickness 10, a valley at 18 gives
            // a move of 8, the part beyond the thickness; a valley at 30 is too deep to follow,
            // and the move is 10.
            const float d = v->valleyStep;
            moveInward(mesh, id, 2.5 * thickness > d ? d - t : t, geometry);
            v->tagged = 0;
        }
    }
}

// Moves every junction vertex, tagged or not. This has to precede ajustBelowZygomaticVertices3,
// which anchors its planes at the moved junction positions.
void CoreCR::ajustTopZygomaticVertices(const std::set<long>& junction, const std::set<long>& windowBorder,
                                       felnHalfMesh& mesh, const CRVolumeGeometry& geometry,
                                       const std::uint16_t* smoothed, int thickness)
{
    const float t = static_cast<float>(thickness);
    std::vector<int> peaks, valleys;
    for (long id : junction)
    {
        Vertex* v = mesh.vertexMap().at(id);
        float move = t;
        if (windowBorder.count(id) != 0)
        {
            // A window-border vertex that phase I stopped at the thickness goes
            // one thickness further; one that reached its valley goes one
            // thickness, as the window-border vertices above it do.
            move = v->tagged != 0 ? 2.0f * t : t;
        }
        else
        {
            const float d = v->valleyStep;
            if (d > 2.5 * thickness)
            {
                // Far valley: go halfway. Thickness 10 and valley 30 give 10.
                move = (d - t) * 0.5f;
            }
            else if (d - t > t)
            {
                // Valley between 2 and 2.5 thicknesses: go the whole remainder. Thickness 10 and
                // valley 24 give 14.
                move = d - t;
            }
            else
            {
                // The stored valley is at most two thicknesses deep, so a new profile is taken
                // from the vertex's current position. Its first valley is used, not its darkest;
                // the index counts unit steps along the normal as long as no sample fell outside
                // the volume.
                std::vector<float> profile = inwardProfile(mesh, id, smoothed, geometry, 51);
                smoothSignal(profile);
                find_peaks_and_valleys_without_percentil(profile, peaks, valleys);
                if (valleys.empty())
                {
                    move = t;
                }
                else
                {
                    const float first = static_cast<float>(valleys.front());
                    // For thickness 10, a first valley at 12 gives a move of 12, and one at 30
                    // gives (30 - 10) / 2 = 10.
                    move = 2.5 * thickness > first ? first : (first - t) * 0.5f;
                }
            }
        }
        moveInward(mesh, id, move, geometry);
        v->tagged = 0;
    }
}

// Flattens the lower region: each vertex is projected onto the plane with normal u through its
// nearest junction vertex. Junction vertices are not in remainingLower, so the anchors stay fixed
// during the loop and the visiting order does not matter.
void CoreCR::ajustBelowZygomaticVertices3(const std::set<long>& windowBorder, const std::set<long>& remainingLower,
                                          const std::set<long>& junction, felnHalfMesh& mesh, float a0)
{
    // Without a window border there is no side to orient the plane by: the
    // lower vertices stay where phase I put them.
    if (windowBorder.empty())
        return;
    // A border vertex within 20 of a0 marks the a0 side; the sign mirrors the normal in x for the
    // other fossa. The length before normalizing is 1.5, so u is (±2/3, 1/3, 2/3).
    const float s = std::fabs(pointOf(mesh, *windowBorder.begin())->azimuth - a0) < 20.0f ? 1.0f : -1.0f;
    float u[3] = {s, 0.5f, 1.0f};
    felnHalfMesh::normalize(u);
    for (long id : remainingLower)
    {
        Point3D* v = static_cast<Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
        const Point3D* nearest = nullptr;
        float best = 10000000.0f;
        for (long j : junction)
        {
            const Point3D* c = pointOf(mesh, j);
            const float dx = v->x - c->x, dy = v->y - c->y, dz = v->z - c->z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (distance < best)
            {
                best = distance;
                nearest = c;
            }
        }
        // Reached when the junction is empty; the vertex then keeps its position.
        if (nearest == nullptr)
        {
            std::cerr << "CoreCR::ajustBelowZygomaticVertices3 -> p2 is null!" << std::endl;
            continue;
        }
        // Signed distance from the plane. An offset of (3, 0, 0) with s = 1 gives 2, and
        // subtracting 2u leaves (5/3, -2/3, -4/3), which is perpendicular to u.
        const float along = (v->x - nearest->x) * u[0] + (v->y - nearest->y) * u[1] + (v->z - nearest->z) * u[2];
        v->x -= along * u[0];
        v->y -= along * u[1];
        v->z -= along * u[2];
    }
}

// Runs the correction in a fixed order: settle the near-valley vertices, tag the dark faces on
// both sides, then move the vertices of each side.
void CoreCR::adjustTemporalFossae(felnHalfMesh& mesh, const std::set<long>& kept, const std::vector<long>& bands,
                                  const FaceWindow& window, const CRVolumeGeometry& geometry,
                                  const std::uint16_t* smoothed, int thickness)
{
    // The tolerance is truncated: thickness 12 gives 2, and below 5 it is 0, so only an exact
    // match passes. This comes before the dark faces are tagged, because it would otherwise move
    // and untag their vertices.
    checkIsNearMinimum(mesh, kept, geometry, static_cast<int>(0.2 * thickness), thickness);
    std::set<long> side1, side2;
    divideTemporal(mesh, bands, side1, side2);
    // The intensity at which the cumulative count of nonzero voxels reaches 60 percent; it serves
    // as the bright threshold for both sides.
    const int white = estimateWhiteIntensity(smoothed, geometry.dimensions[0], geometry.dimensions[1],
                                             geometry.dimensions[2]);
    // The returned faces are not needed here; the calls are made for the vertex tags they leave.
    expandTemporalRegion(mesh, side1, geometry, smoothed, white, window);
    expandTemporalRegion(mesh, side2, geometry, smoothed, white, window);
    for (const std::set<long>* side : {&side1, &side2})
    {
        TemporalSets sets;
        classifyVerticesTemporal(mesh, kept, *side, window.L, sets);
        ajustTopEpicanthusVertices(sets.upper, sets.windowBorder, mesh, geometry, thickness);
        ajustTopZygomaticVertices(sets.junction, sets.windowBorder, mesh, geometry, smoothed, thickness);
        ajustBelowZygomaticVertices3(sets.windowBorder, sets.remainingLower, sets.junction, mesh, window.a0);
    }
}
