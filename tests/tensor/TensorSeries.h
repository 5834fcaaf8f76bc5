/*
 * Makes test series whose true tensors are known. makeSeries turns each voxel's tensor into one
 * signal value per measure and stores it at the same voxel index in every volume, keeping the
 * tensor and S0 beside it. The result is then handed to the code under test either through view(),
 * which borrows the volumes, or through acquisition(), which copies them.
 */
#pragma once

// A small diffusion series written voxel by voxel from per-voxel tensors,
// as plain 16-bit volumes and as a felnDiffAcquisition.

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DiffusionSeries.h"
#include "tests/tensor/TensorTestSignals.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace tensortest
{

// volumes[k] belongs to measure k of the scheme. Inside a volume, and in tensors and s0, voxels
// run with x fastest, then y, then z.
struct SyntheticSeries
{
    Scheme scheme;
    int X = 0, Y = 0, Z = 0;
    std::vector<std::vector<uint16_t>> volumes; // per measure
    std::vector<Eigen::Matrix3d> tensors;       // per voxel, the truth
    std::vector<double> s0;                     // per voxel

    uint32_t voxelCount() const { return uint32_t(X * Y * Z); }

    // The view points into this object's volumes, so the series must outlive it and its volumes
    // must not be resized meanwhile. The mask pointer is passed on as given.
    DiffusionSeries view(const short* mask = nullptr) const
    {
        DiffusionSeries s;
        s.dimensions[0] = uint16_t(X);
        s.dimensions[1] = uint16_t(Y);
        s.dimensions[2] = uint16_t(Z);
        // The same spacing as acquisition() sets; change both together or the two forms describe
        // different grids.
        s.spacing[0] = 2.0f;
        s.spacing[1] = 2.0f;
        s.spacing[2] = 2.5f;
        for (const auto& v : volumes)
            s.volumes.push_back(v.data());
        s.bValues = scheme.bValues;
        s.gradients = scheme.gradients;
        s.mask = mask;
        return s;
    }

    /// The same data as an acquisition (the volumes are copied into it).
    std::unique_ptr<felnDiffAcquisition> acquisition() const
    {
        auto a = std::make_unique<felnDiffAcquisition>();
        a->setDimensions(0, uint16_t(X));
        a->setDimensions(1, uint16_t(Y));
        a->setDimensions(2, uint16_t(Z));
        a->setDimensions(3, uint16_t(volumes.size()));
        a->setPixelSpacing(0, 2.0);
        a->setPixelSpacing(1, 2.0);
        a->setPixelSpacing(2, 2.5);
        uint16_t b0 = 0;
        for (size_t k = 0; k < volumes.size(); ++k)
        {
            // Two bytes per voxel in a separate array for each measure, handed to the acquisition
            // and not freed here.
            auto* bytes = new unsigned char[2 * volumes[k].size()];
            std::memcpy(bytes, volumes[k].data(), 2 * volumes[k].size());
            a->setImageBuffer(uint16_t(k), bytes);
            a->setBValue(uint16_t(k), scheme.bValues[k]);
            a->setGradientOrientation(uint16_t(k), scheme.gradients[3 * k], scheme.gradients[3 * k + 1],
                                      scheme.gradients[3 * k + 2]);
            // Adds 1 for a b = 0 measure. The exact comparison works because makeScheme stores a
            // literal 0.0f.
            b0 += scheme.bValues[k] == 0.0f;
        }
        // The length is in bytes and for one volume: 2 x 2 x 1 voxels give 8.
        a->setImageBufferLength(uint32_t(2 * voxelCount()));
        a->setNumB0Vol(b0);
        a->setNumGradientVol(uint16_t(volumes.size() - b0));
        return a;
    }
};

/// tensorAt(x, y, z, S0) gives the voxel's tensor and sets its S0; the signal
/// is rounded to 16 bits, optionally with Rician noise of sigma.
inline SyntheticSeries makeSeries(const Scheme& scheme, int X, int Y, int Z,
                                  const std::function<Eigen::Matrix3d(int, int, int, double&)>& tensorAt,
                                  double sigma = 0.0, unsigned seed = 1)
{
    SyntheticSeries s;
    s.scheme = scheme;
    s.X = X;
    s.Y = Y;
    s.Z = Z;
    s.volumes.assign(scheme.size(), std::vector<uint16_t>(size_t(X * Y * Z)));
    // One generator runs through all voxels, so a seed reproduces the whole series, while
    // neighbouring voxels get different noise.
    std::mt19937 rng(seed);
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
            {
                // The default for a tensorAt that does not set S0.
                double S0 = 1000.0;
                const Eigen::Matrix3d D = tensorAt(x, y, z, S0);
                std::vector<double> S = signal(scheme, D, S0);
                if (sigma > 0.0)
                    S = addRicianNoise(S, sigma, rng);
                // With X = Y = 2, voxel (1, 1, 0) gets index 1 + 2 * 1 = 3.
                const size_t i = size_t(x + X * (y + Y * z));
                // Clamping comes before the cast, which would otherwise wrap 65536 to 0. The
                // bounds are long to match what lround returns, as clamp needs a single type.
                for (size_t k = 0; k < S.size(); ++k)
                    s.volumes[k][i] = uint16_t(std::clamp(std::lround(S[k]), 0L, 65535L));
                // Appending matches index i only because x is the innermost loop and z the
                // outermost.
                s.tensors.push_back(D);
                s.s0.push_back(S0);
            }
    return s;
}

} // namespace tensortest
