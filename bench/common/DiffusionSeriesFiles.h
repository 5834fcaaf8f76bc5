#pragma once

// The generated diffusion series of the tensor benchmarks as files: a 4-D
// int16 NIfTI series with its FSL .bval and .bvec (b0 volumes, then a golden
// spiral of directions at b = 1000 s/mm^2, one prolate tensor per voxel,
// S0 = 1000, Rician noise at SNR 30, seed 1). Header only.

#include "bench/common/SyntheticDiffusion.h"
#include "tests/acquisitions/NiftiFixture.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace feln_bench
{

/// Writes stem + ".nii", ".bval" and ".bvec" (2 mm voxels).
inline void writeDiffusionSeriesFiles(const std::string& stem, int x, int y, int z, int b0, int directions)
{
    std::vector<float> bValues, scheme;
    goldenSpiralScheme(b0, directions, 1000.0f, bValues, scheme);
    std::vector<Eigen::Vector3d> gradients;
    for (size_t k = 0; k < bValues.size(); ++k)
        gradients.emplace_back(scheme[3 * k], scheme[3 * k + 1], scheme[3 * k + 2]);
    const size_t voxels = size_t(x) * size_t(y) * size_t(z), N = bValues.size();
    std::vector<std::int16_t> data(voxels * N);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 1000.0 / 30.0);
    for (size_t i = 0; i < voxels; ++i)
    {
        const Eigen::Matrix3d D = randomProlateTensor(rng);
        for (size_t k = 0; k < N; ++k)
        {
            const double S = 1000.0 * std::exp(-bValues[k] * gradients[k].dot(D * gradients[k]));
            data[k * voxels + i] = std::int16_t(std::lround(ricianMagnitude(S, noise, rng)));
        }
    }
    feln_test::NiftiHeaderFields fields;
    fields.dim[0] = 4;
    fields.dim[1] = int16_t(x);
    fields.dim[2] = int16_t(y);
    fields.dim[3] = int16_t(z);
    fields.dim[4] = int16_t(N);
    fields.pixdim[1] = fields.pixdim[2] = fields.pixdim[3] = 2.0f;
    fields.srow[0][0] = fields.srow[1][1] = fields.srow[2][2] = 2.0f;
    feln_test::writeNifti(stem + ".nii", fields, data);
    std::string bval, bvec[3];
    for (size_t k = 0; k < N; ++k)
    {
        bval += (k ? " " : "") + std::to_string(int(bValues[k]));
        for (int axis = 0; axis < 3; ++axis)
            bvec[axis] += (k ? " " : "") + std::to_string(gradients[k][axis]);
    }
    feln_test::writeText(stem + ".bval", bval + "\n");
    feln_test::writeText(stem + ".bvec", bvec[0] + "\n" + bvec[1] + "\n" + bvec[2] + "\n");
}

} // namespace feln_bench
