#pragma once

// What the GL tests of the blended passes share: 16^3 volumes (the reference
// uniform and red through its table, the floating volume 0 for x < 8 and the
// maximum elsewhere, blue below half its range and green above), registers as
// the register model stores them, the record of a blending case, and pixel
// colours read back from the 64 x 64 test view.

#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace blending_test
{
constexpr int N = 16;
constexpr int S = GLTestContext::SIZE;
using Rgb = std::array<int, 3>;
const Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

/// A 4096-entry opaque table: `low` below half the range, `high` from it on.
inline std::shared_ptr<const felnTFBuffer> twoColourTable(Rgb low, Rgb high)
{
    constexpr int entries = 4096;
    std::unique_ptr<unsigned char[]> table(new unsigned char[entries * 4]);
    for (int i = 0; i < entries; ++i)
    {
        const Rgb& c = i < entries / 2 ? low : high;
        for (int k = 0; k < 3; ++k)
            table[4 * i + k] = static_cast<unsigned char>(c[k]);
        table[4 * i + 3] = 255;
    }
    return std::make_shared<felnTFBuffer>(std::move(table), entries, felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
}

inline std::shared_ptr<OpenGLVolumeRenderingResource> volumeResource(const std::vector<std::uint16_t>& voxels,
                                                                     std::shared_ptr<const felnTFBuffer> table)
{
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {N, N, N};
    resource->setVolumeDimension(dims);
    auto image = std::make_shared<GrayscaleImage3DUshort>(N, N, N);
    std::memcpy(image->getData(), voxels.data(), voxels.size() * sizeof(std::uint16_t));
    resource->setGrayscaleVolumeData(image);
    resource->setTransferFunctionData(std::move(table));
    return resource;
}

inline std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource()
{
    return volumeResource(std::vector<std::uint16_t>(N * N * N, 65535), twoColourTable(RED, RED));
}

inline std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource()
{
    return volumeResource(halfVolume(N, 65535), twoColourTable(BLUE, GREEN));
}

/// A blending factor in percent and the colours expected through the floating
/// volume's bright half and through its zero half.
struct BlendingCase
{
    float percent;
    Rgb overHigh;
    Rgb overZero;
};

/// The inverse register as the register model stores it (column k holds row
/// k) for a translation of reference voxel coordinates by t.
inline glm::mat4 storedTranslation(const glm::vec3& t)
{
    return glm::transpose(glm::translate(glm::mat4(1.0f), t));
}

/// The stored inverse register "floating voxel index = reference index / 2 +
/// 4" along x. The floating volume's edge between its voxels 7 and 8 (index
/// 7.5, where its values cross half their range) lies at reference index 7,
/// face-based coordinate 7.5: the register relates voxel centres. Applied to
/// face-based coordinates the edge would stand at 8, half a voxel away.
inline glm::mat4 storedHalvingRegister()
{
    return glm::transpose(glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 0.0f, 0.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, 1.0f)));
}

inline Rgb pixel(const std::vector<std::uint8_t>& pixels, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * S + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

inline ::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 3)
{
    for (int k = 0; k < 3; ++k)
    {
        if (std::abs(actual[k] - expected[k]) > tolerance)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") instead of (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ")";
    }
    return ::testing::AssertionSuccess();
}

/// The first column of row `y`, from the left, whose pixel is green.
inline int firstGreenColumn(const std::vector<std::uint8_t>& pixels, int y)
{
    for (int x = 0; x < S; ++x)
    {
        if (near(pixel(pixels, x, y), GREEN, 40))
            return x;
    }
    return -1;
}
} // namespace blending_test
