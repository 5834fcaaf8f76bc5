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

constexpr int ZERO_X = 8, HIGH_X = 56, MID_Y = 32;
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

    int firstGreenColumn() { return blending_test::firstGreenColumn(frame(), MID_Y); }

    std::shared_ptr<OpenGLVolumeRenderingResource> m_Reference;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Floating;
    std::unique_ptr<Pass> m_Slice;
};

using StructuralSliceGL = BlendedSliceGL<RegisterSliceRenderer>;
using DiffusionSliceGL = BlendedSliceGL<DiffusionRegisterSliceRenderer>;

template <class Fixture>
void expectBlendingTable(Fixture& test)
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
        EXPECT_TRUE(near(pixel(pixels, HIGH_X, MID_Y), c.overHigh)) << c.percent << " %";
        EXPECT_TRUE(near(pixel(pixels, ZERO_X, MID_Y), c.overZero)) << c.percent << " %";
    }
}
} // namespace

TEST_F(StructuralSliceGL, BlendingMixesTheReferenceAndFloatingColours)
{
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), {128, 128, 0})) << "the pass starts at 50 %";
    expectBlendingTable(*this);
}

TEST_F(DiffusionSliceGL, BlendingMixesTheReferenceAndFloatingColours)
{
    expectBlendingTable(*this);
}

template <class Fixture>
void expectTheRegisterBetweenVoxelCentres(Fixture& test)
{
    test.m_Slice->setBlendingFactor(0.0f);
    test.m_Slice->setRegistrationMatrixInv(storedHalvingRegister());
    // Face-based coordinate 7.5 of the reference, 4 pixels a voxel.
    EXPECT_EQ(test.firstGreenColumn(), 30);
}

TEST_F(StructuralSliceGL, TheRegisterRelatesVoxelCentres)
{
    expectTheRegisterBetweenVoxelCentres(*this);
}

TEST_F(DiffusionSliceGL, TheRegisterRelatesVoxelCentres)
{
    expectTheRegisterBetweenVoxelCentres(*this);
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
    EXPECT_TRUE(near(pixel(outside, HIGH_X, MID_Y), BLUE));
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
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), RED));
    m_Slice->setEnabledGrayscaleMode(true, false);
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), {255, 255, 255}));
    std::unique_ptr<float[]> rgb(new float[N * N * N * 3]);
    for (int i = 0; i < N * N * N; ++i)
    {
        rgb[3 * i] = 1.0f;
        rgb[3 * i + 1] = 0.0f;
        rgb[3 * i + 2] = 1.0f;
    }
    m_Reference->setRGBVolumeData(std::move(rgb));
    m_Slice->setEnabledGrayscaleMode(false, false);
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), {255, 0, 255}));
    m_Slice->setBlendingFactor(50.0f);
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), {128, 128, 128}));
}
