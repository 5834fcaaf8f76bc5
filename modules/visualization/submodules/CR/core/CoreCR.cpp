// The scalp surface: a subdivided sphere around the volume, cut along an
// axial plane and shrunk onto the head; and the surface operations that the
// layer computations share (moves along normals, smoothing).
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include "modules/visualization/submodules/CR/core/CRLayerRecording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iostream>
#include <locale>
#include <sstream>

using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

namespace
{

// Vectors no longer than this are left undivided by normalize and cross3D, which avoids dividing
// by zero.
constexpr float kSmallestNormalFloat = 1.1754944e-38f;

// Base icosahedron: unit radius, vertex 0 at +z.
constexpr float kIcosahedronZ = 0.44729084f;
// Radius of the two vertex rings: its square plus the square of kIcosahedronZ is 1, so the ring
// vertices lie on the unit sphere like the two poles.
constexpr double kIcosahedronR = 0.8943885627524987;
// Vertex 0 is the top pole, 11 the bottom pole, odd numbers form the upper ring and even numbers 2
// to 10 the lower one. All triangles are listed clockwise as seen from outside. A new or changed
// entry must keep that winding, because neighbouring triangles have to run along their shared edge
// in opposite directions to pair up as twins.
constexpr int kTriangleIndices[20][3] = {
    {0, 3, 1},  {0, 5, 3},  {0, 7, 5},  {0, 9, 7},  {0, 1, 9},  {2, 4, 11}, {4, 6, 11},
    {6, 8, 11}, {8, 10, 11}, {10, 2, 11}, {1, 3, 2},  {3, 4, 2},  {3, 5, 4},  {5, 6, 4},
    {5, 7, 6},  {7, 8, 6},  {7, 9, 8},  {9, 10, 8}, {9, 1, 10}, {1, 2, 10}};

Point3D* geometryOf(felnHalfMesh& mesh, long id)
{
    return static_cast<Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
}

const Point3D* geometryOf(const Vertex* v)
{
    return static_cast<const Point3D*>(v->GeomPtr);
}

// Angle in degrees between +z and the unit normal of the face of h, from
// (h.next.origin - h.origin) x (h.prev.origin - h.origin).
float tiltFromZ(const HalfEdge* h)
{
    const Point3D* o = geometryOf(h->origin);
    const Point3D* n = geometryOf(h->next->origin);
    const Point3D* p = geometryOf(h->prev->origin);
    const float u[3] = {n->x - o->x, n->y - o->y, n->z - o->z};
    const float v[3] = {p->x - o->x, p->y - o->y, p->z - o->z};
    float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    felnHalfMesh::normalize(c);
    // Rounding can leave a unit normal's z slightly beyond 1, for which acos would return NaN.
    return std::acos(std::clamp(c[2], -1.0f, 1.0f)) * 180.0f / 3.1415927f;
}

} // namespace

// ---------------------------------------------------------------- the sphere

long CoreCR::verticeExist(const KnownVertices& known, const float point[3])
{
    // Exact comparison is enough here: two triangles that share an edge compute its midpoint from
    // the same two ends, and p + q equals q + p to the bit. The list refers to the live mesh
    // points, so it is only valid while those still have their unit-sphere positions.
    for (const auto& [geometry, id] : known)
        if (geometry->x == point[0] && geometry->y == point[1] && geometry->z == point[2])
            return id;
    return -1;
}

// Splits the triangle into three corner triangles and a middle one, and recurses until level 0,
// where the triangle goes into the mesh. One base triangle becomes 4^level triangles, so level 3
// gives 64. Vertices are created only at level 0, and `known` must be shared by all calls for one
// sphere, or neighbouring triangles would get separate copies of their common corners.
void CoreCR::subdivide(felnHalfMesh& mesh, const float a[3], const float b[3], const float c[3], std::vector<long>& ids,
                       int& count, int level, KnownVertices& known)
{
    if (level > 0)
    {
        // The sum is not halved because scaling to unit length removes the factor. This pushes the
        // midpoint out onto the unit sphere, which requires a sphere of radius 1 centred on the
        // origin at this stage.
        auto midpoint = [](const float p[3], const float q[3], float out[3]) {
            out[0] = p[0] + q[0];
            out[1] = p[1] + q[1];
            out[2] = p[2] + q[2];
            const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            out[0] /= length;
            out[1] /= length;
            out[2] /= length;
        };
        float ab[3], bc[3], ca[3];
        midpoint(a, b, ab);
        midpoint(b, c, bc);
        midpoint(c, a, ca);
        // Each child lists its corners in the same rotational order as the parent, so the winding
        // of the base triangles carries through every level.
        subdivide(mesh, a, ab, ca, ids, count, level - 1, known);
        subdivide(mesh, b, bc, ab, ids, count, level - 1, known);
        subdivide(mesh, c, ca, bc, ids, count, level - 1, known);
        subdivide(mesh, ab, bc, ca, ids, count, level - 1, known);
        return;
    }
    long corner[3];
    const float* points[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
    {
        corner[k] = verticeExist(known, points[k]);
        if (corner[k] != -1)
            continue;
        Point3D* geometry = mesh.newPoint();
        geometry->x = points[k][0];
        geometry->y = points[k][1];
        geometry->z = points[k][2];
        corner[k] = mesh.addVertex(-1, geometry);
        ids.push_back(corner[k]);
        ++count;
        known.emplace_back(geometry, corner[k]);
    }
    mesh.addTriangle(-1, corner[0], corner[1], corner[2], nullptr);
}

// Builds the sphere at unit size about the origin, then scales it and finally shifts it to the
// centre. Scaling or shifting earlier would break both the midpoint projection and the exact
// lookup of known vertices. The result has 20 * 4^level triangles: 1280 at level 3.
void CoreCR::makeSphere_ICOSAHEDRON(felnHalfMesh& mesh, float radius, float cx, float cy, float cz, int level)
{
    float base[12][3];
    base[0][0] = 0.0f;
    base[0][1] = 0.0f;
    base[0][2] = 1.0f;
    for (int k = 0; k < 5; ++k)
    {
        // The lower ring is turned by half a step against the upper one: for k = 1, vertex 3 sits
        // at 72 degrees and vertex 4 at 108 degrees.
        const double upper = (72.0 * k) * 3.141592653589793 / 180.0;
        const double lower = (72.0 * k + 36.0) * 3.141592653589793 / 180.0;
        base[2 * k + 1][0] = static_cast<float>(kIcosahedronR * (k == 0 ? 1.0 : std::cos(upper)));
        base[2 * k + 1][1] = static_cast<float>(kIcosahedronR * (k == 0 ? 0.0 : std::sin(upper)));
        base[2 * k + 1][2] = kIcosahedronZ;
        base[2 * k + 2][0] = static_cast<float>(kIcosahedronR * std::cos(lower));
        base[2 * k + 2][1] = static_cast<float>(kIcosahedronR * std::sin(lower));
        base[2 * k + 2][2] = -kIcosahedronZ;
    }
    base[11][0] = 1.2246469e-16f;
    base[11][1] = 0.0f;
    base[11][2] = -1.0f;

    KnownVertices known;
    std::vector<long> ids;
    int count = 0;
    // The twelve corners are registered before subdividing, so that the level 0 triangles find
    // them by their exact coordinates instead of adding them again.
    for (const auto& corner : base)
    {
        Point3D* geometry = mesh.newPoint();
        geometry->x = corner[0];
        geometry->y = corner[1];
        geometry->z = corner[2];
        const long id = mesh.addVertex(-1, geometry);
        ids.push_back(id);
        ++count;
        known.emplace_back(geometry, id);
    }
    for (const auto& face : kTriangleIndices)
        subdivide(mesh, base[face[0]], base[face[1]], base[face[2]], ids, count, level, known);

    for (const auto& entry : mesh.vertexMap())
    {
        Point3D* p = static_cast<Point3D*>(entry.second->GeomPtr);
        p->x *= radius;
        p->y *= radius;
        p->z *= radius;
    }
    // The shift follows the completed scaling; the other way round, the centre would be multiplied
    // by the radius too.
    for (const auto& entry : mesh.vertexMap())
    {
        Point3D* p = static_cast<Point3D*>(entry.second->GeomPtr);
        p->x += cx;
        p->y += cy;
        p->z += cz;
    }
}

// Stores whole-degree angles about the given centre. The centre, the radius and the vertices must
// be in the same coordinates, which is why makeCutSphere calls this before it converts the mesh to
// view coordinates.
void CoreCR::computePolarAnglesSphere(felnHalfMesh& mesh, float cx, float cy, float cz, float radius)
{
    for (const auto& entry : mesh.vertexMap())
    {
        Point3D* p = static_cast<Point3D*>(entry.second->GeomPtr);
        float azimuth = std::round(static_cast<float>(std::atan2(p->y - cy, p->x - cx) * 180.0 / M_PI));
        // atan2 gives -180 to 180, so -90 becomes 270. The shift follows the rounding, so an angle
        // of -0.4 rounds to zero and stays there instead of ending as 360.
        if (azimuth < 0.0f)
            azimuth += 360.0f;
        p->azimuth = azimuth;
        // Rounding can put a pole a hair beyond the radius; acos needs [-1, 1].
        const double cosine = std::clamp(static_cast<double>((p->z - cz) / radius), -1.0, 1.0);
        p->polar = std::round(static_cast<float>(std::acos(cosine) * 180.0 / M_PI));
    }
}

// ---------------------------------------------------------------- the cut

bool CoreCR::intersectSegment2Plane(const float normal[3], const float onPlane[3], const float start[3],
                                    const float end[3], Point3D& crossing)
{
    const double d[3] = {double(end[0]) - start[0], double(end[1]) - start[1], double(end[2]) - start[2]};
    const double den = normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2];
    // A segment parallel to the plane counts as not crossing, even when it lies in the plane.
    if (den == 0.0)
        return false;
    const double aq[3] = {double(start[0]) - onPlane[0], double(start[1]) - onPlane[1], double(start[2]) - onPlane[2]};
    // t is the fraction of the way from start to end. For a plane at z = 9 and a segment from z =
    // 8 to z = 12, it is -(-1) / 4 = 0.25. Both ends are included, so a segment that only touches
    // the plane with an end point crosses it.
    const double t = -(normal[0] * aq[0] + normal[1] * aq[1] + normal[2] * aq[2]) / den;
    if (t < 0.0 || t > 1.0)
        return false;
    crossing.x = static_cast<float>(start[0] + t * d[0]);
    crossing.y = static_cast<float>(start[1] + t * d[1]);
    crossing.z = static_cast<float>(start[2] + t * d[2]);
    return true;
}

void CoreCR::findFacesIntersected(felnHalfMesh& mesh, std::vector<long>& band, int slice,
                                  const CRVolumeGeometry& geometry)
{
    // The plane is horizontal at z = slice in continuous voxel coordinates, so the corners are
    // converted to that system before the test. Each face enters the band at most once, because
    // the loop over its sides stops at the first crossing.
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const float onPlane[3] = {0.0f, 0.0f, static_cast<float>(slice)};
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    std::vector<long> corners;
    for (long face : faces)
    {
        corners.clear();
        mesh.getFVertices(face, &corners);
        float w[3][3];
        for (int k = 0; k < 3; ++k)
        {
            const Point3D* p = geometryOf(mesh, corners[k]);
            const float view[3] = {p->x, p->y, p->z};
            geometry.toContinuousVoxel(view, w[k]);
        }
        Point3D crossing;
        for (int k = 0; k < 3; ++k)
        {
            if (intersectSegment2Plane(normal, onPlane, w[k], w[(k + 1) % 3], crossing))
            {
                band.push_back(face);
                break;
            }
        }
    }
}

// Opens the closed surface along the band of faces that the slice crosses. It picks a face beside
// the band, walks the band's edge on that side, collects all faces reachable there and removes
// them; the band itself stays and its far edge becomes the outer loop. Everything to be removed is
// collected before any link is changed, since the walk, the fill and the edge collection all rely
// on the original next, prev and twin links.
void CoreCR::findBorder(felnHalfMesh& mesh, const std::vector<long>& bandList)
{
    const std::set<long> band(bandList.begin(), bandList.end());
    Loop* outer = mesh.getOuterLoop();
    auto inBand = [&](const Loop* loop) { return band.count(loop->id) != 0; };
    auto isFace = [&](const Loop* loop) { return loop != nullptr && loop != outer && loop->type == Loop::FACE; };

    // 1. Seed: a face beside the band tilted further from +z than its band
    //    neighbour, i.e. on the side of lower slices.
    Loop* seed = nullptr;
    for (long id : bandList)
    {
        Loop* f = mesh.faceMap().at(id);
        const float tiltF = tiltFromZ(f->half);
        HalfEdge* e = f->half;
        for (int k = 0; k < 3 && seed == nullptr; ++k, e = e->next)
        {
            Loop* g = e->twin->loop;
            if (!isFace(g) || inBand(g))
                continue;
            // With 80 degrees for the band face and 95 for its neighbour, the difference is -15
            // and the neighbour becomes the seed.
            if (tiltF - tiltFromZ(e->twin) < 0.0f)
                seed = g;
        }
        if (seed != nullptr)
            break;
    }
    // This also covers an empty band, as when the slice misses the surface altogether.
    if (seed == nullptr)
        throw CRError("The dividing slice does not cut the surface into two parts.");

    // 2. Start: the seed's first half-edge facing the band.
    HalfEdge* start = nullptr;
    HalfEdge* e = seed->half;
    // A match is certain: the seed was reached through the twin of a band face's half-edge, so at
    // least one of its sides faces the band.
    for (int k = 0; k < 3; ++k, e = e->next)
        if (inBand(e->twin->loop))
        {
            start = e;
            break;
        }

    // 3. Walk along the band's far edge, turning about the end of each
    //    border half-edge through band faces to the next one.
    std::vector<HalfEdge*> border;
    std::set<long> borderVertices;
    std::set<long> borderFaces;
    // There are two half-edges per edge, so no proper walk can be longer than this; the limit
    // keeps a walk that never returns to its start from running forever.
    const std::size_t limit = 2 * mesh.edgeMap().size() + 8;
    HalfEdge* h = start;
    do
    {
        border.push_back(h);
        borderVertices.insert(h->origin->id);
        borderFaces.insert(h->loop->id);
        HalfEdge* next = h->twin;
        std::size_t turns = 0;
        // For h running from A to B, its twin starts at B inside the band. The previous half-edge
        // of that face ends at B, so its twin starts at B again, one face further round. The loop
        // stops at the first half-edge from B whose face lies outside the band, and that one
        // continues the border.
        while (inBand(next->loop) && ++turns <= limit)
            next = next->prev->twin;
        if (turns > limit || border.size() > limit || !isFace(next->loop))
            throw CRError("The dividing slice does not cut the surface along one border.");
        h = next;
    } while (h != start);

    // 4. The region to remove: faces reached from the seed without crossing the band.
    std::set<long> region;
    std::deque<Loop*> queue{seed};
    while (!queue.empty())
    {
        Loop* f = queue.front();
        queue.pop_front();
        // A face can be queued by several neighbours before its turn comes; only its first visit
        // passes on to its sides.
        if (!region.insert(f->id).second)
            continue;
        HalfEdge* x = f->half;
        for (int k = 0; k < 3; ++k, x = x->next)
        {
            Loop* g = x->twin->loop;
            if (isFace(g) && !inBand(g) && region.count(g->id) == 0)
                queue.push_back(g);
        }
    }

    // 5. What goes: every edge of the region except the border edges, and
    //    every vertex of the region except the border vertices.
    std::set<felnEntities::Edge*> borderEdges;
    for (HalfEdge* b : border)
        borderEdges.insert(b->edge);
    std::set<felnEntities::Edge*> edges;
    for (HalfEdge* b : border)
    {
        // The prev and next links still belong to the region's own triangles here. Step 6
        // redirects them along the border, after which these two sides could no longer be found
        // this way.
        edges.insert(b->prev->edge);
        edges.insert(b->next->edge);
    }
    std::set<Vertex*> vertices;
    for (long id : region)
    {
        const Loop* f = mesh.faceMap().at(id);
        HalfEdge* x = f->half;
        for (int k = 0; k < 3; ++k, x = x->next)
        {
            if (borderFaces.count(id) == 0)
                edges.insert(x->edge);
            if (borderVertices.count(x->origin->id) == 0)
                vertices.insert(x->origin);
        }
    }
    // A region face can have two sides on the band; those edges stay.
    for (felnEntities::Edge* b : borderEdges)
        edges.erase(b);

    // 6. The border half-edges become the outer loop.
    mesh.setOuterLoop(border.front());
    for (std::size_t k = 0; k < border.size(); ++k)
    {
        HalfEdge* b = border[k];
        // Both indices wrap round: of three half-edges, number 2 is followed by number 0, and
        // number 0 is preceded by (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned
        // index from going below zero.
        b->next = border[(k + 1) % border.size()];
        b->prev = border[(k + border.size() - 1) % border.size()];
        b->loop = outer;
        // The origin may have pointed to a half-edge of a face that is about to be removed; now it
        // refers to one that stays.
        b->origin->half = b;
    }

    // 7. Unlink.
    for (Vertex* v : vertices)
        mesh.removeVertex(v);
    for (long id : region)
        mesh.removeLoop(mesh.faceMap().at(id));
    for (felnEntities::Edge* edge : edges)
        mesh.removeEdge(edge);
}

// ---------------------------------------------------------------- onto the head

CoreCR::ShrinkResult CoreCR::ajustmentHead(const CRVolume& volume, felnHalfMesh& mesh, float threshold,
                                           float largestStep)
{
    const CRVolumeGeometry& geometry = volume.geometry();
    const std::uint16_t* voxels = volume.voxels();
    ShrinkResult result;
    // Each vertex is marched inward along its normal in 1 mm steps until a voxel reaches the
    // threshold, and is moved there. The vertices need current unit normals that point outward.
    // The normals are read but not updated, so the caller has to recompute them afterwards.
    for (const auto& entry : mesh.vertexMap())
    {
        Point3D* p = static_cast<Point3D*>(entry.second->GeomPtr);
        const float view[3] = {p->x, p->y, p->z};
        float physical[3];
        geometry.toPhysical(view, physical);
        const float n[3] = {p->nx, p->ny, p->nz};
        // Where no voxel reaches the threshold, the vertex still moves the full distance inward
        // and is counted as missed.
        float target[3] = {physical[0] - largestStep * n[0], physical[1] - largestStep * n[1],
                           physical[2] - largestStep * n[2]};
        bool found = false;
        bool crossedBackground = false;
        for (int t = 0; float(t) <= largestStep; ++t)
        {
            const float q[3] = {physical[0] - t * n[0], physical[1] - t * n[1], physical[2] - t * n[2]};
            std::size_t index;
            // Steps outside the volume are passed over without counting as background, so a ray
            // that first enters the volume at a voxel at or above the threshold is counted as
            // onBorder.
            if (!geometry.voxelIndex(q, index))
                continue;
            if (static_cast<float>(voxels[index]) >= threshold)
            {
                std::copy(q, q + 3, target);
                found = true;
                if (crossedBackground)
                {
                    // The millimetre step lands up to 1 mm inside the head:
                    // back in tenths of a millimetre to where the first
                    // voxel at the threshold begins, so that the surface
                    // (and every depth measured from it) lies on the scalp.
                    for (int tenth = 1; tenth < 10; ++tenth)
                    {
                        // For a hit at t = 12, tenth = 3 tests 11.3 mm. If none of the nine
                        // positions reaches the threshold, the target stays at the whole step.
                        const float u = float(t) - 1.0f + 0.1f * float(tenth);
                        const float r[3] = {physical[0] - u * n[0], physical[1] - u * n[1], physical[2] - u * n[2]};
                        std::size_t at;
                        if (geometry.voxelIndex(r, at) && static_cast<float>(voxels[at]) >= threshold)
                        {
                            std::copy(r, r + 3, target);
                            break;
                        }
                    }
                }
                break;
            }
            crossedBackground = true;
        }
        if (!found)
            ++result.missed;
        else if (crossedBackground)
            ++result.onHead;
        else
            ++result.onBorder;
        float back[3];
        geometry.toView(target, back);
        p->x = back[0];
        p->y = back[1];
        p->z = back[2];
    }
    return result;
}

// Slightly more than half the largest extent: 200 mm gives a radius of 110 mm, so the sphere
// reaches 10 mm past the volume along that axis.
float CoreCR::sphereRadius(const CRVolumeGeometry& g)
{
    return static_cast<float>(double(g.largestExtent) * 0.55);
}

// The sphere is built in millimetres, because its radius and polar angles only make sense there,
// and converted to view coordinates before the cut. Normals computed in millimetres stay valid,
// since the conversion scales all axes alike.
std::unique_ptr<felnHalfMesh> CoreCR::makeCutSphere(const CRVolumeGeometry& g, int slice)
{
    auto mesh = std::make_unique<felnHalfMesh>();
    const float radius = sphereRadius(g);
    const float centre[3] = {static_cast<float>(g.spacing[0] * double(g.dims[0]) * 0.5),
                             static_cast<float>(g.spacing[1] * double(g.dims[1]) * 0.5),
                             static_cast<float>(g.spacing[2] * double(g.dims[2]) * 0.5)};
    makeSphere_ICOSAHEDRON(*mesh, radius, centre[0], centre[1], centre[2], 3);
    computePolarAnglesSphere(*mesh, centre[0], centre[1], centre[2], radius);
    mesh->computeNormals();
    for (const auto& entry : mesh->vertexMap())
    {
        Point3D* p = static_cast<Point3D*>(entry.second->GeomPtr);
        const float physical[3] = {p->x, p->y, p->z};
        float view[3];
        g.toView(physical, view);
        p->x = view[0];
        p->y = view[1];
        p->z = view[2];
    }

    std::vector<long> band;
    findFacesIntersected(*mesh, band, slice, g);
    mesh->setOuterLoop(nullptr);
    findBorder(*mesh, band);
    return mesh;
}

std::unique_ptr<felnHalfMesh> CoreCR::scalp_mesh(const felnAcquisitionAbstract* acquisition, int slice, int threshold)
{
    const CRVolume volume(acquisition);
    const CRVolumeGeometry& g = volume.geometry();
    // A slice equal to the number of slices is accepted: the value names a plane in continuous
    // voxel coordinates, and that one is the far face of the last slice.
    if (slice < 0 || slice > g.dimensions[2])
    {
        std::ostringstream message;
        message << "The dividing slice " << slice << " lies outside the volume's axial slices (0 to "
                << g.dimensions[2] << ").";
        throw CRError(message.str());
    }
    report(0);
    std::unique_ptr<felnHalfMesh> mesh = makeCutSphere(g, slice);
    const float radius = sphereRadius(g);
    report(40);

    // The sphere's radius is the longest search distance, so a ray can run from the surface to
    // about the centre of the sphere but not on to the far side.
    const ShrinkResult shrink = ajustmentHead(volume, *mesh, static_cast<float>(threshold), radius);
    const int total = shrink.onHead + shrink.onBorder + shrink.missed;
    if (shrink.onHead + shrink.onBorder == 0)
    {
        std::ostringstream message;
        message << "No voxel of the volume reaches the threshold " << threshold << ": no scalp surface can be found.";
        throw CRError(message.str());
    }
    // Most of the surface must meet the head after crossing background;
    // otherwise what it meets is the volume's border (a constant volume, a
    // threshold at the background's level, a head filling the field of view).
    if (2 * shrink.onHead < total)
    {
        std::ostringstream message;
        message << "No scalp surface can be found: " << shrink.onBorder + shrink.missed << " of " << total
                << " surface points meet no background before the threshold " << threshold
                << " (a constant volume, a threshold below the background, or a head touching the volume's border).";
        throw CRError(message.str());
    }
    report(90);
    // Only the cut border is smoothed here, not the whole surface. The normals are recomputed
    // afterwards because both the shrinking and the smoothing have moved vertices.
    laplacianSmooth(*mesh, 2);
    mesh->computeNormals();
    report(100);
    return mesh;
}

// ---------------------------------------------------------------- surface operations

void CoreCR::laplacianSmooth(felnHalfMesh& mesh, int iterations)
{
    // Smooths just the vertices of the boundary loop, and does nothing on a closed surface. Each
    // pass moves a vertex halfway towards the mean of its two neighbours on the loop.
    HalfEdge* start = mesh.getBoundary();
    if (start == nullptr)
        return;
    const std::size_t limit = 2 * mesh.edgeMap().size() + 8;
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        std::vector<HalfEdge*> loop;
        HalfEdge* h = start;
        do
        {
            loop.push_back(h);
            h = h->next;
        } while (h != start && loop.size() <= limit);

        // All new positions are computed from the old ones before any is applied, so the result of
        // a pass does not depend on where the loop starts. For x = 0 with neighbours at 4 and 8,
        // the new x is 0.5 * (2 + 4) = 3.
        std::vector<std::array<double, 3>> moved(loop.size());
        for (std::size_t k = 0; k < loop.size(); ++k)
        {
            const Point3D* a = geometryOf(loop[k]->origin);
            const Point3D* n = geometryOf(loop[k]->next->origin);
            const Point3D* p = geometryOf(loop[k]->prev->origin);
            moved[k] = {a->x + 0.5 * (0.5 * (double(n->x) - a->x) + 0.5 * (double(p->x) - a->x)),
                        a->y + 0.5 * (0.5 * (double(n->y) - a->y) + 0.5 * (double(p->y) - a->y)),
                        a->z + 0.5 * (0.5 * (double(n->z) - a->z) + 0.5 * (double(p->z) - a->z))};
        }
        for (std::size_t k = 0; k < loop.size(); ++k)
        {
            Point3D* a = static_cast<Point3D*>(loop[k]->origin->GeomPtr);
            const Point3D* n = geometryOf(loop[k]->next->origin);
            // Third corner of the surface triangle on the inner side of this border edge. A move
            // that would make that triangle degenerate is dropped, and the vertex keeps its
            // position for this pass.
            const Point3D* c = geometryOf(loop[k]->twin->prev->origin);
            Point3D candidate = *a;
            candidate.x = static_cast<float>(moved[k][0]);
            candidate.y = static_cast<float>(moved[k][1]);
            candidate.z = static_cast<float>(moved[k][2]);
            if (!felnHalfMesh::isDegenerate2(candidate, *n, *c))
            {
                a->x = candidate.x;
                a->y = candidate.y;
                a->z = candidate.z;
            }
        }
    }
}

std::set<long> CoreCR::neighbours(felnHalfMesh& mesh, long vertex)
{
    std::set<long> result;
    for (const HalfEdge* h : mesh.outgoingHalfEdges(mesh.vertexMap().at(vertex)))
        result.insert(h->twin->origin->id);
    return result;
}

// Replaces every vertex, border included, by the plain mean of its neighbours; its own position
// has no weight. The neighbour lists hold pointers to the live points and are built once, so each
// pass sees the positions of the pass before, and the mesh's connections must not change
// meanwhile. Normals are left as they were.
void CoreCR::suavizarMesh(felnHalfMesh& mesh, int iterations)
{
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    const std::set<long> corners = crlayers::cornersOf(mesh, faces);
    std::vector<Point3D*> points;
    std::vector<std::vector<const Point3D*>> around;
    for (long id : corners)
    {
        const Vertex* v = mesh.vertexMap().at(id);
        points.push_back(static_cast<Point3D*>(v->GeomPtr));
        std::vector<const Point3D*> ring;
        for (const HalfEdge* h : mesh.outgoingHalfEdges(v))
            ring.push_back(geometryOf(h->twin->origin));
        around.push_back(std::move(ring));
    }
    std::vector<std::array<float, 3>> mean(points.size());
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        for (std::size_t k = 0; k < points.size(); ++k)
        {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (const Point3D* q : around[k])
            {
                sum[0] += q->x;
                sum[1] += q->y;
                sum[2] += q->z;
            }
            const float count = static_cast<float>(around[k].size());
            // A vertex without neighbours keeps its place, which also avoids dividing by zero.
            mean[k] = around[k].empty() ? std::array<float, 3>{points[k]->x, points[k]->y, points[k]->z}
                                        : std::array<float, 3>{sum[0] / count, sum[1] / count, sum[2] / count};
        }
        // Written back only after all means are known; otherwise later vertices would average a
        // mixture of old and new positions.
        for (std::size_t k = 0; k < points.size(); ++k)
        {
            points[k]->x = mean[k][0];
            points[k]->y = mean[k][1];
            points[k]->z = mean[k][2];
        }
    }
}

// A positive distance moves outward along the normals, the opposite sense to moveInward: 2 mm here
// is passed on as -2.
void CoreCR::displaceMesh(felnHalfMesh& mesh, const std::set<long>& ids, float distance,
                          const CRVolumeGeometry& geometry)
{
    for (long id : ids)
        moveInward(mesh, id, -distance, geometry);
}

void CoreCR::moveInward(felnHalfMesh& mesh, long vertex, float distance, const CRVolumeGeometry& geometry)
{
    // The round trip through physical coordinates is not exact in single
    // precision: a vertex that does not move keeps its position to the bit.
    if (distance == 0.0f)
        return;
    Point3D* p = geometryOf(mesh, vertex);
    const float view[3] = {p->x, p->y, p->z};
    float physical[3];
    geometry.toPhysical(view, physical);
    // The distance is in millimetres, so the step is taken in physical coordinates. It follows the
    // stored normal, which is not recomputed here.
    physical[0] -= distance * p->nx;
    physical[1] -= distance * p->ny;
    physical[2] -= distance * p->nz;
    float back[3];
    geometry.toView(physical, back);
    p->x = back[0];
    p->y = back[1];
    p->z = back[2];
}

void CoreCR::getPhysicalCoordinates(float u[3], float output[3], const float dims[3], const float spacing[3])
{
    for (int axis = 0; axis < 3; ++axis)
    {
        // The input array is overwritten with the 0 to 1 fraction. Unlike
        // CRVolumeGeometry::toPhysical, no axis scale is divided out, so u must span -1 to 1 along
        // every axis. For u = 0.5, 200 voxels and 0.5 mm spacing, the fraction is 0.75 and the
        // output 75 mm.
        u[axis] = (u[axis] + 1.0f) / 2.0f;
        output[axis] = u[axis] * dims[axis] * spacing[axis];
    }
}

// ---------------------------------------------------------------- utilities

Point3D CoreCR::vecFromPoints(const Point3D& a, const Point3D& b)
{
    Point3D r;
    r.x = b.x - a.x;
    r.y = b.y - a.y;
    r.z = b.z - a.z;
    return r;
}

// Cross product of the sides a to b and a to c. Swapping b and c reverses the result, so the order
// of the points decides which way a normal faces.
Point3D CoreCR::crossProduct(const Point3D& a, const Point3D& b, const Point3D& c)
{
    const Point3D u = vecFromPoints(a, b);
    const Point3D v = vecFromPoints(a, c);
    Point3D r;
    r.x = u.y * v.z - u.z * v.y;
    r.y = -(u.x * v.z - u.z * v.x);
    r.z = u.x * v.y - u.y * v.x;
    return r;
}

Point3D CoreCR::normalize(const Point3D& p)
{
    // The squares are summed in double precision, where they neither overflow nor vanish for
    // finite float components.
    const float length =
        static_cast<float>(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
    Point3D r;
    // Written as a negation so that a NaN length also takes this branch; the vector is then
    // returned unchanged, not as a unit vector.
    if (!(length > kSmallestNormalFloat))
    {
        r.x = p.x;
        r.y = p.y;
        r.z = p.z;
        return r;
    }
    r.x = p.x / length;
    r.y = p.y / length;
    r.z = p.z / length;
    return r;
}

Point3D CoreCR::normalFrom3Points(const Point3D& a, const Point3D& b, const Point3D& c)
{
    return normalize(crossProduct(a, b, c));
}

Point3D CoreCR::inverseDirection(const Point3D& p)
{
    Point3D r;
    r.x = -p.x;
    r.y = -p.y;
    r.z = -p.z;
    return r;
}

// Returns the length before scaling, which is twice the area of the triangle the two vectors span.
// A caller can use it to recognise parallel vectors, for which `out` is left unscaled.
float CoreCR::cross3D(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    const float length =
        static_cast<float>(std::sqrt(double(out[0]) * out[0] + double(out[1]) * out[1] + double(out[2]) * out[2]));
    if (length > kSmallestNormalFloat)
    {
        out[0] /= length;
        out[1] /= length;
        out[2] /= length;
    }
    return length;
}

std::string CoreCR::saveDisplaceMeshToObjString(const std::string& name, const CRLayerSlots& slots, int index,
                                                bool invertNormals)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point a point and adds no digit grouping, whatever the
    // global locale is.
    text.imbue(std::locale::classic());
    text << "o " << name << '\n';
    // An index outside the slots yields a text with the object line alone; an empty slot gives the
    // same.
    if (index < 0 || index >= kCRLayerSlotCount)
        return text.str();
    const std::vector<float>& slot = slots[index];
    // Nine floats make one triangle; an incomplete one at the end is ignored.
    const std::size_t triangles = slot.size() / 9;
    for (std::size_t j = 0; j < triangles; ++j)
    {
        Point3D p[3];
        for (int k = 0; k < 3; ++k)
        {
            p[k].x = slot[9 * j + 3 * k];
            p[k].y = slot[9 * j + 3 * k + 1];
            p[k].z = slot[9 * j + 3 * k + 2];
        }
        Point3D n = normalFrom3Points(p[0], p[1], p[2]);
        // Only the written normal is reversed; the order of the triangle's vertices stays the
        // same.
        if (invertNormals)
            n = inverseDirection(n);
        for (const Point3D& q : p)
            text << "v " << double(q.x) << ' ' << double(q.y) << ' ' << double(q.z) << '\n';
        text << "vn " << double(n.x) << ' ' << double(n.y) << ' ' << double(n.z) << '\n';
    }
    // Each triangle wrote three vertices and one normal of its own, and OBJ counts from 1, so
    // triangle 2 uses vertices 4, 5 and 6 with normal 2.
    for (std::size_t j = 1; j <= triangles; ++j)
        text << "f " << 3 * j - 2 << "//" << j << ' ' << 3 * j - 1 << "//" << j << ' ' << 3 * j << "//" << j << '\n';
    return text.str();
}
