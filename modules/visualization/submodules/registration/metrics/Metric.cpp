/*
 * Gives metrics empty default hooks and the numeric helpers their voxel loops build on. Binning
 * rescales an image in place, a transform is flattened once into a 3 by 4 matrix, and
 * interpolation then reads the reference at mapped positions.
 */
#include "modules/visualization/submodules/registration/metrics/Metric.h"

#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

#include <algorithm>
#include <cmath>
#include <vector>

void Metric::printResult(std::ostream&) {}

void Metric::fuseImages() {}

const void* Metric::getInternalParameter() { return &internal; }

ForwardMatrix::ForwardMatrix(const Transform& transform)
{
    // Read without allocating: worker threads build one each.
    if (const auto* rigid = dynamic_cast<const RigidTransform*>(&transform))
    {
        rigid->getForwardMatrix(m);
        return;
    }
    // Other transforms hand over their matrix row by row, so entry (r, k) sits at r * 4 + k. With
    // fewer than 12 values the identity without translation is used.
    std::vector<double> values;
    transform.getInternalParameters(values);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            m[r][k] = values.size() >= 12 ? values[static_cast<std::size_t>(r * 4 + k)] : (r == k ? 1.0 : 0.0);
}

void binImage(RegistrationImage& image, int bins)
{
    if (image.is_empty())
        return;
    int* data = image.data();
    const std::size_t count = image.size();
    const auto [lowest, highest] = std::minmax_element(data, data + count);
    // Copied out because the loop below overwrites the voxels these pointers refer to.
    const int minimum = *lowest;
    const int maximum = *highest;
    // A zero range would make the scaling below divide 0 by 0.
    if (maximum == minimum)
    {
        std::fill(data, data + count, 0);
        return;
    }
    const float range = static_cast<float>(maximum - minimum);
    const float top = static_cast<float>(bins - 1);
    // With minimum 100, maximum 300 and 5 bins, 250 gives 0.75 * 4 = 3, and 299 gives 3.98, cut to
    // 3; the maximum itself reaches bin 4.
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<int>(static_cast<float>(data[i] - minimum) / range * top);
}

float trilinearClamped(const cimg_library::CImg<int>& image, double x, double y, double z)
{
    const int w = image.width(), h = image.height(), d = image.depth();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    auto clampIndex = [](int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy)),
              z0 = static_cast<int>(std::floor(fz));
    // Fractions come from the unclamped floor. Past an edge both indices clamp to the same voxel,
    // so the fraction has no effect: with w = 4, x = 3.6 reads voxel 3 twice.
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0), az = fz - static_cast<float>(z0);
    const int xa = clampIndex(x0, w), xb = clampIndex(x0 + 1, w);
    const int ya = clampIndex(y0, h), yb = clampIndex(y0 + 1, h);
    const int za = clampIndex(z0, d), zb = clampIndex(z0 + 1, d);
    auto at = [&](int i, int j, int k) { return static_cast<float>(image(i, j, k)); };
    const float c00 = at(xa, ya, za) + ax * (at(xb, ya, za) - at(xa, ya, za));
    const float c10 = at(xa, yb, za) + ax * (at(xb, yb, za) - at(xa, yb, za));
    const float c01 = at(xa, ya, zb) + ax * (at(xb, ya, zb) - at(xa, ya, zb));
    const float c11 = at(xa, yb, zb) + ax * (at(xb, yb, zb) - at(xa, yb, zb));
    const float c0 = c00 + ay * (c10 - c00);
    const float c1 = c01 + ay * (c11 - c01);
    return c0 + az * (c1 - c0);
}
