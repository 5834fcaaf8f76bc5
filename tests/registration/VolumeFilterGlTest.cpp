/*
 * Runs the volume filter on small synthetic volumes in a GL context and compares its output voxel
 * by voxel. A helper holds the same voxels as a plain vector for the expectations, as the
 * acquisition's buffer and as a 3D texture, and the filter receives the last two with a normalised
 * threshold. Noise in front of the first tissue along z or y must become 0, while enclosed noise
 * keeps its value. The last test checks that unusable input gives a null result and an error
 * message.
 */
#include "tests/renderer/GlTestSupport.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/registration/felnVolumeFilter.h"
#include "renderer/GLObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using gltest::GlTest;

namespace
{
// 17 voxels along the largest axis, so that no voxel boundary falls on one of
// the rays' 0.005 steps (which would make nearest sampling ambiguous).
constexpr int W = 17, H = 12, D = 11;

// Sets up the acquisition and its texture from one value function, so the two cannot disagree. A
// current GL context is needed before construction.
struct Volume
{
    explicit Volume(const std::function<std::uint16_t(int, int, int)>& value)
    {
        voxels.resize(static_cast<std::size_t>(W) * H * D);
        for (int z = 0; z < D; ++z)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    voxels[index(x, y, z)] = value(x, y, z);
        auto* buffer = new unsigned char[voxels.size() * 2];
        std::memcpy(buffer, voxels.data(), voxels.size() * 2);
        acquisition.setDimensions(0, W);
        acquisition.setDimensions(1, H);
        acquisition.setDimensions(2, D);
        acquisition.setImageBuffer(buffer);
        // The length counts bytes: 17 x 12 x 11 = 2244 voxels, so 4488.
        acquisition.setImageBufferLength(static_cast<uint32_t>(voxels.size() * 2));
        // The acquisition's texture as the volume renderer makes it: 16-bit normalised.
        texture = GLTexture::make();
        glBindTexture(GL_TEXTURE_3D, texture);
        // Nearest sampling returns a voxel's own value; linear filtering would blend tissue with
        // noise at the edges and move the threshold crossing.
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        // A row is 17 x 2 = 34 bytes, not a multiple of 4. With the default alignment of 4, GL
        // would expect 36 bytes per row and read the later rows shifted.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, W, H, D, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
        // Back to the GL default, as this setting is shared by later uploads in the context.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    // x runs fastest, then y, then z, matching the layout glTexImage3D reads.
    static std::size_t index(int x, int y, int z)
    {
        return static_cast<std::size_t>(x) + static_cast<std::size_t>(W) * (y + static_cast<std::size_t>(H) * z);
    }
    std::vector<std::uint16_t> voxels;
    felnAcquisition acquisition;
    GLTexture texture;
};

constexpr std::uint16_t kNoise = 300;    // below the threshold
constexpr std::uint16_t kTissue = 20000; // above it
// The GL_R16 texture yields value / 65535, so the threshold uses that scale: about 0.0153, between
// noise at 0.0046 and tissue at 0.305.
constexpr float kThreshold = 1000.0f / 65535.0f;

// Both ends are inclusive, which makes 12 x 8 x 7 = 672 voxels.
bool inBox(int x, int y, int z) { return x >= 2 && x <= 13 && y >= 2 && y <= 9 && z >= 2 && z <= 8; }
// Ignores x, so the tunnel is open at both x faces of the box. Walls two voxels thick remain on
// either side along y and z.
bool inTunnel(int, int y, int z) { return y >= 4 && y <= 7 && z >= 4 && z <= 6; }
} // namespace

// A box with a tunnel along x: the tunnel's noise lies behind tissue along z
// and along y from both ends, so it stays; everything before the box along z
// and y, and every column that meets no tissue, is cleared.
TEST_F(GlTest, BackgroundInFrontOfTheObjectIsCleared)
{
    Volume volume([](int x, int y, int z) {
        return inBox(x, y, z) && !inTunnel(x, y, z) ? kTissue : kNoise;
    });
    felnVolumeFilter filter;
    std::unique_ptr<unsigned short[]> filtered =
        filter.filtering_volumes(&volume.acquisition, static_cast<int>(volume.texture), kThreshold);
    ASSERT_NE(filtered, nullptr) << filter.lastError();
    EXPECT_TRUE(filter.lastError().empty());
    int kept = 0, cleared = 0;
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                const std::size_t i = Volume::index(x, y, z);
                // The box includes the tunnel, whose noise is expected to survive although it is
                // below the threshold.
                const std::uint16_t expected = inBox(x, y, z) ? volume.voxels[i] : 0;
                EXPECT_EQ(filtered[i], expected) << "voxel " << x << "," << y << "," << z;
                (expected == 0 ? cleared : kept)++;
            }
    // Guards the expectation itself: both noise and tissue are nonzero, so each box voxel counts
    // as kept.
    EXPECT_EQ(kept, 12 * 8 * 7);
    EXPECT_EQ(filtered[Volume::index(8, 5, 5)], kNoise) << "the tunnel keeps its values: no ray looks along x";
    // The acquisition's own voxels are untouched.
    EXPECT_EQ(std::memcmp(volume.acquisition.getImageBuffer(), volume.voxels.data(), volume.voxels.size() * 2), 0);
}

TEST_F(GlTest, AVolumeBelowTheThresholdIsClearedEntirely)
{
    // The values run from 300 to 300 + 16 + 11 + 10 = 337, well under 1000, and differ between
    // voxels, so leftovers could be traced to their place.
    Volume volume([](int x, int y, int z) { return static_cast<std::uint16_t>(kNoise + x + y + z); });
    felnVolumeFilter filter;
    std::unique_ptr<unsigned short[]> filtered =
        filter.filtering_volumes(&volume.acquisition, static_cast<int>(volume.texture), kThreshold);
    ASSERT_NE(filtered, nullptr) << filter.lastError();
    for (std::size_t i = 0; i < volume.voxels.size(); ++i)
        ASSERT_EQ(filtered[i], 0) << i;
}

TEST_F(GlTest, ABrightVoxelOnTheFirstSliceKeepsItself)
{
    // The hit comes at the very start of a column along z, with nothing in front to clear. Noise
    // further along that column, such as (5, 4, 3), must still go, so a hit at one end does not
    // keep the rest.
    Volume volume([](int x, int y, int z) { return x == 5 && y == 4 && z == 0 ? kTissue : kNoise; });
    felnVolumeFilter filter;
    std::unique_ptr<unsigned short[]> filtered =
        filter.filtering_volumes(&volume.acquisition, static_cast<int>(volume.texture), kThreshold);
    ASSERT_NE(filtered, nullptr) << filter.lastError();
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_EQ(filtered[Volume::index(x, y, z)], x == 5 && y == 4 && z == 0 ? kTissue : 0)
                    << x << "," << y << "," << z;
}

TEST_F(GlTest, VolumesWithoutVoxelsOrSpacingAreRefused)
{
    felnVolumeFilter filter;
    felnAcquisition empty;
    // One capture spans all the refusals, and the messages are searched for at the end.
    testing::internal::CaptureStderr();
    EXPECT_EQ(filter.filtering_volumes(&empty, 0, 0.1f), nullptr);
    EXPECT_FALSE(filter.lastError().empty());

    Volume volume([](int, int, int) { return kTissue; });
    volume.acquisition.setPixelSpacing(1, 0.0);
    EXPECT_EQ(filter.filtering_volumes(&volume.acquisition, static_cast<int>(volume.texture), 0.1f), nullptr);
    // A valid spacing is restored so that the next refusal can only come from the buffer length,
    // 100 bytes instead of 4488.
    volume.acquisition.setPixelSpacing(1, 1.0);
    volume.acquisition.setImageBufferLength(100);
    EXPECT_EQ(filter.filtering_volumes(&volume.acquisition, static_cast<int>(volume.texture), 0.1f), nullptr)
        << "a buffer shorter than the dimensions is never read past";
    EXPECT_EQ(filter.filtering_volumes(nullptr, 0, 0.1f), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("felnVolumeFilter::filtering_volumes -> The volume has no voxels"), std::string::npos);
    EXPECT_NE(errors.find("felnVolumeFilter::filtering_volumes -> No acquisition to filter!"), std::string::npos);
}
