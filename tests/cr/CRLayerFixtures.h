#pragma once

// What the CR pass tests on llvmpipe share: a volume of two flat material
// bands under air, a transfer function that shows them, flat square layers
// and their border loops, and pixel reads of a 64 x 64 frame.

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "tests/modules/volume_renderer/GLTestContext.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace feln_test::cr_layers
{
constexpr int S = GLTestContext::SIZE;
constexpr int N = 32;

// Voxel values: air above view z 0.5, "red" material from 0.5 down to 0,
// "green" material below 0 (view z of a voxel centre: 2 (k + 0.5) / N - 1).
constexpr std::uint16_t RED = 26214;   // 0.4 of the range
constexpr std::uint16_t GREEN = 52428; // 0.8 of the range

inline std::shared_ptr<GrayscaleImage3DUshort> layeredVolume()
{
    auto image = std::make_shared<GrayscaleImage3DUshort>(N, N, N);
    unsigned short* v = image->getData();
    for (int z = 0; z < N; ++z)
    {
        const float viewZ = 2.0f * (z + 0.5f) / N - 1.0f;
        const std::uint16_t value = viewZ > 0.5f ? 0 : viewZ > 0.0f ? RED : GREEN;
        for (int i = 0; i < N * N; ++i)
            v[static_cast<std::size_t>(z) * N * N + i] = value;
    }
    return image;
}

// Transparent below 0.25, opaque `band` (red unless given) up to 0.6,
// opaque green above.
inline std::shared_ptr<const felnTFBuffer> steppedTransferFunction(std::array<unsigned char, 3> band = {255, 0, 0})
{
    std::unique_ptr<unsigned char[]> table(new unsigned char[4096 * 4]);
    for (int i = 0; i < 4096; ++i)
    {
        const float d = i / 4095.0f;
        unsigned char* e = table.get() + 4 * i;
        const bool inBand = d >= 0.25f && d < 0.6f;
        e[0] = inBand ? band[0] : 0;
        e[1] = inBand ? band[1] : d >= 0.6f ? 255 : 0;
        e[2] = inBand ? band[2] : 0;
        e[3] = d >= 0.25f ? 255 : 0;
    }
    return std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
}

// A flat square layer of two triangles at view height z, x and y in +-h,
// wound counter-clockwise as seen from +z (the viewer), and its border loop.
inline std::vector<float> squareLayer(float z, float h)
{
    return {-h, -h, z, h, -h, z, h, h, z, -h, -h, z, h, h, z, -h, h, z};
}
inline std::vector<float> squareLoop(float z, float h)
{
    return {-h, -h, z, h, -h, z, h, h, z, -h, h, z};
}

/// Layers 0 (at view z 0.5) to `count` - 1, each 0.1 lower, as squares of
/// half-size 0.5, ready for ModelCR::commitCrop.
inline ModelCR::CropResult squareStack(int count)
{
    ModelCR::CropResult result;
    result.layers = std::make_unique<CRLayerSlots>();
    result.loops = std::make_unique<CRLayerSlots>();
    for (int k = 0; k < count; ++k)
    {
        (*result.layers)[k] = squareLayer(0.5f - 0.1f * k, 0.5f);
        (*result.loops)[k] = squareLoop(0.5f - 0.1f * k, 0.5f);
    }
    result.count = count;
    return result;
}

inline std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& frame, int x, int y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * S + x) * 4;
    return {frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
}
} // namespace feln_test::cr_layers
