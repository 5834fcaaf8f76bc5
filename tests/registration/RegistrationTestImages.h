#pragma once

#include "modules/visualization/submodules/registration/util/RegistrationImage.h"

#include <functional>

namespace testimages
{
/// An engine image filled by value(x, y, z).
inline RegistrationImage make(int width, int height, int depth, const std::function<int(int, int, int)>& value,
                              double sx = 1.0, double sy = 1.0, double sz = 1.0)
{
    RegistrationImage image(static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<unsigned>(depth),
                            0);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image(x, y, z) = value(x, y, z);
    image.setSpacing(sx, sy, sz);
    return image;
}

/// Five intensities in blocks, already binned for five bins.
inline int blocks(int x, int y, int z) { return (x / 2 + 2 * (y / 3) + 3 * z) % 5; }
} // namespace testimages
