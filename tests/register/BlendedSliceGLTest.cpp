// GL tests of the blended slice passes of registered pairs: 16^3 volumes, the
// default plane (the middle z slice over the whole 64 x 64 view, 4 pixels per
// voxel, x to the right). The reference is uniform and red through its table;
// the floating volume is 0 for x < 8 and the maximum elsewhere, blue below half
// its range and green above.
#include "tests/register/BlendingTestSupport.h"

#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterSliceRenderer.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterSliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/felnManagementShader.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
using namespace blending_test;

constexpr int SLICE_ZERO_X = 8, SLICE_HIGH_X = 56, SLICE_MID_Y = 32;
const float DIMS[4] = {N, N, N, 1};

template <class Pass>
class BlendedSliceGL : public ::testing::Test
{
public:
    void SetUp() override
    {
        GLTestContext::instance();
        m_Reference = referenceResource();
        m_Floating = floatingResource();
        m_Slice = std::make_unique<Pass>(DIMS, DIMS, m_Reference, m_Floating);
        m_Slice->initialize();
    }

    std::vector<std::uint8_t> frame()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, S, S);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        m_Slice->render();
        return GLTestContext::instance().readBackBuffer();
    }

    int firstGreenColumn() { return blending_test::firstGreenColumn(frame(), SLICE_MID_Y); }

    std::shared_ptr<OpenGLVolumeRenderingResource> m_Reference;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Floating;
    std::unique_ptr<Pass> m_Slice;
};

using StructuralSliceGL = BlendedSliceGL<RegisterSliceRenderer>;
using DiffusionSliceGL = BlendedSliceGL<DiffusionRegisterSliceRenderer>;

template <class Fixture>
void expectSliceBlendingTable(Fixture& test)
{
    const BlendingCase cases[] = {
        {0.0f, GREEN, BLUE},
        {50.0f, {128, 128, 0}, {128, 0, 128}},
        {100.0f, RED, RED},
        {75.0f, {191, 64, 0}, {191, 0, 64}},
    };
    for (const BlendingCase& c : cases)
    {
        test.m_Slice->setBlendingFactor(c.percent);
        EXPECT_FLOAT_EQ(test.m_Slice->getBlendingFactor(), c.percent / 100.0f);
        const auto pixels = test.frame();
        EXPECT_TRUE(near(pixel(pixels, SLICE_HIGH_X, SLICE_MID_Y), c.overHigh)) << c.percent << " %";
        EXPECT_TRUE(near(pixel(pixels, SLICE_ZERO_X, SLICE_MID_Y), c.overZero)) << c.percent << " %";
    }
}
} // namespace

TEST_F(StructuralSliceGL, BlendingMixesTheReferenceAndFloatingColours)
{
    EXPECT_TRUE(near(pixel(frame(), SLICE_HIGH_X, SLICE_MID_Y), {128, 128, 0})) << "the pass starts at 50 %";
    expectSliceBlendingTable(*this);
}

TEST_F(DiffusionSliceGL, BlendingMixesTheReferenceAndFloatingColours)
{
    expectSliceBlendingTable(*this);
}

template <class Fixture>
void expectTheSliceRegisterBetweenVoxelCentres(Fixture& test)
{
    test.m_Slice->setBlendingFactor(0.0f);
    test.m_Slice->setRegistrationMatrixInv(storedHalvingRegister());
    // Face-based coordinate 7.5 of the reference, 4 pixels a voxel.
    EXPECT_EQ(test.firstGreenColumn(), 30);
}

TEST_F(StructuralSliceGL, TheRegisterRelatesVoxelCentres)
{
    expectTheSliceRegisterBetweenVoxelCentres(*this);
}

TEST_F(DiffusionSliceGL, TheRegisterRelatesVoxelCentres)
{
    expectTheSliceRegisterBetweenVoxelCentres(*this);
}

TEST_F(StructuralSliceGL, ATranslationRegisterShiftsTheFloatingSlice)
{
    m_Slice->setBlendingFactor(0.0f);
    EXPECT_EQ(firstGreenColumn(), 32);
    // The floating edge moves by -t voxels, 4 pixels each.
    for (const auto& [voxels, column] : {std::pair{-4.0f, 48}, std::pair{2.0f, 24}})
    {
        m_Slice->setRegistrationMatrixInv(storedTranslation({voxels, 0.0f, 0.0f}));
        EXPECT_EQ(firstGreenColumn(), column) << "translation " << voxels;
    }
    // Carried wholly outside the floating volume: its first entry, blue.
    m_Slice->setRegistrationMatrixInv(storedTranslation({100.0f, 0.0f, 0.0f}));
    const auto outside = frame();
    EXPECT_TRUE(near(pixel(outside, SLICE_HIGH_X, SLICE_MID_Y), BLUE));
}

TEST(BlendedSliceBeforeInitialize, SettersStoreThenThrowAndInitializeUploadsTheStoredValues)
{
    GLTestContext::instance();
    DiffusionRegisterSliceRenderer slice(DIMS, DIMS, nullptr, nullptr);
    struct Case
    {
        std::string message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"RegisterSliceRenderer::setBlendingFactor -->> Object not initialized!", [&] { slice.setBlendingFactor(30); }},
        {"RegisterSliceRenderer::setRegistrationMatrixInv -->> Object not initialized!",
         [&] { slice.setRegistrationMatrixInv(storedTranslation({5.0f, 6.0f, 7.0f})); }},
        {"DiffusionRegisterSliceRenderer::setEnabledGrayscaleMode -->> Object not initialized!",
         [&] { slice.setEnabledGrayscaleMode(false, true); }},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.call();
            ADD_FAILURE() << c.message << ": nothing thrown";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    EXPECT_FLOAT_EQ(slice.getBlendingFactor(), 0.3f);
    EXPECT_FALSE(slice.isGrayscale());

    slice.initialize();
    ASSERT_TRUE(slice.isInitialized());
    const GLuint id = slice.getSliceShaderProgram()->getProgram();
    GLfloat factor = -1.0f;
    glGetUniformfv(id, glGetUniformLocation(id, "blending_factor"), &factor);
    EXPECT_FLOAT_EQ(factor, 0.3f);
    GLfloat matrix[16];
    glGetUniformfv(id, glGetUniformLocation(id, "inv_registration_matrix"), matrix);
    EXPECT_FLOAT_EQ(matrix[12], 5.0f) << "uploaded transposed: the translation is the fourth column";
    EXPECT_FLOAT_EQ(matrix[14], 7.0f);
    GLint grayscale = -1, transferFunction = -1;
    glGetUniformiv(id, glGetUniformLocation(id, "is_grayscale"), &grayscale);
    glGetUniformiv(id, glGetUniformLocation(id, "use_transfer_function"), &transferFunction);
    EXPECT_EQ(grayscale, 0);
    EXPECT_EQ(transferFunction, 1);
}

TEST_F(DiffusionSliceGL, ReferenceShownThroughItsTableAsGreyOrInItsOwnColours)
{
    m_Slice->setBlendingFactor(100.0f);
    EXPECT_TRUE(near(pixel(frame(), SLICE_HIGH_X, SLICE_MID_Y), RED));
    m_Slice->setEnabledGrayscaleMode(true, false);
    EXPECT_TRUE(near(pixel(frame(), SLICE_HIGH_X, SLICE_MID_Y), {255, 255, 255}));
    std::unique_ptr<float[]> rgb(new float[N * N * N * 3]);
    for (int i = 0; i < N * N * N; ++i)
    {
        rgb[3 * i] = 1.0f;
        rgb[3 * i + 1] = 0.0f;
        rgb[3 * i + 2] = 1.0f;
    }
    m_Reference->setRGBVolumeData(std::move(rgb));
    m_Slice->setEnabledGrayscaleMode(false, false);
    EXPECT_TRUE(near(pixel(frame(), SLICE_HIGH_X, SLICE_MID_Y), {255, 0, 255}));
    m_Slice->setBlendingFactor(50.0f);
    EXPECT_TRUE(near(pixel(frame(), SLICE_HIGH_X, SLICE_MID_Y), {128, 128, 128}));
}

namespace
{
/// A 4096-entry opaque red ramp: entry i is red i / 4095, so a pixel's red
/// tells the density sampled there.
std::shared_ptr<const felnTFBuffer> redRamp()
{
    constexpr int entries = 4096;
    std::unique_ptr<unsigned char[]> table(new unsigned char[entries * 4]);
    for (int i = 0; i < entries; ++i)
    {
        table[4 * i] = static_cast<unsigned char>((i * 255 + entries / 2) / (entries - 1));
        table[4 * i + 1] = table[4 * i + 2] = 0;
        table[4 * i + 3] = 255;
    }
    return std::make_shared<felnTFBuffer>(std::move(table), entries, felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
}

/// Both volumes' edge voxels out to the faces: the reference is uniform at its
/// maximum, the floating volume at its maximum for x >= 8, both through the red
/// ramp. The plane shows texture x from -0.5 to 1.5 (the volumes in pixels 16
/// to 47) and texture y from 0 to 1 (4 pixels a voxel): pixel x stands at
/// texture x -0.5 + 2 (x + 0.5) / 64.
template <class Pass>
void expectEdgeVoxelsToTheFaces()
{
    GLTestContext::instance();
    auto reference = volumeResource(std::vector<std::uint16_t>(N * N * N, 65535), redRamp());
    auto floating = volumeResource(halfVolume(N, 65535), redRamp());
    Pass slice(DIMS, DIMS, reference, floating);
    slice.initialize();
    glm::vec3 p0(1, 1, 0), p1(-1, 1, 0), p2(-1, -1, 0), p3(1, -1, 0);
    glm::vec3 t0(1.5f, 0, 0.5f), t1(-0.5f, 0, 0.5f), t2(-0.5f, 1, 0.5f), t3(1.5f, 1, 0.5f);
    slice.setPlanePos(p0, p1, p2, p3);
    slice.setPlaneTex(t0, t1, t2, t3);
    struct Case
    {
        const char* what;
        int x, y, red;
    };
    // Pixel 47 lies in the outer half of the last voxel column (texture x
    // 0.984), rows 0 and 63 in the outer halves of the edge rows; pixel 48
    // (texture x 1.016) just outside, pixels 2 and 60 far outside.
    const Case cases[] = {{"the last column's outer half", 47, SLICE_MID_Y, 255},
                          {"the first row's outer half", 40, 0, 255},
                          {"the last row's outer half", 40, S - 1, 255},
                          {"the corner voxel's outer quarter", 47, S - 1, 255},
                          {"inside", 40, SLICE_MID_Y, 255},
                          {"just outside", 48, SLICE_MID_Y, 0},
                          {"far outside", 60, SLICE_MID_Y, 0},
                          {"far outside on the left", 2, SLICE_MID_Y, 0}};
    for (const float percent : {100.0f, 0.0f})
    {
        slice.setBlendingFactor(percent);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, S, S);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        slice.render();
        const auto pixels = GLTestContext::instance().readBackBuffer();
        for (const Case& c : cases)
        {
            const Rgb seen = pixel(pixels, c.x, c.y);
            EXPECT_NEAR(seen[0], c.red, 1) << (percent == 100.0f ? "reference, " : "floating, ") << c.what;
            EXPECT_EQ(seen[2], 0) << c.what << ": drawn, opaque";
        }
        // The floating volume's first half is 0 up to its voxel 7's edge.
        if (percent == 0.0f)
            EXPECT_NEAR(pixel(pixels, 17, SLICE_MID_Y)[0], 0, 1) << "floating, its zero half";
    }
}
} // namespace

TEST(BlendedSliceEdgesGL, TheStructuralPassShowsEdgeVoxelsToTheVolumesFacesAndEntryZeroBeyond)
{
    expectEdgeVoxelsToTheFaces<RegisterSliceRenderer>();
}

TEST(BlendedSliceEdgesGL, TheDiffusionPassShowsEdgeVoxelsToTheVolumesFacesAndEntryZeroBeyond)
{
    expectEdgeVoxelsToTheFaces<DiffusionRegisterSliceRenderer>();
}
