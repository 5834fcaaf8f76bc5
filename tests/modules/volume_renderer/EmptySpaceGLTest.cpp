// Rays that leap over empty space must draw exactly what rays stepping
// through it sample by sample draw: frames and picked depths with leaping on
// and off, over volumes whose sizes are and are not whole numbers of
// bricks, at several angles, thresholds, crop boxes and with the oblique
// clipping plane; and over material that the transfer function leaves
// transparent, also after the transfer function changed.
#include "tests/modules/volume_renderer/LeapingFrames.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int EMPTY_VIEW_SIZE = GLTestContext::SIZE;

/// A ball with a bright shell and a darker core off the centre, and a few
/// lone voxels next to brick faces, in a zero background.
std::shared_ptr<GrayscaleImage3DUshort> scene(int nx, int ny, int nz)
{
    auto image = std::make_shared<GrayscaleImage3DUshort>(nx, ny, nz);
    unsigned short* v = image->getData();
    const double cx = nx * 0.55, cy = ny * 0.45, cz = nz * 0.5, radius = std::min({nx, ny, nz}) * 0.35;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                const double r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)) / radius;
                v[(static_cast<std::size_t>(z) * ny + y) * nx + x] = r < 0.7 ? 20000 : (r < 1.0 ? 60000 : 0);
            }
    // Lone voxels on both sides of brick faces (bricks of 8 voxels).
    const int lone[][3] = {{7, 1, 1}, {8, ny - 2, 2}, {1, 8, nz - 2}, {nx - 1, 7, 8}, {15, 16, 1}};
    for (const auto& p : lone)
        if (p[0] < nx && p[1] < ny && p[2] < nz)
            v[(static_cast<std::size_t>(p[2]) * ny + p[1]) * nx + p[0]] = 65535;
    return image;
}

/// A grey ramp whose opacity is `opacity` but 0 in the bands of values
/// [low, high) listed.
std::shared_ptr<felnTFBuffer> bandedTable(float opacity, const std::vector<std::pair<float, float>>& transparent)
{
    constexpr int ENTRIES = 4096;
    std::unique_ptr<unsigned char[]> table(new unsigned char[4 * ENTRIES]);
    for (int k = 0; k < ENTRIES; ++k)
    {
        const float value = (k + 0.5f) / ENTRIES;
        bool clear = false;
        for (const auto& band : transparent)
            clear = clear || (value >= band.first && value < band.second);
        const auto grey = static_cast<unsigned char>(std::lround(255.0f * k / (ENTRIES - 1)));
        table[4 * k] = table[4 * k + 1] = table[4 * k + 2] = grey;
        table[4 * k + 3] = clear ? 0 : static_cast<unsigned char>(std::lround(255.0f * opacity));
    }
    return std::make_shared<felnTFBuffer>(std::move(table), ENTRIES, felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
}

/// Largest difference of one channel of two frames of the same size.
int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int largest = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}

struct Setting
{
    std::string name;
    glm::mat4 view;
    float threshold;
    bool crop;
    glm::vec4 plane;
};

class EmptySpaceGL : public ::testing::TestWithParam<std::array<int, 3>>
{
protected:
    void SetUp() override
    {
        GLTestContext::instance();
        const auto size = GetParam();
        for (int a = 0; a < 3; ++a)
            m_Dims[a] = static_cast<std::uint16_t>(size[a]);
        m_Resource = std::make_shared<OpenGLVolumeRenderingResource>();
        m_Resource->setVolumeDimension(m_Dims);
        m_Resource->setGrayscaleVolumeData(scene(size[0], size[1], size[2]));
        const std::uint16_t map[2] = {0, 65535};
        std::unique_ptr<unsigned char[]> table;
        felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
        m_Resource->setTransferFunctionData(std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(m_Dims, scale, m_Resource);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.initialize();
        m_Render.resize(EMPTY_VIEW_SIZE, EMPTY_VIEW_SIZE);
        m_Volume->setStateThreshold(true);
    }

    leaping_test::Frame draw(const Setting& s, bool leaping)
    {
        return leaping_test::draw(m_Render, *m_Volume, *m_Resource, s.view, s.threshold, s.crop, s.plane, leaping);
    }

    std::uint16_t m_Dims[3];
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    felnRender3D m_Render;
};
} // namespace

TEST_P(EmptySpaceGL, LeapingDrawsTheSamePictureAndDepths)
{
    const glm::mat4 I(1.0f);
    const std::vector<Setting> settings = {
        {"head-on", I, 1.0f / 65535.0f, false, glm::vec4(0.0f)},
        {"turned", glm::rotate(I, 0.6f, glm::normalize(glm::vec3(1, 1, 0))), 1.0f / 65535.0f, false, glm::vec4(0.0f)},
        {"from the side", glm::rotate(I, 1.5708f, glm::vec3(0, 1, 0)), 1.0f / 65535.0f, false, glm::vec4(0.0f)},
        {"zoomed, turned", glm::scale(glm::rotate(I, 2.2f, glm::normalize(glm::vec3(0.3f, 1, 0.5f))), glm::vec3(1.8f)),
         1.0f / 65535.0f, false, glm::vec4(0.0f)},
        {"core below the threshold", glm::rotate(I, 0.4f, glm::vec3(1, 0, 0)), 0.5f, false, glm::vec4(0.0f)},
        {"everything below the threshold", glm::rotate(I, 0.4f, glm::vec3(0, 1, 0)), 1.0f, false, glm::vec4(0.0f)},
        {"cropped", glm::rotate(I, 0.9f, glm::normalize(glm::vec3(1, 0, 1))), 1.0f / 65535.0f, true, glm::vec4(0.0f)},
        {"oblique plane", glm::rotate(I, 0.5f, glm::normalize(glm::vec3(0, 1, 1))), 1.0f / 65535.0f, false,
         glm::vec4(0.6f, 0.2f, -0.7f, -0.05f)},
    };
    int shown = 0;
    for (const Setting& s : settings)
    {
        const auto stepping = draw(s, false);
        const auto leaping = draw(s, true);
        EXPECT_EQ(leaping.first, stepping.first) << s.name;
        EXPECT_EQ(leaping.second, stepping.second) << s.name;
        // The setting shows some of the volume, and some background.
        int grey = 0;
        for (std::size_t i = 0; i < stepping.first.size(); i += 4)
            grey += stepping.first[i] >= 126 && stepping.first[i] <= 129;
        shown += grey < EMPTY_VIEW_SIZE * EMPTY_VIEW_SIZE;
    }
    EXPECT_GE(shown, 7) << "only the last but one setting shows nothing but background";
    EXPECT_NE(m_Resource->getEmptySpaceLevels(), 0);
}

// The core (20000 / 65535, about 0.31) lies in a transparent band of the
// first table, the shell (60000 / 65535, about 0.92) in one of the second,
// and low values (the ramps around the ball) in both: rays leap over what
// the table hides, before and after it changes, and draw what stepping draws.
TEST_P(EmptySpaceGL, LeapingOverTransparentMaterialDrawsTheSamePictureAfterTheTableChanges)
{
    const glm::mat4 I(1.0f);
    const auto hidesCore = bandedTable(0.3f, {{0.0f, 0.1f}, {0.25f, 0.5f}});
    const auto hidesShell = bandedTable(0.3f, {{0.0f, 0.05f}, {0.8f, 0.95f}});
    const std::vector<glm::mat4> views = {glm::rotate(I, 0.6f, glm::normalize(glm::vec3(1, 1, 0))),
                                          glm::rotate(I, 2.2f, glm::normalize(glm::vec3(0.3f, 1, 0.5f)))};
    std::vector<std::vector<std::uint8_t>> firstTable;
    int differing = 0;
    for (const auto& table : {hidesCore, hidesShell, hidesCore})
    {
        m_Resource->setTransferFunctionData(table);
        for (std::size_t v = 0; v < views.size(); ++v)
            for (const bool threshold : {false, true})
            {
                m_Volume->setStateThreshold(threshold);
                const Setting s{"", views[v], 1.0f / 65535.0f, false, glm::vec4(0.0f)};
                // Leaping first: the bricks are brought up to the new table
                // by the frame that leaps, not by one that steps.
                const auto leaping = draw(s, true);
                const auto stepping = draw(s, false);
                const std::string name = std::string(table == hidesCore ? "core hidden" : "shell hidden") +
                                         ", view " + std::to_string(v) + (threshold ? ", threshold on" : "");
                EXPECT_LE(largestDifference(leaping.first, stepping.first), 1) << name;
                EXPECT_EQ(leaping.second, stepping.second) << name;
                if (table == hidesCore && firstTable.size() < 2 * views.size())
                    firstTable.push_back(stepping.first);
                else if (table == hidesShell)
                    differing += largestDifference(stepping.first, firstTable[2 * v + (threshold ? 1 : 0)]) > 8;
            }
    }
    // The tables show different material.
    EXPECT_EQ(differing, static_cast<int>(2 * views.size()));
    m_Volume->setStateThreshold(true);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptySpaceGL,
                         ::testing::Values(std::array<int, 3>{32, 32, 32}, std::array<int, 3>{21, 17, 13},
                                           std::array<int, 3>{40, 9, 26}));
