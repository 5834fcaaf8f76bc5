// The cursor model: slice indices and view coordinates, placing the cursor
// from the 2D and 3D views, following the slice model, and the two cursor
// features of the module's state manager.
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace
{
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct Shape
{
    std::uint16_t dims[3];
    double spacing[3];
};

// Isotropic, anisotropic, odd and tiny volumes, with spacings that are not
// powers of two.
const Shape SHAPES[] = {
    {{256, 256, 180}, {1.0, 1.0, 1.0}},        {{512, 512, 100}, {0.5, 0.5, 2.0}},
    {{91, 109, 91}, {2.0, 2.0, 2.0}},          {{17, 33, 5}, {0.9375, 0.9375, 3.3}},
    {{128, 128, 60}, {1.71875, 1.71875, 2.2}}, {{64, 64, 64}, {3.1, 3.1, 3.1}},
    {{181, 217, 181}, {0.7, 0.7, 0.7}},        {{96, 96, 60}, {2.5, 2.5, 2.4}},
};

struct SliceObserver : ModelObserver<Model2DSlice, Model2DSliceEvent>
{
    std::vector<Model2DSliceEvent> events;
    void update(Model2DSlice*, Model2DSliceEvent e) override { events.push_back(e); }
};

/// A cursor over a slice model of one volume, as the sub-module wires it.
struct Fixture
{
    Model2DSlice slice;
    ModelCursor cursor;
    std::vector<ModelCursorEvent> events; // every key, in delivery order

    explicit Fixture(const Shape& shape)
    {
        slice.setAxialInterval(1, shape.dims[2]);
        slice.setCoronalInterval(1, shape.dims[1]);
        slice.setSagittalInterval(1, shape.dims[0]);
        slice.resetSlices();
        float phy[3], scale[4];
        EXPECT_TRUE(SliceCoordinates::viewScales(shape.dims, shape.spacing, phy, scale));
        cursor.setPhyScale(phy);
        cursor.setScaleFactors(scale);
        cursor.setModel2DSlice(&slice);
        for (ModelCursorEvent key : {ModelCursorEvent::STATE, ModelCursorEvent::MODE, ModelCursorEvent::POSITION,
                                     ModelCursorEvent::DRAW_TYPE})
            cursor.subscribe(key, [this](ModelCursor*, ModelCursorEvent e) { events.push_back(e); });
    }
};

const Shape CUBE16 = {{16, 16, 16}, {1.0, 1.0, 1.0}};
const Shape BRAIN = {{256, 256, 180}, {1.0, 1.0, 1.0}};

TEST(CursorScales, HalfVoxelAndHalfExtentFollowTheLargestExtent)
{
    struct Case
    {
        Shape shape;
        float phy[3];
        float scale[3];
    };
    const Case cases[] = {
        {BRAIN, {1 / 256.0f, 1 / 256.0f, 1 / 256.0f}, {1.0f, 1.0f, 0.703125f}},
        {{{512, 512, 100}, {0.5, 0.5, 2.0}}, {0.5f / 256, 0.5f / 256, 2.0f / 256}, {1.0f, 1.0f, 0.78125f}},
        // The largest extent is the slice axis here (60 x 5 = 300 mm).
        {{{100, 120, 60}, {2.0, 2.0, 5.0}}, {2.0f / 300, 2.0f / 300, 5.0f / 300}, {200.0f / 300, 240.0f / 300, 1.0f}},
        // Equal extents on two axes: the y axis is taken, with the same result.
        {{{64, 32, 16}, {1.0, 2.0, 1.0}}, {1 / 64.0f, 2 / 64.0f, 1 / 64.0f}, {1.0f, 1.0f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        float phy[3], scale[4];
        ASSERT_TRUE(SliceCoordinates::viewScales(c.shape.dims, c.shape.spacing, phy, scale));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(phy[i], c.phy[i]) << c.shape.dims[0] << " axis " << i;
            EXPECT_FLOAT_EQ(scale[i], c.scale[i]) << c.shape.dims[0] << " axis " << i;
        }
        EXPECT_EQ(scale[3], 1.0f);
    }
    const std::uint16_t empty[3] = {0, 10, 0};
    const double spacing[3] = {1, 0, 1};
    float phy[3] = {7, 7, 7}, scale[4] = {7, 7, 7, 7};
    EXPECT_FALSE(SliceCoordinates::viewScales(empty, spacing, phy, scale));
    EXPECT_EQ(phy[0], 7.0f);
}

// The largest extent is taken in single precision, each quotient formed in
// double precision and rounded to single. With a largest extent that is no
// float (60 x 1.1 = 76.8 mm, 192 x 1.2 = 230.4 mm) a quotient over the double
// extent comes out one unit in the last place away from these (for the first
// shape all six: the largest axis would get exactly 1). Values from numpy:
// float32(h / float64(float32(L))) and float32(d h / float64(float32(L))).
TEST(CursorScales, TheLargestExtentIsRoundedToSinglePrecisionFirst)
{
    struct Case
    {
        Shape shape;
        float phy[3];
        float scale[3];
    };
    const Case cases[] = {
        {{{60, 60, 64}, {1.1, 1.1, 1.2}},
         {0x1.d55554p-7f, 0x1.d55554p-7f, 0x1.fffffep-7f},
         {0x1.b7fffep-1f, 0x1.b7fffep-1f, 0x1.fffffep-1f}},
        {{{192, 176, 96}, {1.2, 1.1, 1.7}},
         {0x1.555556p-8f, 0x1.38e38ep-8f, 0x1.e38e3ap-8f},
         {0x1.0p+0f, 0x1.ae38e4p-1f, 0x1.6aaaacp-1f}},
        {{{176, 192, 96}, {1.1, 1.2, 1.7}},
         {0x1.38e38ep-8f, 0x1.555556p-8f, 0x1.e38e3ap-8f},
         {0x1.ae38e4p-1f, 0x1.0p+0f, 0x1.6aaaacp-1f}},
    };
    for (const Case& c : cases)
    {
        float phy[3], scale[4];
        ASSERT_TRUE(SliceCoordinates::viewScales(c.shape.dims, c.shape.spacing, phy, scale));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(phy[i], c.phy[i]) << c.shape.dims[0] << " axis " << i << ": " << std::hexfloat << phy[i];
            EXPECT_EQ(scale[i], c.scale[i]) << c.shape.dims[0] << " axis " << i << ": " << std::hexfloat << scale[i];
        }
    }
}

// The quotient of a point's coordinate over 2p is rounded to single precision
// before the thousandth of a voxel is taken off: near k + 0.001 that rounding
// decides between slices k and k + 1, either way. p is the half voxel of the
// first shape above; the points and slices are from numpy (the double
// quotient is given beside each, with the slice it alone would give).
TEST(CursorCoordinates, TheQuotientIsRoundedToSinglePrecisionBeforeTheTolerance)
{
    struct Case
    {
        float numerator;
        std::uint16_t slice;
    };
    const float halfVoxel = 0x1.d55554p-7f;
    const Case cases[] = {
        {0x1.d5cd7ap-6f, 2},  // 1.0009999926: slice 1
        {0x1.d5735ep-4f, 4},  // 4.0010000576: slice 5
        {0x1.600f04p-3f, 6},  // 6.0010000576: slice 7
        {0x1.42b22cp-2f, 12}, // 11.0009999276: slice 11
        {0x1.b803c0p-1f, 30}, // 30.0010000576: slice 31
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliceCoordinates::indexOf(c.numerator, halfVoxel), c.slice) << std::hexfloat << c.numerator;
}

TEST(CursorCoordinates, EverySliceComesBackFromItsCoordinate)
{
    for (const Shape& shape : SHAPES)
    {
        Fixture f(shape);
        const ModelCursor& c = f.cursor;
        for (std::uint16_t k = 1; k <= shape.dims[2]; ++k)
            ASSERT_EQ(c.axialIndex(c.axialPosition(k)), k) << "axial " << k << " of " << shape.dims[2];
        for (std::uint16_t k = 1; k <= shape.dims[1]; ++k)
            ASSERT_EQ(c.coronalIndex(c.coronalPosition(k)), k) << "coronal " << k << " of " << shape.dims[1];
        for (int order : {1, 0})
        {
            Fixture g(shape);
            if (order == 0)
                g.cursor.setNeurologicalVoxelOrder();
            for (std::uint16_t k = 1; k <= shape.dims[0]; ++k)
                ASSERT_EQ(g.cursor.sagittalIndex(g.cursor.sagittalPosition(k, 0.0f)), k)
                    << "sagittal " << k << " of " << shape.dims[0] << " order " << order;
        }
    }
}

// A point anywhere inside a voxel selects the slice that shows that voxel.
// The truth is the voxel's place in millimetres from the volume's first face
// (voxel i, counted from 0, spans i to i + 1 voxel sizes), turned into view
// coordinates (each axis spans its extent over the largest one, centred); the
// slices count along x and z, against y, and against x in neurological order.
TEST(CursorCoordinates, APointInsideAVoxelSelectsTheSliceOfThatVoxel)
{
    for (const Shape& shape : SHAPES)
    {
        double extent[3], largest = 0.0;
        for (int a = 0; a < 3; ++a)
            largest = std::max(largest, extent[a] = shape.dims[a] * shape.spacing[a]);
        auto view = [&](int axis, int voxel, double fraction) {
            const double mm = (voxel + fraction) * shape.spacing[axis];
            return static_cast<float>((2.0 * mm - extent[axis]) / largest);
        };
        for (int order : {1, 0})
        {
            Fixture f(shape);
            if (order == 0)
                f.cursor.setNeurologicalVoxelOrder();
            const ModelCursor& c = f.cursor;
            for (const double fraction : {0.02, 0.5, 0.98})
            {
                for (int i = 0; i < shape.dims[0]; ++i)
                    ASSERT_EQ(c.sagittalIndex(view(0, i, fraction)), order == 1 ? i + 1 : shape.dims[0] - i)
                        << "x voxel " << i << " of " << shape.dims[0] << " at " << fraction << ", order " << order;
                for (int j = 0; j < shape.dims[1]; ++j)
                    ASSERT_EQ(c.coronalIndex(view(1, j, fraction)), shape.dims[1] - j)
                        << "y voxel " << j << " of " << shape.dims[1] << " at " << fraction;
                for (int k = 0; k < shape.dims[2]; ++k)
                    ASSERT_EQ(c.axialIndex(view(2, k, fraction)), k + 1)
                        << "z voxel " << k << " of " << shape.dims[2] << " at " << fraction;
            }
        }
    }
}

TEST(CursorCoordinates, ExamplesOfAWholeHeadVolume)
{
    Fixture f(BRAIN);
    ModelCursor& c = f.cursor;
    EXPECT_FLOAT_EQ(c.axialPosition(90), 0.0f);
    EXPECT_EQ(c.axialIndex(0.0f), 90);
    EXPECT_FLOAT_EQ(c.coronalPosition(128), 0.0f);
    EXPECT_FLOAT_EQ(c.sagittalPosition(64, 9.0f), -0.5f);
    c.setNeurologicalVoxelOrder();
    EXPECT_FLOAT_EQ(c.sagittalPosition(64, 9.0f), 0.5f);
    c.setRadiologicalVoxelOrder();

    std::uint16_t indices[3] = {0, 0, 0};
    c.getCursorPosition3DAsSliceCoordinates(indices);
    EXPECT_EQ(indices[0], 128);
    EXPECT_EQ(indices[1], 128);
    EXPECT_EQ(indices[2], 90);

    // Below the volume, by more or by less than a voxel: index 0, which the
    // slice model raises to its first slice; far beyond it: not bounded.
    EXPECT_EQ(c.axialIndex(-0.703125f - 3.0f / 256), 0);
    EXPECT_EQ(c.axialIndex(-0.703125f - 0.5f / 256), 0);
    EXPECT_EQ(c.sagittalIndex(3.0f), 512);
    c.setCursorPosition3D(glm::vec3(0.0f, 0.0f, -2.0f));
    c.getCursorPosition3DAsSliceCoordinates(indices);
    EXPECT_EQ(indices[2], 0);
    EXPECT_EQ(f.slice.setAxialSlice(indices[2]), Model2DSliceEvent::SLICE_CHANGED);
    EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 1);
}

TEST(CursorCoordinates, DrawnPositionsInEachViewFollowTheVoxelOrder)
{
    Fixture f(CUBE16);
    f.cursor.setCursorPosition3D(glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(f.cursor.getCursorPositionAxial(), glm::vec3(0.1f, -0.2f, 0.3f));
    EXPECT_EQ(f.cursor.getCursorPositionCoronal(), glm::vec3(0.1f, 0.3f, 0.2f));
    EXPECT_EQ(f.cursor.getCursorPositionSagittal(), glm::vec3(0.2f, 0.3f, 0.1f));
    f.cursor.setNeurologicalVoxelOrder();
    EXPECT_EQ(f.cursor.getCursorPositionAxial(), glm::vec3(-0.1f, -0.2f, 0.3f));
    EXPECT_EQ(f.cursor.getCursorPositionCoronal(), glm::vec3(-0.1f, 0.3f, 0.2f));
    EXPECT_EQ(f.cursor.getCursorPositionSagittal(), glm::vec3(-0.2f, 0.3f, 0.1f));
}

// A click in a 200 x 200 view whose square viewport fills it, with the 2D
// views' own matrices: pixel (155, 125) is the drawing point (0.55, -0.25).
TEST(CursorPicks2D, TheCursorLandsUnderTheMouseAndTheSlicesFollowIt)
{
    struct Case
    {
        const char* view;
        bool neurological;
        glm::vec3 drawn; // expected drawn position in the clicked view (depth from its slice)
        std::uint16_t axial, coronal, sagittal;
    };
    // 16 voxels of 1 mm: s = 1, p = 1/16; every slice starts at 8 (depth 0).
    const Case cases[] = {
        // Drawn 0.55 across lies in the 13th voxel from the side the slices
        // count from (0.5 to 0.625); -0.25 on a face, which belongs to slice 6.
        {"axial", false, {0.55f, -0.25f, 0.0f}, 8, 6, 13},    {"axial", true, {0.55f, -0.25f, 0.0f}, 8, 6, 13},
        {"coronal", false, {0.55f, -0.25f, 0.0f}, 6, 8, 13},  {"coronal", true, {0.55f, -0.25f, 0.0f}, 6, 8, 13},
        {"sagittal", false, {0.55f, -0.25f, 0.0f}, 6, 4, 8}, {"sagittal", true, {0.55f, -0.25f, 0.0f}, 6, 13, 8},
    };
    const int viewport[4] = {0, 0, 200, 200};
    const int size[2] = {200, 200};
    for (const Case& c : cases)
    {
        Fixture f(CUBE16);
        Model2DTransformation views;
        f.cursor.setModelViewMatrixAxial(views.getAxialData().getModelViewMatrix());
        f.cursor.setProjectionMatrixAxial(views.getAxialData().getProjectionMatrix());
        f.cursor.setModelViewMatrixCoronal(views.getCoronalData().getModelViewMatrix());
        f.cursor.setProjectionMatrixCoronal(views.getCoronalData().getProjectionMatrix());
        f.cursor.setModelViewMatrixSagittal(views.getSagittalData().getModelViewMatrix());
        f.cursor.setProjectionMatrixSagittal(views.getSagittalData().getProjectionMatrix());
        if (c.neurological)
        {
            f.slice.setNeurological();
            f.slice.notify(Model2DSliceEvent::VOXEL_ORDER_CHANGED, nullptr);
        }
        SliceObserver other;
        f.slice.subscribe(&other, Model2DSliceEvent::SLICE_CHANGED);
        f.events.clear();

        const std::string view = c.view;
        glm::vec3 drawn;
        ModelCursorEvent e;
        if (view == "axial")
        {
            e = f.cursor.setCursorPositionFromAxialView(155, 125, viewport, size);
            drawn = f.cursor.getCursorPositionAxial();
        }
        else if (view == "coronal")
        {
            e = f.cursor.setCursorPositionFromCoronalView(155, 125, viewport, size);
            drawn = f.cursor.getCursorPositionCoronal();
        }
        else
        {
            e = f.cursor.setCursorPositionFromSagittalView(155, 125, viewport, size);
            drawn = f.cursor.getCursorPositionSagittal();
        }
        const std::string what = view + (c.neurological ? " neurological" : " radiological");
        EXPECT_EQ(e, ModelCursorEvent::POSITION) << what;
        EXPECT_NEAR(drawn.x, c.drawn.x, 1e-5f) << what;
        EXPECT_NEAR(drawn.y, c.drawn.y, 1e-5f) << what;
        EXPECT_NEAR(drawn.z, c.drawn.z, 1e-5f) << what;
        EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), c.axial) << what;
        EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), c.coronal) << what;
        EXPECT_EQ(f.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), c.sagittal) << what;
        // The other observers of the slices heard of it at once; the cursor
        // itself was not told (it notifies nothing: its caller does).
        EXPECT_EQ(other.events, std::vector<Model2DSliceEvent>{Model2DSliceEvent::SLICE_CHANGED}) << what;
        EXPECT_TRUE(f.events.empty()) << what;
        f.slice.unsubscribe(&other, Model2DSliceEvent::SLICE_CHANGED);
    }
}

TEST(CursorPicks2D, WithoutSynchronisationOnlyThePointMoves)
{
    Fixture f(CUBE16);
    f.cursor.setFlagSync2DSlice(false);
    SliceObserver other;
    f.slice.subscribe(&other, Model2DSliceEvent::SLICE_CHANGED);
    const int viewport[4] = {0, 0, 200, 200};
    const int size[2] = {200, 200};
    EXPECT_EQ(f.cursor.setCursorPositionFromAxialView(10, 10, viewport, size), ModelCursorEvent::POSITION);
    EXPECT_NEAR(f.cursor.getCursorPosition3D().x, -0.9f, 1e-5f);
    EXPECT_EQ(f.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), 8);
    EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), 8);
    EXPECT_TRUE(other.events.empty());
    f.slice.unsubscribe(&other, Model2DSliceEvent::SLICE_CHANGED);
}

TEST(CursorPicks3D, TheViewportBorderCountsAndOnePixelOutsideDoesNot)
{
    // A 120 x 100 view with its square viewport (10, 0, 100, 100); identity
    // matrices, so window (w, h, depth) unprojects to ((w - 10)/50 - 1, h/50 - 1, 2 depth - 1).
    struct Case
    {
        int x, y;
        bool accepted;
    };
    const Case cases[] = {{10, 50, true},  {110, 50, true}, {60, 0, true},   {60, 100, true},
                          {9, 50, false},  {111, 50, false}, {60, -1, false}, {60, 101, false}};
    const glm::vec4 viewport(10, 0, 100, 100);
    for (const Case& c : cases)
    {
        Fixture f(CUBE16);
        f.cursor.setCursorPosition3D(glm::vec3(0.25f, 0.25f, 0.25f));
        const ModelCursorEvent e =
            f.cursor.setCursorPositionFrom3DView(glm::ivec2(c.x, c.y), viewport, glm::ivec2(120, 100), 0.75f);
        const glm::vec3 p = f.cursor.getCursorPosition3D();
        if (c.accepted)
        {
            EXPECT_EQ(e, ModelCursorEvent::POSITION) << c.x << "," << c.y;
            EXPECT_NEAR(p.x, (c.x - 10) / 50.0f - 1.0f, 1e-5f) << c.x << "," << c.y;
            EXPECT_NEAR(p.y, (100 - c.y) / 50.0f - 1.0f, 1e-5f) << c.x << "," << c.y;
            EXPECT_NEAR(p.z, 0.5f, 1e-5f) << c.x << "," << c.y;
        }
        else
        {
            EXPECT_EQ(e, ModelCursorEvent::NO_EVENT) << c.x << "," << c.y;
            EXPECT_EQ(p, glm::vec3(0.25f)) << c.x << "," << c.y;
            EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 8);
        }
    }
}

TEST(CursorPicks3D, TheEmptyBackgroundDoesNotMoveTheCursor)
{
    Fixture f(CUBE16);
    const glm::vec4 viewport(0, 0, 100, 100);
    // The ray caster reads depth 1 where a ray meets no volume.
    for (float depth : {1.0f, 1.5f, std::nanf("")})
    {
        EXPECT_EQ(f.cursor.setCursorPositionFrom3DView(glm::ivec2(50, 50), viewport, glm::ivec2(100, 100), depth),
                  ModelCursorEvent::NO_EVENT)
            << depth;
        EXPECT_EQ(f.cursor.getCursorPosition3D(), glm::vec3(0.0f));
    }
    // A point on the volume moves the cursor and the slices through it.
    EXPECT_EQ(f.cursor.setCursorPositionFrom3DView(glm::ivec2(75, 25), viewport, glm::ivec2(100, 100), 0.9375f),
              ModelCursorEvent::POSITION);
    EXPECT_NEAR(f.cursor.getCursorPosition3D().z, 0.875f, 1e-5f);
    EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 15);
    EXPECT_EQ(f.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), 12);
    EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), 4);
}

TEST(CursorFollowsSlices, AnotherWritersSliceMovesThePoint)
{
    Fixture f(CUBE16);
    f.slice.setAxialSlice(12);
    f.slice.setSagittalSlice(4);
    f.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    EXPECT_EQ(f.cursor.getCursorPosition3D(), glm::vec3(-0.5f, 0.0f, 0.5f));
    EXPECT_EQ(f.events, std::vector<ModelCursorEvent>{ModelCursorEvent::POSITION});

    // Deactivated: the point still follows, silently.
    f.cursor.setActivated(false);
    f.events.clear();
    f.slice.setCoronalSlice(12);
    f.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    EXPECT_FLOAT_EQ(f.cursor.getCursorPosition3D().y, -0.5f);
    EXPECT_TRUE(f.events.empty());
}

TEST(CursorFollowsSlices, TheOrderSwitchMirrorsXAndKeepsTheSagittalSlice)
{
    Fixture f(CUBE16);
    f.slice.setSagittalSlice(4);
    f.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    const glm::vec3 axialBefore = f.cursor.getCursorPositionAxial();
    const glm::vec3 coronalBefore = f.cursor.getCursorPositionCoronal();
    f.events.clear();
    f.slice.setNeurological();
    f.slice.notify(Model2DSliceEvent::VOXEL_ORDER_CHANGED, nullptr);
    EXPECT_EQ(f.cursor.getVoxelOrder(), 0);
    EXPECT_FLOAT_EQ(f.cursor.getCursorPosition3D().x, 0.5f);
    EXPECT_EQ(f.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), 4);
    // Slice 4 counts from the other side now, and so does the drawn x.
    EXPECT_EQ(f.cursor.getCursorPositionAxial(), axialBefore);
    EXPECT_EQ(f.cursor.getCursorPositionCoronal(), coronalBefore);
    EXPECT_EQ(f.events, std::vector<ModelCursorEvent>{ModelCursorEvent::POSITION});
}

TEST(CursorFollowsSlices, ASliceSetBackAfterAPickMovesTheCursorBack)
{
    Fixture f(CUBE16);
    const int viewport[4] = {0, 0, 200, 200};
    const int size[2] = {200, 200};
    Model2DTransformation views;
    f.cursor.setModelViewMatrixCoronal(views.getCoronalData().getModelViewMatrix());
    f.cursor.setProjectionMatrixCoronal(views.getCoronalData().getProjectionMatrix());
    // The pick moves the axial slice from 8 to 14 ...
    f.cursor.setCursorPositionFromCoronalView(100, 25, viewport, size);
    ASSERT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 14);
    // ... and a slice tool pages it back to 8: the cursor goes back onto it.
    f.slice.setAxialSlice(8);
    f.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    EXPECT_FLOAT_EQ(f.cursor.getCursorPosition3D().z, 0.0f);
}

TEST(CursorNotifier, ASetterDuringANotificationSaysSoAndStillApplies)
{
    Fixture f(CUBE16);
    f.cursor.subscribe(ModelCursorEvent::POSITION, [&](ModelCursor* model, ModelCursorEvent) {
        if (model->getCursorPosition3D().x < 0.5f)
            model->setCursorPosition3D(glm::vec3(0.75f, 0.0f, 0.0f));
    });
    CaptureStderr();
    f.cursor.notifyAll(ModelCursorEvent::POSITION, &f.cursor, ModelCursorEvent::POSITION);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("ModelCursor::setCursorPosition3D -->> A notification is in progress!"), std::string::npos)
        << err;
    EXPECT_FLOAT_EQ(f.cursor.getCursorPosition3D().x, 0.75f);
}

// --- features ---------------------------------------------------------------

struct FeatureLog
{
    std::vector<std::string> entries;
    void watch(StateManager& manager, const std::string& name)
    {
        manager.subscribe(name, [this](std::string feature, FeatureState state) {
            entries.push_back(feature + ":" + std::to_string(static_cast<int>(state)));
        });
    }
};

TEST(CursorFeatures, AFreshManagerGetsBothFeaturesWithTheCursorMovable)
{
    StateManager manager;
    Fixture f(CUBE16);
    f.cursor.setStateManager(&manager);
    EXPECT_TRUE(manager.isDefaultFeature("MOVABLE_CURSOR"));
    EXPECT_TRUE(manager.isActivated("MOVABLE_CURSOR"));
    EXPECT_TRUE(manager.isAdded("LOCKED_CURSOR"));
    EXPECT_FALSE(manager.isDefaultFeature("LOCKED_CURSOR"));
    EXPECT_FALSE(manager.isActivated("LOCKED_CURSOR"));
    EXPECT_TRUE(f.cursor.isActivated());
    EXPECT_TRUE(f.cursor.isMovable());
}

TEST(CursorFeatures, ModeAndActivationSwitchTheFeaturesSparingTheCursor)
{
    StateManager manager;
    Fixture f(CUBE16);
    f.cursor.setStateManager(&manager);
    FeatureLog log;
    log.watch(manager, "MOVABLE_CURSOR");
    log.watch(manager, "LOCKED_CURSOR");

    EXPECT_EQ(f.cursor.setCursorMode(ModelCursor::LOCKED), ModelCursorEvent::MODE);
    EXPECT_TRUE(manager.isActivated("LOCKED_CURSOR"));
    EXPECT_FALSE(manager.isActivated("MOVABLE_CURSOR"));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"MOVABLE_CURSOR:1", "LOCKED_CURSOR:0"}));
    EXPECT_TRUE(f.cursor.isLocked());
    EXPECT_TRUE(f.cursor.isActivated());
    EXPECT_TRUE(f.events.empty()); // the cursor does not hear its own changes

    // Switched off while locked, it stays off: the movable feature does not
    // come back on its own.
    log.entries.clear();
    EXPECT_EQ(f.cursor.setActivated(false), ModelCursorEvent::STATE);
    EXPECT_FALSE(manager.isActivated("LOCKED_CURSOR"));
    EXPECT_FALSE(manager.isActivated("MOVABLE_CURSOR"));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"LOCKED_CURSOR:1"}));
    EXPECT_FALSE(f.cursor.isActivated());
    EXPECT_TRUE(f.cursor.isLocked());
    EXPECT_TRUE(f.events.empty());

    // And on again, locked.
    log.entries.clear();
    EXPECT_EQ(f.cursor.setActivated(true), ModelCursorEvent::STATE);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"LOCKED_CURSOR:0"}));
    EXPECT_TRUE(f.cursor.isActivated());
    EXPECT_TRUE(f.cursor.isLocked());

    // Unchanged values touch nothing.
    log.entries.clear();
    EXPECT_EQ(f.cursor.setActivated(true), ModelCursorEvent::NO_EVENT);
    EXPECT_EQ(f.cursor.setCursorMode(ModelCursor::LOCKED), ModelCursorEvent::NO_EVENT);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(f.cursor.setDrawCursorType(f.cursor.getDrawCursorType()), ModelCursorEvent::DRAW_TYPE);
}

TEST(CursorFeatures, ReleasingTheLockedCursorAnnouncesStateThenMode)
{
    StateManager manager;
    Fixture f(CUBE16);
    f.cursor.setStateManager(&manager);
    f.cursor.setCursorMode(ModelCursor::LOCKED);
    f.events.clear();
    manager.deactivateFeature("LOCKED_CURSOR", -1, true);
    EXPECT_EQ(f.events, (std::vector<ModelCursorEvent>{ModelCursorEvent::STATE, ModelCursorEvent::MODE}));
    EXPECT_TRUE(f.cursor.isActivated());
    EXPECT_TRUE(f.cursor.isMovable());
    EXPECT_TRUE(manager.isActivated("MOVABLE_CURSOR"));
}

TEST(CursorFeatures, OtherFeaturesLockHideAndDisableTheCursor)
{
    StateManager manager;
    Fixture f(CUBE16);
    f.cursor.setStateManager(&manager);
    manager.addStateWithRestrictions("PAINTING", {"MOVABLE_CURSOR"});

    // Locked from outside while movable: only the mode changes.
    manager.activateFeature("LOCKED_CURSOR", -1);
    EXPECT_EQ(f.events, std::vector<ModelCursorEvent>{ModelCursorEvent::MODE});
    EXPECT_TRUE(f.cursor.isLocked());
    manager.deactivateFeature("LOCKED_CURSOR", -1, true);

    // A conflicting feature hides it until the default comes back.
    f.events.clear();
    manager.activateFeature("PAINTING", -1);
    EXPECT_FALSE(f.cursor.isActivated());
    EXPECT_EQ(f.events, std::vector<ModelCursorEvent>{ModelCursorEvent::STATE});
    manager.deactivateFeature("PAINTING", -1, true);
    EXPECT_TRUE(f.cursor.isActivated());
    EXPECT_TRUE(f.cursor.isMovable());

    f.events.clear();
    manager.disableFeature("MOVABLE_CURSOR", -1);
    EXPECT_FALSE(f.cursor.isEnabled());
    EXPECT_FALSE(f.events.empty());
    EXPECT_EQ(f.events.back(), ModelCursorEvent::STATE);
}

TEST(CursorFeatures, ACursorJoiningBothFeaturesTakesTheLockedActivation)
{
    for (bool locked : {false, true})
    {
        StateManager manager;
        Fixture first(CUBE16);
        first.cursor.setStateManager(&manager);
        if (locked)
            first.cursor.setCursorMode(ModelCursor::LOCKED);
        Fixture second(CUBE16);
        second.cursor.setStateManager(&manager);
        EXPECT_EQ(second.cursor.isActivated(), locked) << locked;
        // Both cursors hear what the other one switches.
        first.events.clear();
        second.events.clear();
        manager.deactivateFeature(locked ? "LOCKED_CURSOR" : "MOVABLE_CURSOR", -1, true);
        EXPECT_FALSE(first.events.empty()) << locked;
    }
}
} // namespace
