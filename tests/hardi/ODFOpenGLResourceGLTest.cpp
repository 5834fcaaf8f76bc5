// The colour-coded GFA texture buffer: one RGBA float texel per voxel from the
// strongest peak and the GFA, zero for voxels without peaks, built once.

#include "tests/renderer/GlTestSupport.h"

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ODFOpenGLResource.h"
#include "tests/hardi/GQITestSeries.h"

#include <cmath>

namespace
{
// Builds the texture buffer from a computed model inside a real OpenGL context and reads it back
// from the buffer object to compare it with the peaks and GFA values on the CPU. The model has to
// hold an ODF set before the resource can create anything, and a call made too early leaves both
// the created flag and the texture id unset. The fixture adds nothing to its base and only gives
// the test its own suite name.
class ODFOpenGLResourceGL : public gltest::GlTest
{
};
} // namespace

TEST_F(ODFOpenGLResourceGL, OneTexelPerVoxelFromTheStrongestPeakAndTheGFABuiltOnce)
{
    const auto s = tensortest::makeScheme(1, 40, 1000.0f);
    std::vector<std::vector<uint16_t>> voxels;
    for (int i = 0; i < 24; ++i)
    {
        // Picks voxels 2, 7, 12, 17 and 22. The comparison loop below uses the same rule, so both
        // have to change together.
        if (i % 5 == 2)
            voxels.push_back(std::vector<uint16_t>(s.size(), 0)); // no peaks
        else
            voxels.push_back(gqitest::mixtureSignal(s, {gqitest::fibre({-0.6, 0.8, 0.1 * i})}, {1.0}, 800.0 + 5 * i));
    }
    auto acquisition = gqitest::makeAcquisition(s, voxels, 4, 3, 2);
    ModelHARDI model;
    model.setAcquisition(acquisition.get());
    ODFOpenGLResource resource(&model);
    testing::internal::CaptureStderr();
    resource.createColorCodedGFATextureBuffer(); // no ODF set yet: nothing
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(resource.isCreated());
    EXPECT_EQ(resource.getColorCodedGFATextureId(), 0u);

    testing::internal::CaptureStdout();
    model.computeODF(2);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(model.isODFSetComputed());
    resource.createColorCodedGFATextureBuffer();
    ASSERT_TRUE(resource.isCreated());
    const unsigned texture = resource.getColorCodedGFATextureId(), buffer = resource.getBufferId();
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_TRUE(glIsBuffer(buffer));
    resource.createColorCodedGFATextureBuffer();
    EXPECT_EQ(resource.getColorCodedGFATextureId(), texture);
    EXPECT_EQ(resource.getBufferId(), buffer);

    // Filled with -1, which no expected texel contains, so a part of the buffer that was not read
    // back cannot pass for a zero texel.
    std::vector<float> texels(24 * 4, -1.0f);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_TEXTURE_BUFFER, GL_BUFFER_SIZE, &size);
    // One texel is four floats of four bytes, 16 bytes in all, so 24 voxels take 384 bytes.
    EXPECT_EQ(size, 24 * 16);
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, 24 * 16, texels.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    GLint format = 0;
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    // The size alone does not tell how a shader would read the buffer, so the format attached to
    // the texture is checked as well.
    glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    EXPECT_EQ(format, GL_RGBA32F);

    const GQI& gqi = *model.getODFSet();
    for (int v = 0; v < 24; ++v)
    {
        const auto& peaks = gqi.getPeakList(v);
        if (v % 5 == 2)
        {
            ASSERT_TRUE(peaks.empty()) << v;
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(texels[4 * v + c], 0.0f) << v;
            continue;
        }
        ASSERT_FALSE(peaks.empty()) << v;
        // Compared exactly, without a tolerance: the values are expected to be copied as floats
        // and not recomputed. The first peak in the list is taken as the strongest.
        EXPECT_EQ(texels[4 * v], std::fabs(peaks[0].x)) << v;
        EXPECT_EQ(texels[4 * v + 1], std::fabs(peaks[0].y)) << v;
        EXPECT_EQ(texels[4 * v + 2], std::fabs(peaks[0].z)) << v;
        EXPECT_EQ(texels[4 * v + 3], gqi.getVoxelGFA(v)) << v;
        // Not multiplied by the GFA, unlike the colour-coded GFA volume.
        EXPECT_GT(texels[4 * v] + texels[4 * v + 1] + texels[4 * v + 2], 1.0f) << v;
    }

    // The texture and its buffer go with their resource (the tab that made them closed).
    GLuint secondTexture = 0, secondBuffer = 0;
    {
        ODFOpenGLResource second(&model);
        second.createColorCodedGFATextureBuffer();
        secondTexture = second.getColorCodedGFATextureId();
        secondBuffer = second.getBufferId();
        ASSERT_TRUE(glIsTexture(secondTexture) && glIsBuffer(secondBuffer));
    }
    // The inner scope has ended, so the destructor of the second resource has run while the
    // context is still current. Both resources used one model, and the ids of the first have to
    // survive this.
    EXPECT_FALSE(glIsTexture(secondTexture));
    EXPECT_FALSE(glIsBuffer(secondBuffer));
    EXPECT_TRUE(glIsTexture(texture) && glIsBuffer(buffer)) << "the other resource's tables stay";
}
