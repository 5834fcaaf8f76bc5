// The tensor glyph tables on the GPU: colour (|e1|, FA), superquadric shape
// and placement of every voxel, read back and compared with the field; built
// again for a new tensor field.

#include "tests/glyphs/GlyphFields.h"
#include "tests/glyphs/GlyphGlSupport.h"

#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"

#include <cmath>
#include <vector>

using glyphtest::FittedModel;

// Pins the shape formula on plain numbers, with no GL context. With s = l1 + l2 + l3, cl = (l1 -
// l2) / s and cp = 2 (l2 - l3) / s, the exponents are (1 - cp)^3 and (1 - cl)^3, in an order that
// depends on which measure is larger.
TEST(GlyphTables, ShapeExponentsOfSharpnessThree)
{
    struct Case
    {
        // Eigenvalues in descending order, as cl and cp need them to stay non-negative.
        float l1, l2, l3;
        // Expected texel components 0 to 2. Mode 2 stands for cl >= cp, where beta comes from cl;
        // mode 1 for cl < cp, where beta comes from cp. The isotropic case has cl = cp = 0 and
        // shows that a tie gives mode 2.
        float alpha, beta, mode;
    };
    // Worked through for the last row: s = 5.5, cl = 1 / 5.5 = 0.182, cp = 3 / 5.5 = 0.545. As cp
    // is larger, alpha = 0.818^3 = 0.5477, beta = 0.455^3 = 0.0939 and the mode is 1.
    const Case cases[] = {
        {2.0f, 2.0f, 2.0f, 1.0f, 1.0f, 2.0f},             // isotropic: sphere
        {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2.0f},             // linear: cylinder along e1
        {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f},             // planar: disc across e3
        {3.0f, 1.0f, 1.0f, 1.0f, 0.216f, 2.0f},           // cl 0.4 > cp 0
        {3.0f, 2.0f, 0.5f, 0.547708f, 0.0939144f, 1.0f},  // cl 0.18 < cp 0.55
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.l1 << " " << c.l2 << " " << c.l3);
        // No expected value is negative, so a component the function leaves unwritten fails its
        // check.
        float texel[4] = {-1, -1, -1, -1};
        DTIOpenGLResource::superquadricAttribTexel(c.l1, c.l2, c.l3, texel);
        EXPECT_NEAR(texel[0], c.alpha, 1e-6);
        EXPECT_NEAR(texel[1], c.beta, 1e-6);
        EXPECT_EQ(texel[2], c.mode);
        EXPECT_EQ(texel[3], 0.0f);
    }
}

namespace
{
using GlyphTablesGL = glyphtest::GlyphGlTest;
using glyphtest::readBuffer;

// Compares all three tables with the field, voxel by voxel. The tables must have been built
// already, with the same scale, and the GL context must be current for the read-back.
void expectTablesOf(const DTI& field, const DTIOpenGLResource& resource, const float scale[3])
{
    const uint32_t X = field.getDimensions(0), Y = field.getDimensions(1), Z = field.getDimensions(2), n = X * Y * Z;
    // Colour and shape take one RGBA texel per voxel (4 floats), placement a 4 x 4 matrix (16
    // floats).
    const auto colour = glyphtest::readBuffer<float>(resource.getTensorColorBuffer(), 4 * n);
    const auto shape = glyphtest::readBuffer<float>(resource.getSuperquadricAttribBuffer(), 4 * n);
    const auto placement =
        glyphtest::readBuffer<float>(resource.getSuperquadricTransformationBuffer(), 16 * n);
    for (uint32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        float e[3][3];
        field.getEigenVector01(i, e[0][0], e[0][1], e[0][2]);
        field.getEigenVector02(i, e[1][0], e[1][1], e[1][2]);
        field.getEigenVector03(i, e[2][0], e[2][1], e[2][2]);
        const float l[3] = {field.getEigenValue01(i), field.getEigenValue02(i), field.getEigenValue03(i)};
        // An eigenvector's sign is arbitrary, so the colour holds absolute components: e1 and -e1
        // look the same.
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(colour[4 * i + a], std::fabs(e[0][a]));
        EXPECT_EQ(colour[4 * i + 3], field.getFractionalAnisotropy(i));

        float expectedShape[4];
        // The expectation comes from the function under test, so this checks only storage and
        // voxel order; the formula itself is checked by ShapeExponentsOfSharpnessThree.
        DTIOpenGLResource::superquadricAttribTexel(l[0], l[1], l[2], expectedShape);
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(shape[4 * i + a], expectedShape[a]);

        // Columns 0..2: e_k stretched by l_k / l1; column 3: the voxel centre
        // in view coordinates, 2 s (v + 0.5) / dim - s.
        const float* m = &placement[16 * i];
        for (int k = 0; k < 3; ++k)
        {
            // Dividing by l1 leaves column 0 at unit length, so the matrix keeps the tensor's
            // proportions and not its magnitude. It needs l1 > 0, which holds for the fields built
            // here.
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(m[4 * k + a], e[k][a] * l[k] / l[0], 1e-6);
            EXPECT_EQ(m[4 * k + 3], 0.0f);
        }
        // Undoes i = x + X (y + Y z). In a 4 x 3 x 2 field, i = 17 gives x = 1, y = 4 % 3 = 1, z =
        // 17 / 12 = 1.
        const uint32_t v[3] = {i % X, (i / X) % Y, i / (X * Y)};
        const uint32_t dims[3] = {X, Y, Z};
        // With scale 1 and 4 voxels the centres run from -0.75 to 0.75 in steps of 0.5, half a
        // voxel inside the borders at -1 and 1.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(m[12 + a], 2.0f * scale[a] * (float(v[a]) + 0.5f) / float(dims[a]) - scale[a], 1e-6);
        EXPECT_EQ(m[15], 1.0f);
    }
}
} // namespace

TEST_F(GlyphTablesGL, TablesHoldEachVoxelsColourShapeAndPlacement)
{
    // Three different dimensions and a tensor that varies with x, y and z make swapped axes or a
    // wrong voxel order show up as mismatches.
    FittedModel fitted(4, 3, 2, [](int x, int y, int z, double&) {
        // Principal directions turning with the voxel, eigenvalues that change too.
        return tensortest::makeTensor(1.5e-3 + 0.1e-3 * z, 0.2e-3 + 0.2e-3 * (x == 3), 0.2e-3,
                                      tensortest::rotation(0.4 * x, 0.3 * y, 0.2 * z));
    });
    DTIOpenGLResource resource(&fitted.model);
    testing::internal::CaptureStderr();
    // Before any build the getters return texture name 0 and report it on stderr, hence the
    // capture around them.
    EXPECT_EQ(resource.getTensorColorTextureBuffer(), 0u);
    EXPECT_EQ(resource.getSuperquadricAttribTextureBuffer(), 0u);
    EXPECT_EQ(resource.getSuperquadricTransformationTextureBuffer(), 0u);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("DTIOpenGLResource::getTensorColorTextureBuffer -->> Tensor color texture buffer not created!"),
              std::string::npos);
    EXPECT_NE(diagnostics.find("DTIOpenGLResource::getSuperquadricTransformationTextureBuffer -->> Eigenvector texture "
                               "buffer not created!"),
              std::string::npos);

    const float scale[4] = {1.0f, 0.75f, 0.625f, 1.0f};
    resource.createTensorColorTextureBuffer();
    resource.createSuperquadricAttribTextureBuffer();
    resource.createSuperquadricTransformationTextureBuffer(scale);
    EXPECT_EQ(resource.getBuildCount(), 3u);
    const GLuint colourTexture = resource.getTensorColorTextureBuffer();
    EXPECT_TRUE(glIsTexture(colourTexture));
    GLint format = 0;
    // The level query reads the texture bound to the target, so it must be bound first.
    glBindTexture(GL_TEXTURE_BUFFER, resource.getSuperquadricTransformationTextureBuffer());
    glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    EXPECT_EQ(format, GL_RGBA32F);
    expectTablesOf(*fitted.model.getDTI(), resource, scale);

    resource.createTensorColorTextureBuffer(); // the same field: built once
    resource.createSuperquadricTransformationTextureBuffer(scale);
    EXPECT_EQ(resource.getBuildCount(), 3u);
    EXPECT_EQ(resource.getTensorColorTextureBuffer(), colourTexture);

    // The tables go with their resource (the tab that made them closed).
    std::vector<GLuint> textures, buffers;
    {
        // The inner scope ends this resource's life before the names are tested again below.
        DTIOpenGLResource second(&fitted.model);
        second.createTensorColorTextureBuffer();
        second.createSuperquadricAttribTextureBuffer();
        second.createSuperquadricTransformationTextureBuffer(scale);
        textures = {second.getTensorColorTextureBuffer(), second.getSuperquadricAttribTextureBuffer(),
                    second.getSuperquadricTransformationTextureBuffer()};
        buffers = {second.getTensorColorBuffer(), second.getSuperquadricAttribBuffer(),
                   second.getSuperquadricTransformationBuffer()};
        // Without this check, names that never became GL objects would pass the deletion test
        // below.
        for (int t = 0; t < 3; ++t)
            ASSERT_TRUE(glIsTexture(textures[t]) && glIsBuffer(buffers[t])) << t;
    }
    for (int t = 0; t < 3; ++t)
    {
        EXPECT_FALSE(glIsTexture(textures[t])) << t;
        EXPECT_FALSE(glIsBuffer(buffers[t])) << t;
    }
    EXPECT_TRUE(glIsTexture(colourTexture)) << "the other resource's tables stay";
}

TEST_F(GlyphTablesGL, ANewTensorFieldRebuildsTheTablesUnderTheSameNames)
{
    FittedModel alongX(4, 2, 2, [](int, int, int, double&) {
        return tensortest::makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity());
    });
    FittedModel alongY(4, 2, 2, [](int, int, int, double&) {
        return tensortest::makeTensor(1.2e-3, 0.5e-3, 0.2e-3, tensortest::rotation(M_PI / 2, 0, 0));
    });
    DTIOpenGLResource resource(&alongX.model);
    const float scale[3] = {1.0f, 0.5f, 0.5f};
    auto buildAll = [&]() {
        resource.createTensorColorTextureBuffer();
        resource.createSuperquadricAttribTextureBuffer();
        resource.createSuperquadricTransformationTextureBuffer(scale);
    };
    buildAll();
    const GLuint names[3] = {resource.getTensorColorTextureBuffer(), resource.getSuperquadricAttribTextureBuffer(),
                             resource.getSuperquadricTransformationTextureBuffer()};
    // Shows that the first field really was in the table, so the later match with the second field
    // can only come from a rebuild.
    ASSERT_GT(readBuffer<float>(resource.getTensorColorBuffer(), 1)[0], 0.99f); // red: along x

    alongX.model.setDTI(&alongY.model); // another field
    buildAll();
    // Three tables for the first field and three for the second.
    EXPECT_EQ(resource.getBuildCount(), 6u);
    // The texture names survive the rebuild, so a pass that was given them earlier still refers to
    // the current tables.
    EXPECT_EQ(resource.getTensorColorTextureBuffer(), names[0]);
    EXPECT_EQ(resource.getSuperquadricAttribTextureBuffer(), names[1]);
    EXPECT_EQ(resource.getSuperquadricTransformationTextureBuffer(), names[2]);
    expectTablesOf(*alongY.model.getDTI(), resource, scale);

    // Re-estimation of the model's field with another estimator.
    DTIOpenGLResource refitted(&alongY.model);
    refitted.createTensorColorTextureBuffer();
    testing::internal::CaptureStdout();
    // The model object stays the same and the series is noise free, so the colours hardly change;
    // the build count is what reveals the rebuild.
    ASSERT_TRUE(alongY.model.computeDTI(TensorFitter::WLLS));
    testing::internal::GetCapturedStdout();
    refitted.createTensorColorTextureBuffer();
    EXPECT_EQ(refitted.getBuildCount(), 2u);
}

TEST_F(GlyphTablesGL, NoFittedFieldBuildsNothing)
{
    ModelDTI model;
    DTIOpenGLResource resource(&model);
    testing::internal::CaptureStderr();
    resource.createTensorColorTextureBuffer();
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostic.find("DTIOpenGLResource::createTensorColorTextureBuffer -->> No tensor field computed!"),
              std::string::npos);
    EXPECT_FALSE(resource.isTensorColorTextureBufferCreated());
    // A refused build isn't counted.
    EXPECT_EQ(resource.getBuildCount(), 0u);
}
