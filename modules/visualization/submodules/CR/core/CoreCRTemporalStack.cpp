// The temporal layer stack: the face cut out between two temporal points,
// phase I with the temporal fossa adjustment, layers from temple to temple.
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include "modules/visualization/submodules/CR/core/CRLayerRecording.h"

#include <algorithm>
#include <cmath>

using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

// Gathers the ids of the loops around one vertex. The outer loop has to be left out because it
// sits in the face map under an id of its own and would otherwise be hidden like a triangle. The
// set absorbs a face that is met again through another of its corners.
void CoreCR::markTrianglesAdjtoVertex(felnHalfMesh& mesh, long vertex, std::set<long>& faces)
{
    for (const HalfEdge* h : mesh.outgoingHalfEdges(mesh.vertexMap().at(vertex)))
        if (h->loop != mesh.getOuterLoop())
            faces.insert(h->loop->id);
}

// Spans a window of directions between the surface vertices nearest to the two temporal points and
// hides the faces that touch a vertex inside it. Hidden faces keep their links, so findNewBorder
// can still walk across them. If that walk throws, newBorder is as it came, because findNewBorder
// appends to it as its last step.
void CoreCR::faceRemoval(felnHalfMesh& mesh, const std::set<long>& ids, FaceWindow& window,
                         std::vector<long>& newBorder, const float rightPoint[3], const float leftPoint[3])
{
    if (ids.empty())
        throw CRError("There is no surface to cut the face out of.");
    window = FaceWindow{};
    auto nearest = [&](const float point[3]) {
        // Stays -1 when no vertex is closer than the starting distance. On a tie the lower id
        // wins, since the set is read in ascending order and the test is strict.
        long best = -1;
        float bestDistance = 1000000.0f;
        for (long id : ids)
        {
            const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
            const float dx = p->x - point[0], dy = p->y - point[1], dz = p->z - point[2];
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = id;
            }
        }
        return best;
    };
    const long right = nearest(rightPoint);
    const long left = nearest(leftPoint);
    if (right == -1 || left == -1)
        throw CRError("The temporal points lie too far from the surface.");
    const Point3D* r = static_cast<const Point3D*>(mesh.vertexMap().at(right)->GeomPtr);
    const Point3D* s = static_cast<const Point3D*>(mesh.vertexMap().at(left)->GeomPtr);
    window.a0 = std::min({window.a0, r->azimuth, s->azimuth});
    // The bound reaches 5 degrees further towards +z than the temples: with polar angles 80 and
    // 84, and a starting L above 80, it becomes 75.
    window.L = std::min({window.L, r->polar, s->polar}) - 5.0f;
    window.a1 = std::max({window.a1, r->azimuth, s->azimuth});
    window.polarMax = std::max({window.polarMax, r->polar, s->polar});

    std::set<long> removed;
    for (long id : ids)
    {
        const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
        // The polar range runs on to 180, so polarMax plays no part in the cut. Azimuths are
        // compared as plain numbers, without wrapping at 360.
        if (p->polar >= window.L && p->polar <= 180.0f && p->azimuth >= window.a0 && p->azimuth <= window.a1)
            markTrianglesAdjtoVertex(mesh, id, removed);
    }
    for (long face : removed)
        mesh.faceMap().at(face)->active = 0;
    try
    {
        findNewBorder(removed, newBorder, mesh);
    }
    catch (const CRError&)
    {
        // Leave the surface as it came.
        for (long face : removed)
            mesh.faceMap().at(face)->active = 1;
        throw;
    }
}

// Builds the border of the remaining surface as one closed cycle of vertex ids: first along the
// rim of the cut, then along what is left of the old border. The removed faces must already be
// inactive, since that flag is what tells the two sides apart.
void CoreCR::findNewBorder(const std::set<long>& removed, std::vector<long>& newBorder, felnHalfMesh& mesh)
{
    const Loop* outer = mesh.getOuterLoop();
    auto active = [&](const Loop* loop) { return loop != outer && loop->type == Loop::FACE && loop->active != 0; };

    // 1. Where the old border enters the removed region and where it leaves it.
    HalfEdge* entry = nullptr;
    HalfEdge* exit = nullptr;
    int found = 0;
    for (long id : removed)
    {
        HalfEdge* e = mesh.faceMap().at(id)->half;
        for (int k = 0; k < 3; ++k, e = e->next)
        {
            if (e->twin->loop != outer)
                continue;
            // The outer half-edge after this one borders a face that stays, so the removed stretch
            // ends here and exit starts the surviving border.
            if (active(e->twin->next->twin->loop))
            {
                exit = e->twin->next;
                ++found;
            }
            // The outer half-edge before this one borders a face that stays, so the old border
            // runs into the removed stretch at the origin of entry.
            if (active(e->twin->prev->twin->loop))
            {
                entry = e->twin;
                ++found;
            }
        }
        if (found == 2)
            break;
    }
    if (entry == nullptr || exit == nullptr)
        throw CRError("The face window does not reach the border of the surface.");

    // 2. Along the edge of the removed region, from the entry to the exit.
    const std::size_t limit = 2 * mesh.edgeMap().size() + 8;
    std::vector<long> walk;
    HalfEdge* h = entry;
    walk.push_back(h->origin->id);
    for (;;)
    {
        std::size_t turns = 0;
        // Turn about the current vertex, through the hidden faces, until the face across h is one
        // that stays. Then h runs along the rim of the cut.
        while (!active(h->twin->loop))
        {
            h = h->twin->next;
            if (++turns > limit)
                throw CRError("The edge of the face window cannot be followed.");
        }
        h = h->next;
        if (h->origin == exit->origin)
            break;
        walk.push_back(h->origin->id);
        if (walk.size() > limit)
            throw CRError("The edge of the face window cannot be followed.");
    }

    // 3. Then the rest of the old border, from the exit round to the entry.
    walk.push_back(exit->origin->id);
    // The origin of entry opened the walk, so the loop stops before it and no vertex repeats at
    // the seam. With an old border 1 to 6, entry leaving 2, exit leaving 4 and a rim through 9,
    // the result is 2, 9, 4, 5, 6, 1.
    for (HalfEdge* o = exit->next; o != entry; o = o->next)
    {
        walk.push_back(o->origin->id);
        if (walk.size() > limit)
            throw CRError("The border of the surface does not close.");
    }
    newBorder.insert(newBorder.end(), walk.begin(), walk.end());
}

void CoreCR::meninge_temporal_uncovered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh,
                                        const std::set<long>& ids, const FaceWindow& window, bool skipMeasuring,
                                        int thickness)
{
    const CRVolume volume(acquisition);
    const CRVolumeGeometry& g = volume.geometry();
    const std::vector<long> bands = estimateInitialTemporal(mesh, ids, window.a0, window.a1, window.L,
                                                            window.polarMax, 30.0f);
    const CRVoxelBuffer smoothed =
        smoothVolume(volume.voxels(), g.dimensions[0], g.dimensions[1], g.dimensions[2], 2.0f, 4);
    std::vector<long> faces;
    // Hidden faces are not listed, so kept holds the corners of what the cut left, while ids still
    // spans the surface from before it.
    mesh.getAllFaces(&faces);
    const std::set<long> kept = crlayers::cornersOf(mesh, faces);
    std::vector<float> depths;
    measureAndRunPhaseI(mesh, kept, ids, smoothed.data(), g, skipMeasuring, thickness, 55, &depths);
    report(55);
    adjustTemporalFossae(mesh, kept, bands, window, g, smoothed.data(), m_thickness);
}

int CoreCR::cropSemiAutomaticUncovered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh,
                                       bool skipMeasuring, int thickness, CRLayerSlots& layers, CRLayerSlots& loops,
                                       float& depthStep, const float rightPoint[3], const float leftPoint[3])
{
    const CRVolume volume(acquisition);
    const CRVolumeGeometry& g = volume.geometry();
    report(0);
    const std::vector<long> faces = crlayers::facesToLayer(mesh);
    const std::set<long> corners = crlayers::cornersOf(mesh, faces);

    // The ruler and the face list are taken before the cut and before the first displacement.
    const crlayers::SurfaceRuler ruler(mesh, corners, g);
    m_layerDepths.clear();

    FaceWindow window;
    std::vector<long> border;
    faceRemoval(mesh, corners, window, border, rightPoint, leftPoint);

    displaceMesh(mesh, corners, 5.0f, g);
    crlayers::recordLoop(mesh, border, loops[0]);
    crlayers::recordLayer(mesh, faces, layers[0]);
    m_layerDepths.push_back(ruler.meanDepth(mesh, faces));
    // Undo the step of 5 made for recording slot 0, so that the measuring below starts from the
    // original depth.
    displaceMesh(mesh, corners, -5.0f, g);

    meninge_temporal_uncovered(acquisition, mesh, corners, window, skipMeasuring, thickness);
    suavizarMesh(mesh, 2);
    // The vertices may have moved since the normals were last computed, so refresh them before the
    // next displacement.
    mesh.computeNormals();
    displaceMesh(mesh, corners, 7.0f, g);
    return crlayers::recordStack(*this, mesh, corners, faces, border, g, layers, loops, depthStep, ruler,
                                 m_layerDepths);
}
