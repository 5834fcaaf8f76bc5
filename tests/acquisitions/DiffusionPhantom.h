#pragma once

// A small diffusion series of known tensors written as a 4-D NIfTI with its
// FSL .bval and .bvec, for the tests that open one through the main window.

#include "tests/acquisitions/NiftiFixture.h"

#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace feln_test
{

/// Twelve unit directions on a golden-angle spiral over one hemisphere.
inline std::vector<Eigen::Vector3d> spiralDirections()
{
    std::vector<Eigen::Vector3d> g;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < 12; ++i)
    {
        const double z = 1.0 - (i + 0.5) / 12.0, r = std::sqrt(1.0 - z * z);
        g.emplace_back(r * std::cos(golden * i), r * std::sin(golden * i), z);
    }
    return g;
}

/// The voxel grid of a phantom: dimensions, voxel sizes and the voxel-to-RAS
/// rows of its sform (the identity of 1 mm voxels by default).
struct PhantomGrid
{
    int dims[3] = {1, 1, 1};
    float spacing[3] = {1, 1, 1};
    float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

/// Writes stem.nii (int16, voxels of `grid` in file order: one b0 volume of
/// 1000, then one volume per spiral direction at b = 1000 s/mm^2 with
/// S = 1000 exp(-b g^T D g), D = tensorAt(x, y, z), g and D along the file's
/// voxel axes), stem.bval and stem.bvec (FSL's b-vectors, as FSL, MRtrix and
/// dcm2niix write them: along the voxel axes, x negated when the sform's
/// determinant is positive). Returns the stem.
template <class TensorAt>
std::string writeDiffusionPhantom(const std::string& stem, const PhantomGrid& grid, TensorAt tensorAt)
{
    const std::vector<Eigen::Vector3d> g = spiralDirections();
    const int volumes = 1 + int(g.size());
    NiftiHeaderFields fields;
    fields.dim[0] = 4;
    for (int axis = 0; axis < 3; ++axis)
    {
        fields.dim[axis + 1] = int16_t(grid.dims[axis]);
        fields.pixdim[axis + 1] = grid.spacing[axis];
        for (int c = 0; c < 4; ++c)
            fields.srow[axis][c] = grid.srow[axis][c];
    }
    fields.dim[4] = int16_t(volumes);
    const int nx = grid.dims[0], ny = grid.dims[1], nz = grid.dims[2];
    std::vector<std::int16_t> voxels(size_t(nx) * ny * nz * volumes);
    size_t i = 0;
    for (int v = 0; v < volumes; ++v)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                {
                    const Eigen::Matrix3d D = tensorAt(x, y, z);
                    const double s = v == 0 ? 1000.0 : 1000.0 * std::exp(-1000.0 * g[v - 1].dot(D * g[v - 1]));
                    voxels[i++] = std::int16_t(std::lround(s));
                }
    writeNifti(stem + ".nii", fields, voxels);
    const double determinant = grid.srow[0][0] * (grid.srow[1][1] * grid.srow[2][2] - grid.srow[1][2] * grid.srow[2][1]) -
                               grid.srow[0][1] * (grid.srow[1][0] * grid.srow[2][2] - grid.srow[1][2] * grid.srow[2][0]) +
                               grid.srow[0][2] * (grid.srow[1][0] * grid.srow[2][1] - grid.srow[1][1] * grid.srow[2][0]);
    std::string bval = "0", bvec[3] = {"0", "0", "0"};
    for (const Eigen::Vector3d& d : g)
    {
        bval += " 1000";
        for (int axis = 0; axis < 3; ++axis)
            bvec[axis] += " " + std::to_string(axis == 0 && determinant > 0 ? -d[axis] : d[axis]);
    }
    writeText(stem + ".bval", bval + "\n");
    writeText(stem + ".bvec", bvec[0] + "\n" + bvec[1] + "\n" + bvec[2] + "\n");
    return stem;
}

/// The same on nx x nx x nz voxels of 1 mm.
template <class TensorAt>
std::string writeDiffusionPhantom(const std::string& stem, int nx, int nz, TensorAt tensorAt)
{
    PhantomGrid grid;
    grid.dims[0] = grid.dims[1] = nx;
    grid.dims[2] = nz;
    return writeDiffusionPhantom(stem, grid, tensorAt);
}

/// The three files a phantom of that stem consists of.
inline std::vector<std::string> diffusionPhantomFiles(const std::string& stem)
{
    return {stem + ".nii", stem + ".bval", stem + ".bvec"};
}

inline void removeDiffusionPhantom(const std::string& stem)
{
    for (const std::string& file : diffusionPhantomFiles(stem))
        std::remove(file.c_str());
}

} // namespace feln_test
