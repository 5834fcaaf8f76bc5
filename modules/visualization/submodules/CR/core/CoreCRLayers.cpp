// Phase I (each vertex to the dark band under the scalp) and the covered
// layer stack.
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include "modules/visualization/submodules/CR/core/CRLayerRecording.h"

#include <algorithm>
#include <cmath>

using felnEntities::HalfEdge;
using felnEntities::Point3D;
using felnEntities::Vertex;

namespace crlayers
{

// Throws before the caller has displaced or recorded anything, so an empty mesh leaves the layer
// slots untouched.
std::vector<long> facesToLayer(felnHalfMesh& mesh)
{
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    if (faces.empty())
        throw CRError("There is no surface to compute the layers from.");
    return faces;
}

// Collects each corner once, however many of the faces share it. The displacement steps rely on
// this set to name a vertex a single time.
std::set<long> cornersOf(felnHalfMesh& mesh, const std::vector<long>& faces)
{
    std::set<long> corners;
    std::vector<long> ids;
    for (long face : faces)
    {
        ids.clear();
        mesh.getFVertices(face, &ids);
        corners.insert(ids.begin(), ids.end());
    }
    return corners;
}

// Appends the corner coordinates face by face and never clears the slot, so a slot has to arrive
// empty. Walking the same face list for each layer keeps the triangles in the same order from
// layer to layer, as long as the active flags do not change in between.
void recordLayer(felnHalfMesh& mesh, const std::vector<long>& faces, std::vector<float>& slot)
{
    std::vector<long> ids;
    for (long face : faces)
    {
        const auto it = mesh.faceMap().find(face);
        if (it == mesh.faceMap().end() || it->second->active == 0)
            continue;
        ids.clear();
        mesh.getFVertices(face, &ids);
        for (long id : ids)
        {
            const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
            slot.push_back(p->x);
            slot.push_back(p->y);
            slot.push_back(p->z);
        }
    }
}

std::vector<long> outerLoopVertices(felnHalfMesh& mesh)
{
    std::vector<long> loop;
    HalfEdge* start = mesh.getBoundary();
    if (start == nullptr)
        return loop;
    // Bounds the walk in case the next pointers run into a cycle that never returns to the start
    // half-edge, which would otherwise loop forever.
    const std::size_t limit = 2 * mesh.edgeMap().size() + 8;
    HalfEdge* h = start;
    do
    {
        loop.push_back(h->origin->id);
        h = h->next;
    } while (h != nullptr && h != start && loop.size() <= limit);
    return loop;
}

// Takes vertex ids rather than walking the border again, so point k of every recorded loop is the
// same vertex at a different depth.
void recordLoop(felnHalfMesh& mesh, const std::vector<long>& vertices, std::vector<float>& slot)
{
    for (long id : vertices)
    {
        const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
        slot.push_back(p->x);
        slot.push_back(p->y);
        slot.push_back(p->z);
    }
}

// Takes a snapshot of where each vertex lies, in physical coordinates, and of its unit normal.
// Later depths are measured against this copy, so it has to be built before the mesh moves.
// Vertices without geometry or without a usable normal get no entry and are left out of the mean.
SurfaceRuler::SurfaceRuler(felnHalfMesh& mesh, const std::set<long>& vertices, const CRVolumeGeometry& geometry)
    : m_geometry(geometry)
{
    for (long id : vertices)
    {
        const auto it = mesh.vertexMap().find(id);
        if (it == mesh.vertexMap().end() || it->second->GeomPtr == nullptr)
            continue;
        const Point3D* p = static_cast<const Point3D*>(it->second->GeomPtr);
        Place place;
        const float view[3] = {p->x, p->y, p->z};
        geometry.toPhysical(view, place.position);
        // View coordinates scale physical ones uniformly: the normal's
        // direction is the same in both.
        const float length = std::sqrt(p->nx * p->nx + p->ny * p->ny + p->nz * p->nz);
        // Written as a negated comparison so that a NaN length is rejected along with zero.
        if (!(length > 0.0f))
            continue;
        place.normal[0] = p->nx / length;
        place.normal[1] = p->ny / length;
        place.normal[2] = p->nz / length;
        m_places[id] = place;
    }
}

// Averages signed distances over the corners of the active faces, counting a shared corner once.
// Returns 0 when no corner has a recorded place.
float SurfaceRuler::meanDepth(felnHalfMesh& mesh, const std::vector<long>& faces) const
{
    std::vector<long> active;
    for (long face : faces)
    {
        const auto it = mesh.faceMap().find(face);
        if (it != mesh.faceMap().end() && it->second->active != 0)
            active.push_back(face);
    }
    double sum = 0.0;
    std::size_t count = 0;
    for (long id : cornersOf(mesh, active))
    {
        const auto place = m_places.find(id);
        if (place == m_places.end())
            continue;
        const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
        const float view[3] = {p->x, p->y, p->z};
        float now[3];
        m_geometry.toPhysical(view, now);
        // Start minus current position, projected on the original outward normal: positive inward,
        // negative outward. A vertex pushed 5 mm out along that normal gives -5, and sideways
        // drift adds nothing.
        double depth = 0.0;
        for (int axis = 0; axis < 3; ++axis)
            depth += double(place->second.position[axis] - now[axis]) * place->second.normal[axis];
        sum += depth;
        ++count;
    }
    return count > 0 ? static_cast<float>(sum / double(count)) : 0.0f;
}

// Expects layer 0 to be recorded already and fills the slots from 1 on, moving the mesh one step
// inward before each recording. Returns the number of slots used, layer 0 included.
int recordStack(CoreCR& core, felnHalfMesh& mesh, const std::set<long>& moving, const std::vector<long>& faces,
                const std::vector<long>& loop, const CRVolumeGeometry& geometry, CRLayerSlots& layers,
                CRLayerSlots& loops, float& depthStep, const SurfaceRuler& ruler, std::vector<float>& depths)
{
    // Dividing the sum of three spacings by 6 gives half their mean. With 1 mm voxels the step is
    // 0.5 mm, so 90 inward layers cover 45 mm and the count returned is 91, if there are that many
    // slots.
    const float step = (geometry.spacing[0] + geometry.spacing[1] + geometry.spacing[2]) / 6.0f;
    depthStep = step;
    int count = 1;
    float covered = 0.0f;
    // The slots end at the last one: a finer spacing than 45 / 630 mm stops
    // there instead of running past them.
    const int expected = std::min(kCRLayerSlotCount, 1 + static_cast<int>(std::ceil(45.0f / step)));
    do
    {
        // The expected count only scales the progress; the loop itself ends on the accumulated
        // distance or the last slot.
        if (count % 8 == 0)
            core.reportProgress(60 + 40 * count / expected);
        core.displaceMesh(mesh, moving, -step, geometry);
        recordLoop(mesh, loop, loops[count]);
        recordLayer(mesh, faces, layers[count]);
        depths.push_back(ruler.meanDepth(mesh, faces));
        ++count;
        covered += step;
    } while (covered < 45.0f && count < kCRLayerSlotCount);
    return count;
}

} // namespace crlayers

// Samples the smoothed volume along the inward normal, picks the darkest valley and uses its index
// in the profile as the distance to move in mm. The findings are stored on the vertex along the
// way.
void CoreCR::phaseICovered(const std::uint16_t* smoothed, felnHalfMesh& mesh, long vertex,
                           const CRVolumeGeometry& geometry, int thickness, std::vector<float>* depths)
{
    Vertex* v = mesh.vertexMap().at(vertex);
    Point3D* p = static_cast<Point3D*>(v->GeomPtr);
    std::vector<float> profile = inwardProfile(mesh, vertex, smoothed, geometry, 51);
    // Keeps the position and normal the search started from, because the move at the end
    // overwrites the position.
    v->searchPosition[0] = p->x;
    v->searchPosition[1] = p->y;
    v->searchPosition[2] = p->z;
    v->searchNormal[0] = p->nx;
    v->searchNormal[1] = p->ny;
    v->searchNormal[2] = p->nz;

    smoothSignal(profile);
    std::vector<int> peaks, valleys;
    find_peaks_and_valleys(profile, peaks, valleys, &v->peakThreshold);
    int darkest = 0;
    const int depth = darkestValley(profile, valleys, &darkest);

    if (!valleys.empty())
    {
        v->valleyStep = v->valleyStepFound = static_cast<float>(depth);
        v->valleyFound = 1;
        v->valleyIntensity = darkest;
        // These two fields receive the first valley in the list, which need not be the darkest
        // one.
        v->peakStep = static_cast<float>(valleys.front());
        v->peakIntensity = static_cast<int>(profile[valleys.front()]);
    }
    else
    {
        // valleyFound is not reset here, so it tells whether an earlier search of this vertex
        // found a valley.
        if (v->valleyFound == 0)
        {
            v->valleyStep = v->valleyStepFound = static_cast<float>(thickness);
            v->valleyIntensity = -1;
        }
        else
        {
            v->valleyStep = v->valleyStepFound = 0.0f;
            v->valleyIntensity = profile.empty() ? -1 : static_cast<int>(profile.front());
        }
        v->peakStep = -1.0f;
        v->peakIntensity = -1;
    }
    // The depth goes in before it is limited to the thickness, and as 0 when there was no valley.
    if (depths != nullptr && p->polar < 100.0f)
        depths->push_back(static_cast<float>(depth));

    float move = static_cast<float>(depth);
    // With a thickness of 12, a valley at 9 moves the vertex 9 mm, while one at 18 moves it 12 mm
    // and tags it. An empty profile also moves it the full thickness and tags it; a profile
    // without valleys leaves it in place.
    if (depth > thickness || profile.empty())
    {
        v->tagged = 1;
        move = static_cast<float>(thickness);
    }
    moveInward(mesh, vertex, move, geometry);
}

void CoreCR::measureAndRunPhaseI(felnHalfMesh& mesh, const std::set<long>& measuredOn, const std::set<long>& moving,
                                 const std::uint16_t* smoothed, const CRVolumeGeometry& geometry, bool skipMeasuring,
                                 int thickness, int progressEnd, std::vector<float>* depths)
{
    m_thickness = thickness;
    if (skipMeasuring)
    {
        // Without a vertex on the top of the head there is nothing to measure
        // the scalp on: the thickness handed in stands.
        const int measured = estimateMeasure(mesh, measuredOn, smoothed, geometry);
        // A negative result means that no vertex counted; 0 is accepted as a measurement.
        if (measured >= 0)
            m_thickness = measured;
    }
    report(25);
    std::size_t done = 0;
    for (long id : moving)
    {
        if (++done % 64 == 0)
            report(25 + static_cast<int>((progressEnd - 25) * done / moving.size()));
        phaseICovered(smoothed, mesh, id, geometry, m_thickness, depths);
    }
}

void CoreCR::meninge_temporal_covered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh,
                                      bool skipMeasuring, int thickness)
{
    const CRVolume volume(acquisition);
    const CRVolumeGeometry& g = volume.geometry();
    const CRVoxelBuffer smoothed =
        smoothVolume(volume.voxels(), g.dimensions[0], g.dimensions[1], g.dimensions[2], 2.0f, 4);
    std::vector<long> all;
    mesh.getAllVertices(&all);
    const std::set<long> ids(all.begin(), all.end());
    measureAndRunPhaseI(mesh, ids, ids, smoothed.data(), g, skipMeasuring, thickness, 60, nullptr);
}

int CoreCR::cropSemiAutomaticCovered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh,
                                     bool skipMeasuring, int thickness, CRLayerSlots& layers, CRLayerSlots& loops,
                                     float& depthStep)
{
    const CRVolume volume(acquisition);
    const CRVolumeGeometry& g = volume.geometry();
    report(0);
    const std::vector<long> faces = crlayers::facesToLayer(mesh);
    const std::set<long> corners = crlayers::cornersOf(mesh, faces);
    // Must come before the first displacement, since all layer depths refer to the surface as
    // handed in.
    const crlayers::SurfaceRuler ruler(mesh, corners, g);
    m_layerDepths.clear();

    displaceMesh(mesh, corners, 5.0f, g);
    // The border ids are read once and reused for every layer.
    const std::vector<long> border = crlayers::outerLoopVertices(mesh);
    crlayers::recordLoop(mesh, border, loops[0]);
    crlayers::recordLayer(mesh, faces, layers[0]);
    m_layerDepths.push_back(ruler.meanDepth(mesh, faces));
    displaceMesh(mesh, corners, -5.0f, g);

    meninge_temporal_covered(acquisition, mesh, skipMeasuring, thickness);
    suavizarMesh(mesh, 2);
    mesh.computeNormals();
    // Starts the stack 5 mm outside the smoothed surface. With a 0.5 mm step, layer 1 lies about
    // 4.5 mm above that surface and layer 10 about on it.
    displaceMesh(mesh, corners, 5.0f, g);
    return crlayers::recordStack(*this, mesh, corners, faces, border, g, layers, loops, depthStep, ruler,
                                 m_layerDepths);
}
