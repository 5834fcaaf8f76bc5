// The blended ray casters of both pair kinds leap over the reference's empty
// space until a ray starts: frames and picked depths must be exactly those of
// rays that step through every sample, for two volumes of different grids
// under a register that turns about an oblique axis, at several angles,
// blending factors, thresholds, with a crop box and the oblique plane.
#include "tests/modules/volume_renderer/LeapingFrames.h"

#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int S = GLTestContext::SIZE;

/// A ball with a bright shell and a darker core off the centre, and lone
/// voxels next to brick faces, in a zero background.
std::shared_ptr<OpenGLVolumeRenderingResource> ballResource(int nx, int ny, int nz, double shift)
{
    auto image = std::make_shared<GrayscaleImage3DUshort>(nx, ny, nz);
    unsigned short* v = image->getData();
    const double cx = nx * (0.5 + shift), cy = ny * (0.5 - shift), cz = nz * 0.5;
    const double radius = std::min({nx, ny, nz}) * 0.35;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                const double r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)) / radius;
                v[(static_cast<std::size_t>(z) * ny + y) * nx + x] = r < 0.7 ? 20000 : (r < 1.0 ? 60000 : 0);
            }
    const int lone[][3] = {{7, 1, 1}, {8, ny - 2, 2}, {1, 8, nz - 2}, {nx - 1, 7, 8}};
    for (const auto& p : lone)
        v[(static_cast<std::size_t>(p[2]) * ny + p[1]) * nx + p[0]] = 65535;
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny),
                                   static_cast<std::uint16_t>(nz)};
    resource->setVolumeDimension(dims);
    resource->setGrayscaleVolumeData(image);
    const std::uint16_t map[2] = {0, 65535};
    std::unique_ptr<unsigned char[]> table;
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
    resource->setTransferFunctionData(std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
    return resource;
}

struct Setting
{
    std::string name;
    glm::mat4 view;
    float threshold;
    float blending;
    bool crop;
    glm::vec4 plane;
};

template <class Renderer>
class BlendedLeapingGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GLTestContext::instance();
        // Reference 40 x 26 x 21 voxels of 1.2 x 0.8 x 2.5 mm, floating
        // 30 x 34 x 18 of 1.5 x 1.0 x 2.0 mm: neither a whole number of
        // bricks.
        m_Reference = ballResource(40, 26, 21, 0.05);
        m_Floating = ballResource(30, 34, 18, -0.08);
        const std::uint16_t referenceDims[4] = {40, 26, 21, 1};
        const std::uint16_t floatingDims[4] = {30, 34, 18, 1};
        const float referenceMm[4] = {40 * 1.2f, 26 * 0.8f, 21 * 2.5f, 1};
        const float largest = *std::max_element(referenceMm, referenceMm + 3);
        const float scale[4] = {referenceMm[0] / largest, referenceMm[1] / largest, referenceMm[2] / largest, 1};
        m_Volume = std::make_unique<Renderer>(referenceDims, floatingDims, scale, m_Reference, m_Floating);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.initialize();
        m_Render.resize(S, S);
        // Reference voxel coordinates to floating voxel coordinates: 0.35 rad
        // about an oblique axis and a shift, stored as the register model
        // stores it (column k holds row k).
        const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.35f, glm::normalize(glm::vec3(1, 2, -1)));
        const glm::mat4 toFloating = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -4.5f, 2.0f)) * turn;
        m_Volume->setRegistrationMatrixInv(glm::transpose(toFloating));
        m_Volume->setStateThreshold(true);
    }

    leaping_test::Frame draw(const Setting& s, bool leaping)
    {
        m_Volume->setBlendingFactor(s.blending);
        return leaping_test::draw(m_Render, *m_Volume, *m_Reference, s.view, s.threshold, s.crop, s.plane, leaping);
    }

    void expectLeapingChangesNothing()
    {
        const glm::mat4 I(1.0f);
        const float low = 1.0f / 65535.0f;
        const std::vector<Setting> settings = {
            {"head-on, 50 %", I, low, 50.0f, false, glm::vec4(0.0f)},
            {"turned, floating alone", glm::rotate(I, 0.6f, glm::normalize(glm::vec3(1, 1, 0))), low, 0.0f, false,
             glm::vec4(0.0f)},
            {"from the side, reference alone", glm::rotate(I, 1.5708f, glm::vec3(0, 1, 0)), low, 100.0f, false,
             glm::vec4(0.0f)},
            {"zoomed, turned, 25 %",
             glm::scale(glm::rotate(I, 2.2f, glm::normalize(glm::vec3(0.3f, 1, 0.5f))), glm::vec3(1.8f)), low, 25.0f,
             false, glm::vec4(0.0f)},
            {"core below the threshold", glm::rotate(I, 0.4f, glm::vec3(1, 0, 0)), 0.5f, 50.0f, false,
             glm::vec4(0.0f)},
            {"cropped", glm::rotate(I, 0.9f, glm::normalize(glm::vec3(1, 0, 1))), low, 60.0f, true, glm::vec4(0.0f)},
            {"oblique plane", glm::rotate(I, 0.5f, glm::normalize(glm::vec3(0, 1, 1))), low, 50.0f, false,
             glm::vec4(0.6f, 0.2f, -0.7f, -0.05f)},
        };
        for (const Setting& s : settings)
        {
            const auto stepping = draw(s, false);
            const auto leaping = draw(s, true);
            EXPECT_EQ(leaping.first, stepping.first) << s.name;
            EXPECT_EQ(leaping.second, stepping.second) << s.name;
            // The setting shows some of the volumes, and some background.
            int grey = 0;
            for (std::size_t i = 0; i < stepping.first.size(); i += 4)
                grey += stepping.first[i] >= 126 && stepping.first[i] <= 129;
            EXPECT_GT(grey, 0) << s.name;
            EXPECT_LT(grey, S * S) << s.name;
        }
        // The rays did leap: the reference has bricks.
        EXPECT_NE(m_Reference->getEmptySpaceLevels(), 0);
    }

    std::shared_ptr<OpenGLVolumeRenderingResource> m_Reference;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Floating;
    std::unique_ptr<Renderer> m_Volume;
    felnRender3D m_Render;
};

using StructuralPairLeapingGL = BlendedLeapingGL<RegisterRaycastingVolumeRenderer3D>;
using DiffusionPairLeapingGL = BlendedLeapingGL<RegisteredDiffusionRaycastingVolumeRenderer3D>;
} // namespace

TEST_F(StructuralPairLeapingGL, LeapingDrawsTheSamePictureAndDepths)
{
    expectLeapingChangesNothing();
}

TEST_F(DiffusionPairLeapingGL, LeapingDrawsTheSamePictureAndDepths)
{
    expectLeapingChangesNothing();
}

TEST_F(DiffusionPairLeapingGL, ScalarMapsInGreyLeapTheSameWay)
{
    m_Volume->setEnabledGrayscaleMode(true, false);
    expectLeapingChangesNothing();
}
