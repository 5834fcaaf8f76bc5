/*
 * Computes a grey ramp as a table of RGBA bytes: the two map indices become table positions, the
 * entries below are cleared, those between rise linearly and the rest are filled with 255.
 */
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

void felnGrayScale::GetGrayScaleTF(int kind, int lowIndex, int highIndex, const std::uint16_t* map,
                                   std::uint16_t bitsAllocated, std::uint16_t requestedEntries,
                                   std::unique_ptr<unsigned char[]>* out) const
{
    if (kind == GRAYSCALE_RAMP)
        GetGrayScaleTFN(lowIndex, highIndex, map, bitsAllocated, requestedEntries, out);
}

int felnGrayScale::entryCountFor(std::uint16_t requestedEntries)
{
    // The jump is at 16383: a request of 16382 is kept, 16383 gives 16384.
    return requestedEntries < 16383 ? requestedEntries : 16384;
}

void felnGrayScale::GetGrayScaleTFN(int lowIndex, int highIndex, const std::uint16_t* map,
                                    std::uint16_t bitsAllocated, std::uint16_t requestedEntries,
                                    std::unique_ptr<unsigned char[]>* out) const
{
    const int n = entryCountFor(requestedEntries);
    std::unique_ptr<unsigned char[]> owned(new unsigned char[static_cast<std::size_t>(n) * 4]);
    unsigned char* table = owned.get();

    const double maxTexture = std::pow(2.0, bitsAllocated) - 1.0;
    // Table position of a texture value; the added 1 keeps entry 0 out of the
    // ramp, so values below the window stay fully transparent.
    auto position = [&](std::uint16_t textureValue) {
        // With 4096 entries and 16 bits, value 0 lands on 1 and 65535 on 4096, one past the last
        // entry.
        const double scaled = std::trunc(static_cast<double>(n - 1) * textureValue);
        return static_cast<int>(std::trunc(1.0 + scaled / maxTexture));
    };
    // Map entries beyond 2^bits - 1 would move a position past the table end.
    const int lo = std::clamp(position(map[lowIndex]), 0, n);
    const int hi = std::clamp(position(map[highIndex]), 0, n);
    // When the window is empty or reversed, the loop below is skipped and the table jumps from 0
    // to 255 at hi.
    const double step = hi > lo ? 255.0 / (hi - lo) : 0.0;

    if (lo > 0)
        std::memset(table, 0, static_cast<std::size_t>(lo) * 4);
    for (int i = lo; i < hi; ++i)
    {
        // With lo 1 and hi 5 the step is 63.75, giving 63, 127, 191 and 255.
        const auto value = static_cast<unsigned char>(std::trunc((i - lo + 1) * step));
        std::memset(table + static_cast<std::size_t>(i) * 4, value, 4);
    }
    if (hi < n)
        std::memset(table + static_cast<std::size_t>(hi) * 4, 255, static_cast<std::size_t>(n - hi) * 4);
    *out = std::move(owned);
}
