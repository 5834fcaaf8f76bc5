/*
 * Checks how CoreCR turns a scalp surface into a stack of crop layers, using synthetic heads whose
 * radii are known in millimetres. A phantom is written into a volume, scalp_mesh builds a surface
 * from it, and cropSemiAutomaticCovered moves that surface while filling one slot of triangles and
 * one of border points per layer. The crop changes the mesh it is given, so tests copy the
 * starting points first or begin each run with a fresh mesh. Phase one, which brings vertices to
 * the dark gap or the given thickness, is also tested alone on single columns.
 */
#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"

#include "tests/cr/CRPhantoms.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>

namespace
{

using felnEntities::Point3D;
using felnEntities::Vertex;

// The cast is unchecked, so it holds only while GeomPtr points to a Point3D.
const Point3D* layerPointOf(const Vertex* v)
{
    return static_cast<const Point3D*>(v->GeomPtr);
}

// Both points are converted before subtracting, so that unequal voxel spacing is already accounted
// for in the length.
float physicalDistance(const CRVolumeGeometry& g, const float* a, const float* b)
{
    float pa[3], pb[3];
    g.toPhysical(a, pa);
    g.toPhysical(b, pb);
    return std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                     (pa[2] - pb[2]) * (pa[2] - pb[2]));
}

// Only the point is converted; centre must already be physical, as shell.centre is.
float radiusFrom(const CRVolumeGeometry& g, const Point3D* p, const float centre[3])
{
    const float view[3] = {p->x, p->y, p->z};
    float q[3];
    g.toPhysical(view, q);
    return std::sqrt((q[0] - centre[0]) * (q[0] - centre[0]) + (q[1] - centre[1]) * (q[1] - centre[1]) +
                     (q[2] - centre[2]) * (q[2] - centre[2]));
}

/// A shell head (scalp 64-70 mm, dark gap 56-64 mm, brain) centred in the volume.
struct ShellHead
{
    std::unique_ptr<felnAcquisition> volume;
    crtest::ShellPhantom shell;
    CRVolumeGeometry g;

    // The shell is scaled and centred before makeVolume samples it; changing it later would no
    // longer match the voxels. With 150 voxels of 0.1 mm the volume spans 15 mm and the centre
    // lies at 7.5 mm, so a radiusScale of 0.1 shrinks the outer radius from 70 to 7 mm, which just
    // fits.
    ShellHead(std::uint16_t dx, std::uint16_t dy, std::uint16_t dz, double sx, double sy, double sz,
              float radiusScale = 1.0f)
    {
        shell.outer *= radiusScale;
        shell.scalpInner *= radiusScale;
        shell.gapInner *= radiusScale;
        shell.centre[0] = float(dx * sx / 2);
        shell.centre[1] = float(dy * sy / 2);
        shell.centre[2] = float(dz * sz / 2);
        volume = crtest::makeVolume(dx, dy, dz, sx, sy, sz, shell);
        g = CRVolume(volume.get()).geometry();
    }
    // Starts from the middle slice, 75 of 150. The caller owns the mesh and may let the crop move
    // it.
    std::unique_ptr<felnHalfMesh> scalp(CoreCR& core) const
    {
        return core.scalp_mesh(volume.get(), g.dimensions[2] / 2, 500);
    }
};

long boundaryLength(felnHalfMesh& mesh)
{
    return checkHalfMesh(mesh).boundaryHalfEdges;
}

TEST(LayerStack, LayersFollowTheSpacingToFortyFiveMillimetres)
{
    struct Case
    {
        std::uint16_t dx, dy, dz;
        double sx, sy, sz;
        // The count is 45 mm divided by the step, plus one for layer 0: 45 / 0.5 + 1 = 91 and 45 /
        // 0.5625 + 1 = 81. In both cases the step is half the mean spacing, for the second (0.9375
        // + 0.9375 + 1.5) / 3 / 2 = 0.5625.
        int layers;
        float step;
    };
    for (const Case& c : {Case{160, 160, 150, 1.0, 1.0, 1.0, 91, 0.5f},
                          Case{160, 160, 100, 0.9375, 0.9375, 1.5, 81, 0.5625f}})
    {
        SCOPED_TRACE(c.layers);
        const ShellHead head(c.dx, c.dy, c.dz, c.sx, c.sy, c.sz);
        CoreCR core;
        auto mesh = head.scalp(core);
        // Border and faces are read before the crop and then used to predict the slot sizes, so
        // the crop must keep the connectivity.
        const long border = boundaryLength(*mesh);
        std::vector<long> faces;
        mesh->getAllFaces(&faces);

        auto layers = std::make_unique<CRLayerSlots>();
        auto loops = std::make_unique<CRLayerSlots>();
        float step = 0.0f;
        const int count = core.cropSemiAutomaticCovered(head.volume.get(), *mesh, true, 0, *layers, *loops, step);
        EXPECT_EQ(count, c.layers);
        EXPECT_FLOAT_EQ(step, c.step);
        for (int k = 0; k < kCRLayerSlotCount; ++k)
        {
            if (k >= count)
            {
                EXPECT_TRUE((*layers)[k].empty() && (*loops)[k].empty()) << k;
                continue;
            }
            // A layer is a plain triangle list: 3 corners of 3 coordinates make 9 floats per face,
            // with shared vertices repeated. The border below takes one point per boundary
            // half-edge.
            EXPECT_EQ((*layers)[k].size(), 9 * faces.size()) << k;
            EXPECT_EQ(long((*loops)[k].size()), 3 * border) << k;
        }
        // From layer 1 on, each layer lies one step deeper than the one before.
        for (int k = 1; k + 1 < count; k += 17)
            for (std::size_t p = 0; p < (*layers)[k].size(); p += 3)
                ASSERT_NEAR(physicalDistance(head.g, &(*layers)[k][p], &(*layers)[k + 1][p]), c.step, 2e-3f);
        // The mesh is left at the last layer.
        std::vector<long> corners;
        // p advances through the slot together with the faces, which works only because the slot
        // keeps the face order of getAllFaces and the corner order of getFVertices.
        std::size_t p = 0;
        const std::vector<float>& last = (*layers)[count - 1];
        for (long face : faces)
        {
            corners.clear();
            mesh->getFVertices(face, &corners);
            for (long id : corners)
            {
                const Point3D* q = mesh->getVGeomPtr(id);
                EXPECT_EQ(q->x, last[p]);
                EXPECT_EQ(q->z, last[p + 2]);
                p += 3;
            }
        }
        EXPECT_TRUE(checkHalfMesh(*mesh).valid);
    }
}

TEST(LayerStack, OuterLayerLiesFiveMillimetresOutsideTheSurface)
{
    const ShellHead head(150, 150, 140, 1.0, 1.0, 1.0);
    CoreCR core;
    auto mesh = head.scalp(core);
    std::vector<long> faces;
    mesh->getAllFaces(&faces);
    // Copied by value, since the crop moves the mesh's own points. One entry per face corner
    // matches the slot layout, so corner k starts at float 3 * k.
    std::vector<Point3D> corners;
    std::vector<long> ids;
    for (long face : faces)
    {
        ids.clear();
        mesh->getFVertices(face, &ids);
        for (long id : ids)
            corners.push_back(*mesh->getVGeomPtr(id));
    }
    auto layers = std::make_unique<CRLayerSlots>();
    auto loops = std::make_unique<CRLayerSlots>();
    float step = 0.0f;
    core.cropSemiAutomaticCovered(head.volume.get(), *mesh, true, 0, *layers, *loops, step);
    // A wrong size ends the test here, before the loop indexes the slot by corner.
    ASSERT_EQ((*layers)[0].size(), 3 * corners.size());
    for (std::size_t k = 0; k < corners.size(); ++k)
    {
        const Point3D& c = corners[k];
        const float surface[3] = {c.x, c.y, c.z};
        const float* outside = &(*layers)[0][3 * k];
        float ps[3], po[3];
        head.g.toPhysical(surface, ps);
        head.g.toPhysical(outside, po);
        // 5 mm along the surface normal.
        EXPECT_NEAR(po[0] - ps[0], 5.0f * c.nx, 1e-3f);
        EXPECT_NEAR(po[1] - ps[1], 5.0f * c.ny, 1e-3f);
        EXPECT_NEAR(po[2] - ps[2], 5.0f * c.nz, 1e-3f);
    }
}

TEST(LayerStack, PhaseOneMovesTheSurfaceIntoTheDarkGap)
{
    const ShellHead head(160, 160, 150, 1.0, 1.0, 1.0);
    struct Case
    {
        bool measure;
        int thickness;
    };
    // 20 mm reaches past the whole gap, whose inner edge lies 14 mm below the outer radius of 70
    // mm, so the thickness cannot be what stops a vertex.
    for (const Case& c : {Case{true, 0}, Case{false, 20}})
    {
        SCOPED_TRACE(c.thickness);
        CoreCR core;
        auto mesh = head.scalp(core);
        core.meninge_temporal_covered(head.volume.get(), *mesh, c.measure, c.thickness);
        if (c.measure)
        {
            // 70 % of the depth of the gap's middle (about 9.5 mm under the scalp surface).
            EXPECT_GE(core.getThickness(), 5);
            // 0.7 * 9.5 = 6.65, and the window of 5 to 7 leaves room for rounding.
            EXPECT_LE(core.getThickness(), 7);
        }
        else
        {
            EXPECT_EQ(core.getThickness(), 20);
        }
        for (const auto& [id, v] : mesh->vertexMap())
        {
            const float r = radiusFrom(head.g, layerPointOf(v), head.shell.centre);
            EXPECT_GE(r, head.shell.gapInner - 1.0f) << id;
            EXPECT_LE(r, head.shell.scalpInner + 1.0f) << id;
            EXPECT_EQ(v->valleyFound, 1);
            if (!c.measure)
            {
                // A thickness beyond the gap lets every vertex reach its valley: the gap's middle.
                EXPECT_EQ(v->tagged, 0);
                EXPECT_NEAR(r, 60.0f, 1.5f);
            }
        }
    }
}

TEST(LayerStack, PhaseOneStopsAtTheValleyOrTheThickness)
{
    struct Case
    {
        int valley, thickness;
        // A vertex moves by the smaller of valley depth and thickness, and is tagged only when the
        // thickness stops it short. With thickness 8, a valley at 12 gives a move of 8 and a tag,
        // a valley at 6 gives 6 and no tag, and a valley at 8 counts as reached.
        float moved;
        bool tagged;
    };
    for (const Case& c : {Case{12, 8, 8.0f, true}, Case{6, 8, 6.0f, false}, Case{8, 8, 8.0f, false}})
    {
        crtest::VertexColumns column;
        const long id = column.add(0.0f, 90.0f, {c.valley});
        CoreCR core;
        core.phaseICovered(column.volume.data(), column.mesh, id, column.g, c.thickness);
        const Vertex* v = column.vertex(id);
        EXPECT_NEAR(column.moved(id), c.moved, 1e-4f) << c.valley;
        EXPECT_EQ(v->tagged, c.tagged ? 1 : 0) << c.valley;
        // The valley's own depth is kept even when the vertex stops before it: 12 in the first
        // case, although it moved only 8.
        EXPECT_EQ(v->valleyStep, float(c.valley));
        EXPECT_EQ(v->valleyFound, 1);
        EXPECT_EQ(v->peakStep, float(c.valley));
        EXPECT_GE(v->valleyIntensity, 0);
        EXPECT_LT(v->valleyIntensity, 800);
        EXPECT_EQ(v->searchNormal[2], 1.0f);
    }

    // No valley on a vertex that never had one: stays, and remembers the thickness.
    crtest::VertexColumns flat;
    const long still = flat.add();
    CoreCR core;
    core.phaseICovered(flat.volume.data(), flat.mesh, still, flat.g, 8);
    const Vertex* v = flat.vertex(still);
    EXPECT_EQ(flat.moved(still), 0.0f);
    EXPECT_EQ(v->valleyStep, 8.0f);
    // -1 marks an intensity that was not found; found ones are 0 or more.
    EXPECT_EQ(v->valleyIntensity, -1);
    EXPECT_EQ(v->peakIntensity, -1);
    EXPECT_EQ(v->tagged, 0);

    // A path wholly outside the volume: moved by the thickness and tagged.
    crtest::VertexColumns outside;
    const long far = outside.add(0.0f, 90.0f, {}, 200.0f);
    core.phaseICovered(outside.volume.data(), outside.mesh, far, outside.g, 5);
    // Unlike the flat column above, this vertex moves the full thickness although it has no
    // valley.
    EXPECT_NEAR(outside.moved(far), 5.0f, 1e-3f);
    EXPECT_EQ(outside.vertex(far)->tagged, 1);
}

TEST(LayerStack, ThicknessArgumentCountsOnlyWhenNotMeasuring)
{
    const ShellHead head(150, 150, 140, 1.0, 1.0, 1.0);
    std::vector<std::unique_ptr<CRLayerSlots>> results;
    std::vector<int> thicknesses;
    for (int thickness : {0, 3})
    {
        // A new core and mesh for each run, because the first run leaves its mesh at the last
        // layer.
        CoreCR core;
        auto mesh = head.scalp(core);
        results.push_back(std::make_unique<CRLayerSlots>());
        auto loops = std::make_unique<CRLayerSlots>();
        float step = 0.0f;
        core.cropSemiAutomaticCovered(head.volume.get(), *mesh, true, thickness, *results.back(), *loops, step);
        thicknesses.push_back(core.getThickness());
    }
    EXPECT_EQ(*results[0], *results[1]);
    EXPECT_EQ(thicknesses[0], thicknesses[1]);

    // Not measuring with a thickness of 0: every vertex stays where it is.
    CoreCR core;
    auto mesh = head.scalp(core);
    std::vector<Point3D> before;
    for (const auto& entry : mesh->vertexMap())
        before.push_back(*layerPointOf(entry.second));
    core.meninge_temporal_covered(head.volume.get(), *mesh, false, 0);
    EXPECT_EQ(core.getThickness(), 0);
    // k pairs each vertex with its copy, which relies on walking the unchanged map in the same
    // order twice.
    std::size_t k = 0;
    for (const auto& entry : mesh->vertexMap())
    {
        EXPECT_EQ(layerPointOf(entry.second)->x, before[k].x);
        EXPECT_EQ(layerPointOf(entry.second)->z, before[k].z);
        // A thickness of 0 stops every vertex before its valley, so all of them carry the tag.
        EXPECT_EQ(entry.second->tagged, 1);
        ++k;
    }
}

TEST(LayerStack, FineSpacingStopsAtTheLastSlot)
{
    // Step 0.05 mm would need 901 layers for 45 mm.
    const ShellHead head(150, 150, 150, 0.1, 0.1, 0.1, 0.1f);
    CoreCR core;
    auto mesh = core.scalp_mesh(head.volume.get(), 75, 500);
    auto layers = std::make_unique<CRLayerSlots>();
    auto loops = std::make_unique<CRLayerSlots>();
    float step = 0.0f;
    // The count is capped at the number of slots, so this stack ends before 45 mm; the step stays
    // at 0.05 instead of being stretched to fit.
    EXPECT_EQ(core.cropSemiAutomaticCovered(head.volume.get(), *mesh, false, 2, *layers, *loops, step),
              kCRLayerSlotCount);
    EXPECT_FLOAT_EQ(step, 0.05f);
    EXPECT_FALSE((*layers)[kCRLayerSlotCount - 1].empty());
    EXPECT_FALSE((*loops)[kCRLayerSlotCount - 1].empty());
}

TEST(LayerStack, RefusesWithoutSurfaceOrVolume)
{
    const ShellHead head(96, 96, 96, 1.0, 1.0, 1.0);
    CoreCR core;
    felnHalfMesh empty;
    CRLayerSlots layers, loops;
    float step = 1.0f;
    EXPECT_THROW(core.cropSemiAutomaticCovered(head.volume.get(), empty, true, 0, layers, loops, step), CRError);
    // This mesh has a surface, so the null volume is the only reason left for the second refusal.
    auto mesh = core.makeCutSphere(head.g, 48);
    EXPECT_THROW(core.cropSemiAutomaticCovered(nullptr, *mesh, true, 0, layers, loops, step), CRError);
    for (const auto& slot : layers)
        EXPECT_TRUE(slot.empty());
}

TEST(LayerStack, SameResultWithOneAndEightThreads)
{
    const auto head = crtest::HeadPhantom::forExtent(150.0f, 180.0f, 137.5f);
    const auto volume = crtest::makeVolume(120, 144, 110, 1.25, 1.25, 1.25, head);
    // The thread setting outlasts the test, so the old value is kept and put back before the
    // results are compared.
    const int threads = omp_get_max_threads();
    std::vector<std::unique_ptr<CRLayerSlots>> layers, loops;
    for (int n : {1, 8})
    {
        omp_set_num_threads(n);
        CoreCR core;
        auto mesh = core.scalp_mesh(volume.get(), 40, 300);
        layers.push_back(std::make_unique<CRLayerSlots>());
        loops.push_back(std::make_unique<CRLayerSlots>());
        float step = 0.0f;
        EXPECT_EQ(core.cropSemiAutomaticCovered(volume.get(), *mesh, true, 0, *layers.back(), *loops.back(), step),
                  73); // 45 mm in steps of 0.625 mm
    }
    omp_set_num_threads(threads);
    // Exact equality, so the parallel code must not let the thread count change even the rounding
    // of a coordinate.
    EXPECT_EQ(*layers[0], *layers[1]);
    EXPECT_EQ(*loops[0], *loops[1]);
}

} // namespace
