/*
 * Resizes volumes by turning new voxel indices into old positions with one step per axis, then
 * either blending the eight surrounding voxels or picking the nearest one in the slice. The step
 * that places the samples also scales the spacing, so the two must change together. The source is
 * only read.
 */
#include "modules/visualization/submodules/registration/util/Resample.h"

#include <cmath>
#include <vector>

namespace
{
// Going from 5 voxels to 3 gives 4 / 2 = 2, so the samples sit at 0, 2 and 4. A target size of 1
// would divide by zero and gets step 0 instead.
double stepOf(int from, int to) { return to > 1 ? static_cast<double>(from - 1) / (to - 1) : 0.0; }

struct Taps
{
    int lower;
    int upper;
    double fraction;
};

// Works out the two neighbours and the weight of the upper one for one axis. From 4 voxels to 3
// the step is 1.5, which gives (0, 1, 0), (1, 2, 0.5) and (3, 3, 0).
std::vector<Taps> linearTaps(int from, int to)
{
    std::vector<Taps> taps(static_cast<std::size_t>(to));
    const double step = stepOf(from, to);
    for (int k = 0; k < to; ++k)
    {
        const double position = k * step;
        int lower = static_cast<int>(std::floor(position));
        if (lower > from - 1)
            lower = from - 1;
        // The last voxel has no upper neighbour and is paired with itself, so the blend never
        // reads past the end.
        const int upper = lower + 1 < from ? lower + 1 : lower;
        taps[static_cast<std::size_t>(k)] = {lower, upper, position - lower};
    }
    return taps;
}
} // namespace

namespace resample
{
RegistrationImage linear(const RegistrationImage& source, int width, int height, int depth)
{
    RegistrationImage result(static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<unsigned>(depth),
                             0);
    const int w = source.width(), h = source.height(), d = source.depth();
    const std::vector<Taps> tx = linearTaps(w, width), ty = linearTaps(h, height), tz = linearTaps(d, depth);
    for (int z = 0; z < depth; ++z)
    {
        const Taps& cz = tz[static_cast<std::size_t>(z)];
        for (int y = 0; y < height; ++y)
        {
            const Taps& cy = ty[static_cast<std::size_t>(y)];
            for (int x = 0; x < width; ++x)
            {
                const Taps& cx = tx[static_cast<std::size_t>(x)];
                // Blends along x on one row; the four results are then blended along y and finally
                // along z.
                auto line = [&](int yy, int zz) {
                    const double a = source(cx.lower, yy, zz), b = source(cx.upper, yy, zz);
                    return a + cx.fraction * (b - a);
                };
                const double c00 = line(cy.lower, cz.lower), c10 = line(cy.upper, cz.lower);
                const double c01 = line(cy.lower, cz.upper), c11 = line(cy.upper, cz.upper);
                const double c0 = c00 + cy.fraction * (c10 - c00), c1 = c01 + cy.fraction * (c11 - c01);
                // lround takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; a
                // plain cast would cut towards zero.
                result(x, y, z) = static_cast<int>(std::lround(c0 + cz.fraction * (c1 - c0)));
            }
        }
    }
    // An axis of size 1 has step 0, which would make its spacing zero, so the old spacing is kept.
    // Otherwise 5 voxels at 1 mm become 3 at 2 mm, both spanning 4 mm.
    const double spacing[3] = {width > 1 ? source.spacing(0) * stepOf(w, width) : source.spacing(0),
                               height > 1 ? source.spacing(1) * stepOf(h, height) : source.spacing(1),
                               depth > 1 ? source.spacing(2) * stepOf(d, depth) : source.spacing(2)};
    result.setSpacing(spacing[0], spacing[1], spacing[2]);
    return result;
}

RegistrationImage nearestInPlane(const RegistrationImage& source, int width, int height)
{
    const int w = source.width(), h = source.height(), d = source.depth();
    RegistrationImage result(static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<unsigned>(d), 0);
    const double sx = stepOf(w, width), sy = stepOf(h, height);
    // Source columns are the same for every row, so they are looked up once. From 4 to 3, the
    // positions 0, 1.5 and 3 pick columns 0, 2 and 3.
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<int>(std::lround(x * sx));
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < height; ++y)
        {
            const int row = static_cast<int>(std::lround(y * sy));
            for (int x = 0; x < width; ++x)
                result(x, y, z) = source(columns[static_cast<std::size_t>(x)], row, z);
        }
    result.setSpacing(width > 1 ? source.spacing(0) * sx : source.spacing(0),
                      height > 1 ? source.spacing(1) * sy : source.spacing(1), source.spacing(2));
    return result;
}
} // namespace resample
