// Which slice of the floating volume a floating 2D view shows, read from the
// texture corners of the plane it draws.
#include "modules/visualization/submodules/registered_pairs/FloatingShownSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace
{
using View = FloatingShownSlice::View;

void cornersOf(const Model2DSlice& slices, View view, glm::vec3 c[4])
{
    if (view == FloatingShownSlice::AXIAL)
        slices.getAxialTexCoord(c[0], c[1], c[2], c[3]);
    else if (view == FloatingShownSlice::CORONAL)
        slices.getCoronalTexCoord(c[0], c[1], c[2], c[3]);
    else
        slices.getSagittalTexCoord(c[0], c[1], c[2], c[3]);
}
} // namespace

// A plane a tab draws from its own slice model reads back as that model's
// slice and order, for every slice of every view of an odd-sized volume.
TEST(FloatingShownSlice, ATabsOwnPlanesReadBackAsItsSliceNumbersAndOrder)
{
    const std::uint16_t nx = 7, ny = 12, nz = 5;
    for (const bool radiological : {true, false})
    {
        Model2DSlice slices;
        slices.setAxialInterval(1, nz);
        slices.setCoronalInterval(1, ny);
        slices.setSagittalInterval(1, nx);
        if (radiological)
            slices.setRadiological();
        else
            slices.setNeurological();
        struct Axis
        {
            View view;
            std::uint16_t voxels;
        };
        for (const Axis axis : {Axis{FloatingShownSlice::AXIAL, nz}, Axis{FloatingShownSlice::CORONAL, ny},
                                Axis{FloatingShownSlice::SAGITTAL, nx}})
            for (std::uint16_t s = 1; s <= axis.voxels; ++s)
            {
                SCOPED_TRACE(::testing::Message() << "view " << axis.view << ", slice " << s
                                                  << (radiological ? ", radiological" : ", neurological"));
                if (axis.view == FloatingShownSlice::AXIAL)
                    slices.setAxialSlice(s);
                else if (axis.view == FloatingShownSlice::CORONAL)
                    slices.setCoronalSlice(s);
                else
                    slices.setSagittalSlice(s);
                glm::vec3 c[4];
                cornersOf(slices, axis.view, c);
                const FloatingShownSlice shown = FloatingShownSlice::of(axis.view, c, axis.voxels);
                EXPECT_EQ(shown.slice, s);
                EXPECT_EQ(shown.radiological, radiological);
            }
    }
}

// A plane carried into another volume: the slice holding its centre, the
// edge slice when the centre lies beyond the volume, and the order of the
// view's left-right direction in the volume (a half turn about the view's
// axis swaps it).
TEST(FloatingShownSlice, ACarriedPlaneShowsTheSliceHoldingItsCentre)
{
    Model2DSlice slices;
    slices.setAxialInterval(1, 20);
    slices.setCoronalInterval(1, 20);
    slices.setSagittalInterval(1, 20);
    slices.setRadiological();
    slices.setAxialSlice(10);
    glm::vec3 own[4];
    cornersOf(slices, FloatingShownSlice::AXIAL, own);
    struct Case
    {
        const char* what;
        glm::mat4 carry; // texture -> texture
        unsigned int voxels;
        unsigned int slice;
        bool radiological;
    };
    const glm::vec3 middle(0.5f);
    const glm::mat4 halfTurn = glm::translate(glm::mat4(1.0f), middle) *
                               glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1)) *
                               glm::translate(glm::mat4(1.0f), -middle);
    const Case cases[] = {
        // Centre at texture z 0.475: voxel 4 of 9 (texture 0.444 .. 0.556), slice 5.
        {"another voxel count", glm::mat4(1.0f), 9, 5, true},
        {"shifted by 0.3", glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.3f)), 20, 16, true},
        {"beyond the far face", glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.7f)), 20, 20, true},
        {"before the near face", glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -0.6f)), 20, 1, true},
        {"a half turn about z", halfTurn, 20, 10, false},
        // Tilted 20 degrees about the view's x axis through the centre: the centre stays.
        {"tilted", glm::translate(glm::mat4(1.0f), middle) *
                       glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(1, 0, 0)) *
                       glm::translate(glm::mat4(1.0f), -middle),
         20, 10, true},
    };
    for (const Case& c : cases)
    {
        glm::vec3 carried[4];
        for (int i = 0; i < 4; ++i)
            carried[i] = glm::vec3(c.carry * glm::vec4(own[i], 1.0f));
        const FloatingShownSlice shown = FloatingShownSlice::of(FloatingShownSlice::AXIAL, carried, c.voxels);
        EXPECT_EQ(shown.slice, c.slice) << c.what;
        EXPECT_EQ(shown.radiological, c.radiological) << c.what;
    }
    EXPECT_EQ(FloatingShownSlice::of(FloatingShownSlice::AXIAL, own, 0).slice, 0u) << "no voxels";
}
