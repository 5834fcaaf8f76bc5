// GL tests of the blended ray casters of registered pairs, on the 16^3 volumes
// of BlendingTestSupport.h seen from +z in a 64 x 64 view (the box fills the
// middle half: 2 pixels per voxel). Every table is opaque, so a pixel shows the
// blended colour of the first sample its ray keeps.
#include "tests/register/BlendingTestSupport.h"

#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"
#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterRaycastingShader.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingShader.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterSliceRenderer.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"
#include "renderer/felnRender3D.h"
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

// Shown wherever a ray keeps no sample: off the box, with every sample below the threshold, or
// with the ray cut away by the oblique plane. It doesn't change with the blending factor.
const Rgb GREY{128, 128, 128};

// Pixels: (40, 32) looks through the floating volume's bright half, (24, 32)
// through its zero half, (4, 4) misses the box.
constexpr int HIGH_X = 40, ZERO_X = 24, MID_Y = 32, OFF = 4;

// Scene shared by both kinds of blended caster; the renderer type is the only difference.
// Everything is public because the helper templates below take the fixture as a plain argument and
// reach into its members from outside the class.
template <class Renderer>
class BlendedCasterGL : public ::testing::Test
{
public:
    void SetUp() override
    {
        GLTestContext::instance();
        m_Reference = referenceResource();
        m_Floating = floatingResource();
        const std::uint16_t dims[4] = {N, N, N, 1};
        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<Renderer>(dims, dims, scale, m_Reference, m_Floating);
        // Has to precede m_Render.initialize(), which initialises the volume renderer along with
        // the scene. Without that, setters such as setBlendingFactor throw in every test.
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.initialize();
        m_Render.resize(S, S);
        // Four units across 64 pixels make 16 pixels a unit, so the box from -1 to 1 covers pixels
        // 16 to 48. Pixel 40 has its centre at (40.5 - 16) / 2 = voxel 12.25, in the bright half;
        // pixel 24 lies at voxel 4.25, in the zero half.
        m_Volume->setMVPMatrix(glm::ortho(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f));
    }

    std::vector<std::uint8_t> frame()
    {
        m_Render.render();
        return GLTestContext::instance().readBackBuffer();
    }

    // First column of row MID_Y, from the left, whose pixel is green.
    int firstGreenColumn() { return blending_test::firstGreenColumn(frame(), MID_Y); }

    // Shared with the renderer, so a test can change the volume after SetUp, as the colour-coded
    // case does with setRGBVolumeData, and see it in the next frame.
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Reference;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Floating;
    std::unique_ptr<Renderer> m_Volume;
    // Holds a raw pointer to m_Volume. Being declared after it, this member is destroyed first and
    // never outlives the renderer it refers to.
    felnRender3D m_Render;
};

using StructuralCasterGL = BlendedCasterGL<RegisterRaycastingVolumeRenderer3D>;
using DiffusionCasterGL = BlendedCasterGL<RegisteredDiffusionRaycastingVolumeRenderer3D>;

// The percentage is the reference's share. At 25 % over the bright half, red is 0.25 * 255 = 64
// and green 0.75 * 255 = 191; over the zero half the same 191 goes to blue. At 100 % the floating
// volume vanishes and both pixels are red.
const BlendingCase BLENDING_CASES[] = {
    {0.0f, GREEN, BLUE},
    {50.0f, {128, 128, 0}, {128, 0, 128}},
    {100.0f, RED, RED},
    {25.0f, {64, 191, 0}, {64, 0, 191}},
};

// Draws one frame per factor on the same initialised renderer, so each change must take effect
// without another initialize. The factor is left at the last case's 25 %, which callers have to
// reset if they go on drawing.
template <class Fixture>
void expectBlendingTable(Fixture& test)
{
    for (const BlendingCase& c : BLENDING_CASES)
    {
        test.m_Volume->setBlendingFactor(c.percent);
        const auto pixels = test.frame();
        EXPECT_TRUE(near(pixel(pixels, HIGH_X, MID_Y), c.overHigh)) << c.percent << " %";
        EXPECT_TRUE(near(pixel(pixels, ZERO_X, MID_Y), c.overZero)) << c.percent << " %";
        EXPECT_TRUE(near(pixel(pixels, OFF, OFF), GREY)) << c.percent << " %: a ray that misses the volume";
    }
}
} // namespace

TEST_F(StructuralCasterGL, BlendingMixesTheReferenceAndFloatingColours)
{
    // Drawn before the table, which overwrites the factor, as this frame must show the value the
    // caster starts with.
    const auto start = frame();
    EXPECT_TRUE(near(pixel(start, HIGH_X, MID_Y), {128, 128, 0})) << "the caster starts at 50 %";
    expectBlendingTable(*this);
}

TEST_F(DiffusionCasterGL, BlendingMixesTheReferenceAndFloatingColours)
{
    expectBlendingTable(*this);
}

TEST_F(StructuralCasterGL, ATranslationRegisterShiftsTheFloatingImage)
{
    // With the reference's share at 0 the picture is the floating volume alone, so the first green
    // column marks its edge.
    m_Volume->setBlendingFactor(0.0f);
    // Identity: the floating edge x = 8 lies at the view's middle column.
    EXPECT_EQ(firstGreenColumn(), 32);
    // Worked through: with t = -4 the edge is where x - 4 = 8, so x = 12 and the column is 16 + 2
    // * 12 = 40. With t = 2 it is x = 6, column 28. With t = -6.5 it is x = 14.5, column 45, which
    // also shows that fractions of a voxel are not rounded away.
    struct Shift
    {
        float voxels;
        int column;
    };
    // A reference point at x reads the floating volume at x + t: its edge
    // moves by -t voxels, 2 pixels each.
    for (const Shift& s : {Shift{-4.0f, 40}, Shift{2.0f, 28}, Shift{-6.5f, 45}})
    {
        m_Volume->setRegistrationMatrixInv(storedTranslation({s.voxels, 0.0f, 0.0f}));
        EXPECT_EQ(firstGreenColumn(), s.column) << "translation " << s.voxels;
    }
    // A translation in y leaves the x edge where it is.
    m_Volume->setRegistrationMatrixInv(storedTranslation({0.0f, 3.0f, 0.0f}));
    // Column 32 rather than the 45 of the last shift also shows that a new register replaces the
    // earlier one instead of adding to it.
    EXPECT_EQ(firstGreenColumn(), 32);
}

// Translations cannot tell whether the register relates voxel centres or voxel faces, because the
// half voxel between the two conventions cancels out. This register makes the difference visible
// as a shifted edge.
template <class Fixture>
void expectTheRegisterBetweenVoxelCentres(Fixture& test)
{
    test.m_Volume->setBlendingFactor(0.0f);
    test.m_Volume->setRegistrationMatrixInv(storedHalvingRegister());
    // The box fills the view: 4 pixels a voxel, the edge at the reference's
    // face-based coordinate 7.5.
    test.m_Volume->setMVPMatrix(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -10.0f, 10.0f));
    // Pixel 29 has its centre at 29.5 / 4 = 7.375, before the edge at 7.5, and pixel 30 at 7.625,
    // just past it.
    EXPECT_EQ(test.firstGreenColumn(), 30);
}

TEST_F(StructuralCasterGL, TheRegisterRelatesVoxelCentres)
{
    expectTheRegisterBetweenVoxelCentres(*this);
}

TEST_F(DiffusionCasterGL, TheRegisterRelatesVoxelCentres)
{
    expectTheRegisterBetweenVoxelCentres(*this);
}

// A shift of 100 voxels takes every sample beyond the 16 of the floating volume. Repeating the
// outermost voxels there would leave green on the bright side, so blue at both pixels shows that
// outside samples read as the table's first entry.
TEST_F(StructuralCasterGL, SamplesCarriedOutsideTheFloatingVolumeTakeItsFirstEntry)
{
    m_Volume->setBlendingFactor(0.0f);
    m_Volume->setRegistrationMatrixInv(storedTranslation({100.0f, 0.0f, 0.0f}));
    const auto pixels = frame();
    EXPECT_TRUE(near(pixel(pixels, HIGH_X, MID_Y), BLUE));
    EXPECT_TRUE(near(pixel(pixels, ZERO_X, MID_Y), BLUE));
}

// The reference adds nothing to the colour at factor 0, so grey can only mean that the ray kept no
// sample. Lowering the threshold on the same renderer brings green back, which ties the grey to
// the threshold and not to the scene.
TEST_F(StructuralCasterGL, TheReferenceGatesTheRayEvenWhenOnlyTheFloatingColourShows)
{
    m_Volume->setBlendingFactor(0.0f);
    m_Volume->setStateThreshold(true);
    m_Volume->setNoiseThreshold(1.5f); // above every reference value
    const auto closed = frame();
    EXPECT_TRUE(near(pixel(closed, HIGH_X, MID_Y), GREY));
    m_Volume->setNoiseThreshold(0.5f);
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), GREEN));
}

// A sample is cut where x - 0.75 is positive. The view runs along z, so x is constant on a ray:
// pixel 36 stands at (36.5 - 16) / 32 = 0.64 and keeps its samples, pixel 44 at 0.89 loses them
// all. Both look through the green half, so only the plane can turn one grey.
TEST_F(StructuralCasterGL, AnObliquePlaneShowsTheFirstKeptSampleOpaque)
{
    m_Volume->setBlendingFactor(0.0f);
    m_Volume->setMPRActivated(true);
    // Cuts away x > 0.75 (texture coordinates): those rays miss everything.
    m_Volume->setClippingPlane(glm::vec4(1.0f, 0.0f, 0.0f, -0.75f));
    const auto pixels = frame();
    EXPECT_TRUE(near(pixel(pixels, 36, MID_Y), GREEN)) << "x = 0.64 lies before the plane";
    EXPECT_TRUE(near(pixel(pixels, 44, MID_Y), GREY)) << "x = 0.89 lies beyond it";
}

TEST_F(StructuralCasterGL, DepthPickFindsTheEntryFaceAndNothingOffTheBox)
{
    frame();
    // Starts outside the range of depths, so a pick that writes nothing fails the check below. A
    // ray that misses the box must report the far end, 1.
    float depth = -1.0f;
    m_Volume->getZDepthFrontFromRayCasting(OFF, OFF, glm::vec4(0, 0, S, S), depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    m_Volume->getZDepthFrontFromRayCasting(HIGH_X, MID_Y, glm::vec4(0, 0, S, S), depth);
    // The entry face z = 1 lies at clip z -0.1 under this projection: depth 0.45.
    EXPECT_NEAR(depth, 0.45f, 0.01f);
}

TEST(RegisterCasterBeforeInitialize, SettersThrowWithTheirNameAndTheBackPassIsRefused)
{
    GLTestContext::instance();
    const std::uint16_t dims[4] = {N, N, N, 1};
    const float values[4] = {1, 1, 1, 1};
    RegisteredDiffusionRaycastingVolumeRenderer3D renderer(dims, dims, values, nullptr, nullptr);
    // Each message names the class that implements the setter, not the class of the object: five
    // come from the structural base although the renderer is a diffusion one. The null resources
    // do no harm because nothing is drawn.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"RegisterRaycastingVolumeRenderer3D::setReferenceScaleFactors",
         [&] { renderer.setReferenceScaleFactors(values); }},
        {"RegisterRaycastingVolumeRenderer3D::setReferenceVolumeDim", [&] { renderer.setReferenceVolumeDim(values); }},
        {"RegisterRaycastingVolumeRenderer3D::setFloatingVolumeDim", [&] { renderer.setFloatingVolumeDim(values); }},
        {"RegisterRaycastingVolumeRenderer3D::setRegistrationMatrixInv",
         [&] { renderer.setRegistrationMatrixInv(glm::mat4(1.0f)); }},
        {"RegisterRaycastingVolumeRenderer3D::setBlendingFactor", [&] { renderer.setBlendingFactor(30.0f); }},
        {"RegisteredDiffusionRaycastingVolumeRenderer3D::setEnabledGrayscaleMode",
         [&] { renderer.setEnabledGrayscaleMode(false, false); }},
    };
    for (const auto& c : cases)
    {
        // ADD_FAILURE records the failure and lets the loop go on, so one setter that doesn't
        // throw won't hide the results of the others.
        try
        {
            c.second();
            ADD_FAILURE() << c.first << " did not throw";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), c.first + " -->> Object not initialized!");
        }
    }
    EXPECT_EQ(renderer.getRaycastingShader(), nullptr);

    // The refusal is a message on stderr, not an exception, so it has to be captured around the
    // call. Each capture must be ended by GetCapturedStderr before another may start.
    testing::internal::CaptureStderr();
    renderer.setEnableRayCastingBack(true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "RegisteredDiffusionRaycastingVolumeRenderer3D::createBackRaycastingShader -->> Not implemented!"),
              std::string::npos);
    EXPECT_EQ(renderer.getRaycastingBackShader(), nullptr);
}

// Unlike the renderer's setters above, those of the bare structural shader may be called before
// initialize: they store the values, and initialize uploads them. The uniforms are read back from
// the program, so the test checks what the GPU receives and not just the stored copies.
TEST(RegisterCasterBeforeInitialize, ShaderStoresItsSettingsAndUploadsThemAtInitialize)
{
    GLTestContext::instance();
    RegisterRaycastingShader shader;
    const float reference[4] = {20.7f, 12.0f, 9.0f, 1.0f};
    const float floating[4] = {8.0f, 8.0f, 4.0f, 1.0f};
    const glm::mat4 stored = storedTranslation({1.0f, 2.0f, 3.0f});
    shader.setBlendingFactor(30.0f);
    shader.setReferenceVolumeDim(reference);
    shader.setFloatingVolumeDim(floating);
    shader.setRegistrationMatrixInv(stored);
    EXPECT_EQ(shader.getReferenceVolumeDimInt()[0], 20) << "truncated toward zero";
    shader.initialize();
    ASSERT_TRUE(shader.isInitialized());

    const GLuint id = shader.getShader().getProgram();
    // A uniform that is absent from the linked program has location -1, and reading it leaves the
    // variable untouched. The impossible start value makes that case fail.
    GLfloat factor = -1.0f;
    glGetUniformfv(id, glGetUniformLocation(id, "blending_factor"), &factor);
    EXPECT_FLOAT_EQ(factor, 0.3f);
    GLint width = 0;
    glGetUniformiv(id, glGetUniformLocation(id, "width"), &width);
    EXPECT_EQ(width, 20);
    GLfloat dims[4] = {0, 0, 0, 0};
    glGetUniformfv(id, glGetUniformLocation(id, "float_phyDimensions"), dims);
    EXPECT_FLOAT_EQ(dims[2], 4.0f);
    // Uploaded transposed: the program's matrix is the register itself, its
    // translation in the fourth column.
    GLfloat matrix[16];
    // GL returns the matrix column by column, so entries 12 to 14 are the fourth column. The
    // stored form keeps the translation in entries 3, 7 and 11; an upload without the transpose
    // would put 1 in entry 3.
    glGetUniformfv(id, glGetUniformLocation(id, "inv_registration_matrix"), matrix);
    EXPECT_FLOAT_EQ(matrix[12], 1.0f);
    EXPECT_FLOAT_EQ(matrix[13], 2.0f);
    EXPECT_FLOAT_EQ(matrix[14], 3.0f);
    EXPECT_FLOAT_EQ(matrix[3], 0.0f);

    // Once initialised, the setter has to reach the program at once, with no second initialize.
    shader.setBlendingFactor(80.0f);
    glGetUniformfv(id, glGetUniformLocation(id, "blending_factor"), &factor);
    EXPECT_FLOAT_EQ(factor, 0.8f);

    DiffusionRegisterRaycastingShader diffusion;
    // The diffusion flags refuse early changes and keep their old values. The diffusion slice pass
    // differs: it stores the flags first and then throws.
    EXPECT_THROW(diffusion.setEnabledGrayscaleMode(false, false), std::runtime_error);
    EXPECT_TRUE(diffusion.isGrayscale()) << "a refused change keeps the flags";
}

TEST_F(StructuralCasterGL, SwappedCastersCarryTheRegisterTheFactorAndTheResources)
{
    m_Volume->setBlendingFactor(0.0f);
    m_Volume->setRegistrationMatrixInv(storedTranslation({-4.0f, 0.0f, 0.0f}));
    BaseRaycastingShader* own = m_Volume->getRaycastingShader();

    // Foreign casters are refused and the current one stays.
    RaycastingShader foreign;
    // Both are refused with the same message, the first for its type and the second for being
    // null. The casts give the braced list the single element type that the loop needs.
    for (BaseRaycastingShader* wrong : {static_cast<BaseRaycastingShader*>(&foreign),
                                        static_cast<BaseRaycastingShader*>(nullptr)})
    {
        try
        {
            m_Volume->changeRaycastingShader(wrong);
            ADD_FAILURE() << "a foreign caster was taken";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), "RegisterRaycastingVolumeRenderer3D::changeRaycastingShader -->> "
                                                 "Object is not of the RegisterRaycastingShader class!");
        }
        EXPECT_EQ(m_Volume->getRaycastingShader(), own);
    }

    // A derived caster given its own dimensions shows the same picture.
    RegisterRaycastingShader other;
    const float dims[4] = {N, N, N, 1};
    const float scale[4] = {1, 1, 1, 1};
    other.setReferenceVolumeDim(dims);
    other.setFloatingVolumeDim(dims);
    other.setReferenceScaleFactors(scale);
    other.initialize();
    EXPECT_EQ(m_Volume->changeRaycastingShader(&other), own);
    EXPECT_EQ(m_Volume->getRaycastingShader(), &other);
    EXPECT_EQ(m_Volume->getPreviousRaycastingShader(), own);
    EXPECT_EQ(other.getReferenceOpenGLVolumeRenderingResource(), m_Reference);
    EXPECT_EQ(other.getFloatingOpenGLVolumeRenderingResource(), m_Floating);
    EXPECT_FLOAT_EQ(other.getBlendingFactor(), 0.0f);
    // The caster was never given a register itself. Column 40, where a shift of -4 puts the edge,
    // shows that the swap handed it over.
    EXPECT_EQ(firstGreenColumn(), 40);

    // Changes while swapped come back with the renderer's own caster.
    m_Volume->setBlendingFactor(100.0f);
    // Set while the other caster is active. After the restore the edge must stand at 16 + 2 * 6 =
    // 28; column 40 would mean that the renderer's own caster came back with its old register.
    m_Volume->setRegistrationMatrixInv(storedTranslation({2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m_Volume->restoreRaycastingShader(), own);
    EXPECT_EQ(m_Volume->getRaycastingShader(), own);
    EXPECT_EQ(m_Volume->getPreviousRaycastingShader(), nullptr);
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), RED));
    m_Volume->setBlendingFactor(0.0f);
    EXPECT_EQ(firstGreenColumn(), 28);

    testing::internal::CaptureStderr();
    // The first restore cleared the previous caster, so a second has nothing to go back to: it
    // returns null, reports on stderr and leaves the current caster in place.
    EXPECT_EQ(m_Volume->restoreRaycastingShader(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "RegisterRaycastingVolumeRenderer3D::restoreRaycastingShader -->> Previous raycasting shader is NULL!"),
              std::string::npos);
    EXPECT_EQ(m_Volume->getRaycastingShader(), own);
}

TEST_F(DiffusionCasterGL, SwapsCarryTheDisplayFlagsAndOnlyDiffusionCastersAreTaken)
{
    BaseRaycastingShader* own = m_Volume->getRaycastingShader();
    // Initialised on purpose, so that the refusal can only come from its type: a structural caster
    // lacks the display flags that a diffusion swap carries over.
    RegisterRaycastingShader structural;
    structural.initialize();
    EXPECT_THROW(m_Volume->changeRaycastingShader(&structural), std::runtime_error);
    EXPECT_EQ(m_Volume->getRaycastingShader(), own);

    m_Volume->setEnabledGrayscaleMode(true, false);
    DiffusionRegisterRaycastingShader other;
    other.initialize();
    m_Volume->changeRaycastingShader(&other);
    EXPECT_TRUE(other.isGrayscale());
    EXPECT_FALSE(other.usesTransferFunction());
    m_Volume->setEnabledGrayscaleMode(false, false);
    m_Volume->restoreRaycastingShader();
    auto* back = dynamic_cast<DiffusionRegisterRaycastingShader*>(m_Volume->getRaycastingShader());
    // A fatal check, because the cast gives null for a caster of another type and the next line
    // dereferences the result.
    ASSERT_EQ(back, own);
    EXPECT_FALSE(back->isGrayscale());

    testing::internal::CaptureStderr();
    m_Volume->restoreRaycastingShader();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RegisteredDiffusionRaycastingVolumeRenderer3D::"
                                                          "restoreRaycastingShader -->> Previous raycasting shader "
                                                          "is NULL!"),
              std::string::npos);
}

TEST_F(DiffusionCasterGL, ReferenceModesAndTheSecondOutput)
{
    m_Volume->setBlendingFactor(100.0f);
    // Raw intensities through the table, then grey levels.
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), RED));
    m_Volume->setEnabledGrayscaleMode(true, false);
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), {255, 255, 255}));

    // Colour-coded reference data in its own colour, unaffected by the table.
    std::unique_ptr<float[]> rgb(new float[N * N * N * 3]);
    // Three floats a voxel with x running fastest, so i % N is the voxel's x. Green is 0 for x < 8
    // and 1 beyond, blue is 1 throughout: pixel 40 at voxel 12 must be cyan and pixel 24 at voxel
    // 4 pure blue.
    for (int i = 0; i < N * N * N; ++i)
    {
        rgb[3 * i] = 0.0f;
        rgb[3 * i + 1] = (i % N) < N / 2 ? 0.0f : 1.0f; // black for x < 8
        rgb[3 * i + 2] = 1.0f;
    }
    m_Reference->setRGBVolumeData(std::move(rgb));
    m_Volume->setEnabledGrayscaleMode(false, false);
    const auto pixels = frame();
    EXPECT_TRUE(near(pixel(pixels, HIGH_X, MID_Y), {0, 255, 255}));
    EXPECT_TRUE(near(pixel(pixels, ZERO_X, MID_Y), {0, 0, 255}));

    // Second output: the first kept sample's texture coordinate, -1 off the box.
    felnFrameBufferObject& fbo = m_Volume->getRaycastingShader()->getRayTracedFBO();
    const int w = fbo.getWidth(), h = fbo.getHeight();
    // glGetTexImage copies the whole attachment, so the buffer needs four floats for every pixel
    // of the framebuffer. Pixel (x, y) then starts at (y * w + x) * 4.
    std::vector<float> coordinates(static_cast<std::size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, fbo.getTexture(1));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, coordinates.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const float* off = &coordinates[(static_cast<std::size_t>(OFF) * w + OFF) * 4];
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(off[c], -1.0f) << c;
    const float* on = &coordinates[(static_cast<std::size_t>(MID_Y) * w + HIGH_X) * 4];
    // For pixel 40 this is 24.5 / 32 = 0.766, the x at which the ray enters the box. The fourth
    // component tells a hit, 0, from a miss, -1.
    EXPECT_NEAR(on[0], (HIGH_X + 0.5f - 16.0f) / 32.0f, 0.02f);
    EXPECT_NEAR(on[2], 1.0f, 0.02f) << "the entry face seen from +z";
    EXPECT_FLOAT_EQ(on[3], 0.0f);
}

// One call on the controller must serve passes in different states. A slice pass throws when its
// factor is set before initialize, so the controller may not let that exception escape or stop the
// passes that are ready. It takes whole percentages, while the passes report fractions.
TEST_F(StructuralCasterGL, TheControllerReachesInitialisedPassesAndKeepsTheValueForTheOthers)
{
    const float dims[4] = {N, N, N, 1};
    RegisterSliceRenderer ready(dims, dims, m_Reference, m_Floating);
    ready.initialize();
    RegisterSliceRenderer later(dims, dims, m_Reference, m_Floating);
    ControllerVolumeBlendingTool controller;
    controller.setRenderer3D(m_Volume.get());
    controller.setRendererAxial(&ready);
    controller.setRendererCoronal(&later);
    EXPECT_EQ(controller.getBlendingFactor(), 50);

    EXPECT_NO_THROW(controller.setBlendingFactor(0));
    EXPECT_EQ(controller.getBlendingFactor(), 0);
    EXPECT_FLOAT_EQ(m_Volume->getRegisterRaycastingShader()->getBlendingFactor(), 0.0f);
    EXPECT_FLOAT_EQ(ready.getBlendingFactor(), 0.0f);
    EXPECT_FLOAT_EQ(later.getBlendingFactor(), 0.5f) << "a pass not initialised is left for its view";
    EXPECT_TRUE(near(pixel(frame(), HIGH_X, MID_Y), GREEN));

    // A renderer whose view does not exist yet: no exception, the value is kept.
    const std::uint16_t udims[4] = {N, N, N, 1};
    const float scale[4] = {1, 1, 1, 1};
    RegisterRaycastingVolumeRenderer3D unborn(udims, udims, scale, m_Reference, m_Floating);
    controller.setRenderer3D(&unborn);
    EXPECT_NO_THROW(controller.setBlendingFactor(70));
    EXPECT_EQ(controller.getBlendingFactor(), 70);
}
