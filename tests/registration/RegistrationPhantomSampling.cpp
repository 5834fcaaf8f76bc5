// The phantoms' generators, voxel by voxel (RegistrationPhantoms.h declares
// them): one optimised copy, a static library that every test program and
// benchmark including the header links (feln_registration_phantoms).

#include "RegistrationPhantoms.h"

namespace phantom
{
std::vector<std::uint16_t> sample(const Grid& grid, const Rigid& map, const double* headCentre, Contrast contrast)
{
    std::vector<std::uint16_t> voxels(grid.size(), 0);
    // Two offsets per axis give eight sample points per voxel, a quarter voxel either side of its
    // centre. Averaging them gives voxels on a tissue border an intermediate value.
    const double offsets[2] = {-0.25, 0.25};
    for (int k = 0; k < grid.dims[2]; ++k)
        for (int j = 0; j < grid.dims[1]; ++j)
            for (int i = 0; i < grid.dims[0]; ++i)
            {
                double sum = 0.0;
                for (const double ox : offsets)
                    for (const double oy : offsets)
                        for (const double oz : offsets)
                        {
                            // Index i marks the voxel centre, so with spacing 2 voxel 3 is sampled
                            // at 5.5 and 6.5.
                            const double p[3] = {(i + ox) * grid.spacing[0], (j + oy) * grid.spacing[1],
                                                 (k + oz) * grid.spacing[2]};
                            double q[3];
                            // The map takes grid positions to head positions, so tissue is looked
                            // up by pulling each sample back rather than by moving the head.
                            map.apply(p, q);
                            const double x = q[0] - headCentre[0], y = q[1] - headCentre[1],
                                         z = q[2] - headCentre[2];
                            const Tissue tissue = tissueAt(x, y, z);
                            double value = tissueValue(tissue, contrast);
                            // A smooth texture of at most 4 percent varies the tissue; background
                            // keeps its plain value.
                            if (tissue != Background)
                                value *= 1.0 + 0.04 * std::sin(0.21 * x + 0.13 * y) * std::cos(0.17 * z - 0.07 * x);
                            sum += value;
                        }
                // x runs fastest, then y, then z: in a 4 x 3 grid, voxel (1, 2, 1) is at 1 + 4 *
                // (2 + 3 * 1) = 21.
                voxels[static_cast<std::size_t>(i) +
                       static_cast<std::size_t>(grid.dims[0]) * (j + static_cast<std::size_t>(grid.dims[1]) * k)] =
                    static_cast<std::uint16_t>(std::lround(sum / 8.0));
            }
    return voxels;
}

std::vector<std::uint16_t> withBiasAndNoise(const Grid& grid, std::vector<std::uint16_t> voxels)
{
    // The fixed seed repeats the same noise on every call.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (int k = 0; k < grid.dims[2]; ++k)
        for (int j = 0; j < grid.dims[1]; ++j)
            for (int i = 0; i < grid.dims[0]; ++i)
            {
                std::uint16_t& v =
                    voxels[static_cast<std::size_t>(i) +
                           static_cast<std::size_t>(grid.dims[0]) * (j + static_cast<std::size_t>(grid.dims[1]) * k)];
                // Zero voxels stay zero and draw no noise.
                if (v == 0)
                    continue;
                // The gain is 1 at the grid's middle, rising along x and falling along z; at i =
                // 0, k = 0 it is 1 - 0.125 + 0.1 = 0.975.
                const double bias = 1.0 + 0.25 * (i - grid.dims[0] / 2.0) / grid.dims[0] -
                                    0.2 * (k - grid.dims[2] / 2.0) / grid.dims[2];
                // The floor of 1 keeps strong negative noise from turning tissue into zero
                // background or wrapping in the unsigned type.
                v = static_cast<std::uint16_t>(std::max(1.0, std::round(v * bias + noise(random))));
            }
    return voxels;
}
} // namespace phantom
