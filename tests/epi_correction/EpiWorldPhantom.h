#pragma once

// The head of EpiPhantom placed in world (LPS) millimetres and written as the
// files a user corrects: an anatomical NIfTI volume and a diffusion NIfTI
// series with its .bval and .bvec, both on oblique, anisotropic grids.
//
// The head frame h (mm, EpiPhantom's frame) lies in the world at
//   anatomy:  p = centre + h
//   series:   p = centre + motion.turn h + motion.shift
// so `motion` is how the head moved between the two scans. The series' b0 is
// the head seen through a smooth displacement along its phase-encoding axis
// (voxel axis y) and the b0 contrast; its weighted volumes follow one tensor
// whose fibre runs along `fibre` in the head frame, so the fibre's world
// direction in the anatomy is `fibre` itself.

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/epi_correction/EpiPhantom.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace feln_test
{
/// Which of a NIfTI header's two transforms a file fills: the sform with its
/// code, and a quaternion (qform) when its code is above 0, placing the grid
/// `qformShift` mm (world LPS) away from where the sform places it, as in a
/// file whose sform a tool moved after the qform was written.
struct HeaderForms
{
    int16_t sformCode = 1;
    int16_t qformCode = 0;
    Eigen::Vector3d qformShift = Eigen::Vector3d::Zero();
};

/// A voxel grid in world LPS millimetres.
struct WorldGrid
{
    Eigen::Vector3i size;
    Eigen::Vector3d spacing;
    /// Column c: world direction of voxel axis c (orthonormal, either handedness).
    Eigen::Matrix3d axes;
    /// World position of the centre of voxel (0, 0, 0).
    Eigen::Vector3d origin;

    Eigen::Vector3d world(const Eigen::Vector3d& index) const
    {
        return origin + axes * spacing.asDiagonal() * index;
    }
    Eigen::Vector3d index(const Eigen::Vector3d& world) const
    {
        return spacing.cwiseInverse().asDiagonal() * axes.transpose() * (world - origin);
    }
    std::size_t voxels() const { return std::size_t(size[0]) * size[1] * size[2]; }

    /// The grid whose centre voxel position lies at `centre`.
    static WorldGrid centredAt(const Eigen::Vector3i& size, const Eigen::Vector3d& spacing,
                               const Eigen::Matrix3d& axes, const Eigen::Vector3d& centre)
    {
        WorldGrid grid{size, spacing, axes, Eigen::Vector3d::Zero()};
        const Eigen::Vector3d middle = (size.cast<double>() - Eigen::Vector3d::Ones()) / 2.0;
        grid.origin = centre - axes * spacing.asDiagonal() * middle;
        return grid;
    }

    /// The NIfTI header fields of the grid: an sform in RAS and, as `forms`
    /// asks, a qform.
    NiftiHeaderFields niftiFields(int volumes, const HeaderForms& forms = HeaderForms()) const
    {
        NiftiHeaderFields fields;
        fields.dim[0] = int16_t(volumes > 1 ? 4 : 3);
        for (int a = 0; a < 3; ++a)
        {
            fields.dim[a + 1] = int16_t(size[a]);
            fields.pixdim[a + 1] = float(spacing[a]);
        }
        fields.dim[4] = int16_t(volumes);
        const Eigen::Vector3d toRas(-1.0, -1.0, 1.0);
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                fields.srow[r][c] = float(toRas[r] * axes(r, c) * spacing[c]);
            fields.srow[r][3] = float(toRas[r] * origin[r]);
        }
        fields.sformCode = forms.sformCode;
        fields.qformCode = forms.qformCode;
        if (forms.qformCode > 0)
        {
            // NIfTI's method 2: a turn whose third column qfac (pixdim[0]) reverses.
            Eigen::Matrix3d turn = toRas.asDiagonal() * axes;
            fields.pixdim[0] = 1.0f;
            if (turn.determinant() < 0.0)
            {
                fields.pixdim[0] = -1.0f;
                turn.col(2) *= -1.0;
            }
            Eigen::Quaterniond q(turn);
            q.normalize();
            if (q.w() < 0.0)
                q.coeffs() *= -1.0;
            const Eigen::Vector3d offset = toRas.asDiagonal() * (origin + forms.qformShift);
            for (int a = 0; a < 3; ++a)
            {
                fields.quatern[a] = float(q.vec()[a]);
                fields.qoffset[a] = float(offset[a]);
            }
        }
        return fields;
    }
};

inline Eigen::Matrix3d turnAbout(Eigen::Vector3d axis, double degrees)
{
    return Eigen::AngleAxisd(degrees * M_PI / 180.0, axis.normalized()).toRotationMatrix();
}

struct HeadMotion
{
    Eigen::Matrix3d turn = Eigen::Matrix3d::Identity();
    Eigen::Vector3d shift = Eigen::Vector3d::Zero();
};

struct EpiWorldPhantom
{
    /// World position of the head frame's origin in the anatomy.
    Eigen::Vector3d centre{12.0, -31.0, 44.0};
    HeadMotion motion;
    /// The header transforms both files carry.
    HeaderForms forms;
    /// Fibre direction in the head frame.
    Eigen::Vector3d fibre = Eigen::Vector3d(0.8, 0.5, 0.33).normalized();
    /// How far below the head the anatomical field of view reaches further
    /// than above it (mm), as a whole-head volume with the neck does.
    double anatomyBelow = 0.0;
    /// Anatomical grid: 40 x 44 x 36 voxels (more slices for anatomyBelow) of
    /// 1.9 x 1.75 x 2.1 mm, turned 9 degrees.
    WorldGrid anatomicalGrid() const
    {
        const int extra = int(std::lround(2.0 * anatomyBelow / 2.1));
        return WorldGrid::centredAt({40, 44, 36 + extra}, {1.9, 1.75, 2.1}, turnAbout({0.3, 1.0, 0.2}, 9.0),
                                    centre - anatomyBelow * turnAbout({0.3, 1.0, 0.2}, 9.0).col(2));
    }
    /// Series grid: 26 x 28 x 22 voxels of 2.9 x 2.7 x 3.4 mm, another turn, its
    /// y axis running anterior (a negative determinant, as most scanners store
    /// it), centred on the moved head off by a few millimetres.
    WorldGrid seriesGrid() const
    {
        const Eigen::Matrix3d axes = turnAbout({1.0, -0.4, 0.5}, 7.0) * Eigen::Vector3d(1.0, -1.0, 1.0).asDiagonal();
        return WorldGrid::centredAt({26, 28, 22}, {2.9, 2.7, 3.4}, axes,
                                    centre + motion.shift + Eigen::Vector3d(1.3, -2.1, 0.7));
    }

    static constexpr double B = 1000.0;
    static constexpr double AXIAL = 0.0017, RADIAL = 0.0003;

    /// The weighted volumes' directions in world (LPS) axes, as the scanner gave them.
    static std::vector<Eigen::Vector3d> directions()
    {
        const double h = std::sqrt(0.5);
        return {{h, h, 0}, {h, -h, 0}, {h, 0, h}, {h, 0, -h}, {0, h, h}, {0, h, -h}};
    }

    /// Head-frame position seen by the series at world position p.
    Eigen::Vector3d seriesHead(const Eigen::Vector3d& p) const
    {
        return motion.turn.transpose() * (p - centre - motion.shift);
    }

    std::array<double, 3> asArray(const Eigen::Vector3d& v) const { return {v[0], v[1], v[2]}; }

    /// Writes the anatomical volume (float).
    void writeAnatomical(const std::string& path) const
    {
        const WorldGrid grid = anatomicalGrid();
        std::vector<float> voxels(grid.voxels());
        std::size_t n = 0;
        for (int k = 0; k < grid.size[2]; ++k)
            for (int j = 0; j < grid.size[1]; ++j)
                for (int i = 0; i < grid.size[0]; ++i)
                    voxels[n++] = float(EpiPhantom::anatomy(asArray(grid.world({double(i), double(j), double(k)}) - centre)));
        NiftiHeaderFields fields = grid.niftiFields(1, forms);
        fields.datatype = 16;
        fields.bitpix = 32;
        writeNifti(path, fields, voxels);
    }

    /// Writes the series (uint16: one b0, then one volume per direction) as
    /// `stem`.nii with `stem`.bval and `stem`.bvec (directions along the
    /// voxel axes, which FSL's convention gives for this negative determinant).
    void writeSeries(const std::string& stem) const
    {
        const WorldGrid grid = seriesGrid();
        const std::vector<Eigen::Vector3d> g = directions();
        const int volumes = 1 + int(g.size());
        const Eigen::Matrix3d tensor =
            motion.turn * (AXIAL * fibre * fibre.transpose() + RADIAL * (Eigen::Matrix3d::Identity() - fibre * fibre.transpose())) *
            motion.turn.transpose();
        const Eigen::Vector3d phase = grid.axes.col(1);
        std::vector<std::uint16_t> voxels(grid.voxels() * volumes);
        for (int k = 0; k < grid.size[2]; ++k)
            for (int j = 0; j < grid.size[1]; ++j)
                for (int i = 0; i < grid.size[0]; ++i)
                {
                    const Eigen::Vector3d p = grid.world({double(i), double(j), double(k)});
                    const Eigen::Vector3d h = seriesHead(p);
                    const double d = EpiPhantom::displacement(asArray(h));
                    const double b0 = EpiPhantom::contrast(EpiPhantom::anatomy(asArray(seriesHead(p - d * phase))));
                    const std::size_t at = i + std::size_t(grid.size[0]) * (j + std::size_t(grid.size[1]) * k);
                    for (int v = 0; v < volumes; ++v)
                    {
                        const double s = v == 0 ? b0 : b0 * std::exp(-B * g[v - 1].dot(tensor * g[v - 1]));
                        voxels[at + grid.voxels() * v] = std::uint16_t(std::lround(s));
                    }
                }
        writeNifti(stem + ".nii", [&] {
            NiftiHeaderFields fields = grid.niftiFields(volumes, forms);
            fields.datatype = 512;
            fields.bitpix = 16;
            return fields;
        }(), voxels);
        std::string bval = "0", bvec[3] = {"0", "0", "0"};
        for (const Eigen::Vector3d& direction : g)
        {
            const Eigen::Vector3d along = grid.axes.transpose() * direction;
            bval += " " + std::to_string(int(B));
            for (int a = 0; a < 3; ++a)
                bvec[a] += " " + std::to_string(along[a]);
        }
        writeText(stem + ".bval", bval + "\n");
        writeText(stem + ".bvec", bvec[0] + "\n" + bvec[1] + "\n" + bvec[2] + "\n");
    }

    /// The same placement moved by `offset` mm in the world, both scans alike.
    EpiWorldPhantom movedBy(const Eigen::Vector3d& offset) const
    {
        EpiWorldPhantom moved = *this;
        moved.centre += offset;
        return moved;
    }

    /// Both files' sforms moved by `offset` mm (codes 2, "aligned"), their
    /// qforms (codes 1, "scanner") left where they were.
    EpiWorldPhantom sformsMovedBy(const Eigen::Vector3d& offset) const
    {
        EpiWorldPhantom moved = movedBy(offset);
        moved.forms = HeaderForms{2, 1, forms.qformShift - offset};
        return moved;
    }

    /// The world position of a blob of EpiPhantom in the anatomy.
    Eigen::Vector3d blobCentre(const EpiPhantom::Blob& blob) const
    {
        const auto h = EpiPhantom::anatomicalToHead(blob.centre[0], blob.centre[1], blob.centre[2]);
        return centre + Eigen::Vector3d(h[0], h[1], h[2]);
    }
};

/// A 4-D 16-bit NIfTI file with its grid in the world, read as a user's
/// script would: the voxels and the sform, nothing else.
struct WorldSeriesFile
{
    WorldGrid grid{{0, 0, 0}, {1, 1, 1}, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero()};
    int volumes = 0;
    std::vector<std::uint16_t> voxels;

    static WorldSeriesFile read(const std::string& path)
    {
        WorldSeriesFile file;
        felnNiftiReader reader;
        if (!reader.load(path) || reader.header().sformCode <= 0 || reader.nifti1Datatype() != 512)
            return file;
        const felnNiftiReader::Header& h = reader.header();
        const double* rows[3] = {h.srowX, h.srowY, h.srowZ};
        const Eigen::Vector3d toLps(-1.0, -1.0, 1.0);
        Eigen::Matrix3d linear;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                linear(r, c) = toLps[r] * rows[r][c];
            file.grid.origin[r] = toLps[r] * rows[r][3];
        }
        for (int a = 0; a < 3; ++a)
        {
            file.grid.size[a] = int(h.dim[a + 1]);
            file.grid.spacing[a] = linear.col(a).norm();
        }
        file.grid.axes = linear * file.grid.spacing.cwiseInverse().asDiagonal();
        file.volumes = int(h.dim[4]);
        file.voxels.resize(file.grid.voxels() * std::size_t(file.volumes));
        if (reader.readElements(file.voxels.data(), 2, file.voxels.size()) != file.voxels.size())
            file.volumes = 0;
        return file;
    }

    double at(int v, int i, int j, int k) const
    {
        return voxels[std::size_t(i) + std::size_t(grid.size[0]) * (j + std::size_t(grid.size[1]) * k) +
                      grid.voxels() * std::size_t(v)];
    }

    /// The centroid (world mm) of the voxels of volume v above `threshold`
    /// within `radius` mm of `near`; far away when there is none.
    Eigen::Vector3d centroid(int v, const Eigen::Vector3d& near, double radius, double threshold) const
    {
        // Only the voxels of the box of indices around the ball are visited
        // (the axes are orthonormal: a voxel more than radius / spacing
        // indices away along an axis lies outside it; one index more covers
        // the sform's float rounding), in the order of the whole grid.
        int first[3], last[3];
        const Eigen::Vector3d middle = grid.index(near);
        for (int a = 0; a < 3; ++a)
        {
            const double reach = radius / grid.spacing[a] + 1.0;
            first[a] = int(std::max(0.0, std::floor(middle[a] - reach)));
            last[a] = int(std::min(double(grid.size[a] - 1), std::ceil(middle[a] + reach)));
        }
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        double count = 0;
        for (int k = first[2]; k <= last[2]; ++k)
            for (int j = first[1]; j <= last[1]; ++j)
                for (int i = first[0]; i <= last[0]; ++i)
                {
                    const Eigen::Vector3d p = grid.world({double(i), double(j), double(k)});
                    if ((p - near).norm() <= radius && at(v, i, j, k) > threshold)
                    {
                        sum += p;
                        count += 1;
                    }
                }
        return count > 0 ? Eigen::Vector3d(sum / count) : Eigen::Vector3d::Constant(1e9);
    }
};

/// The principal direction (world LPS) of the tensor fitted by linear least
/// squares to voxel (i, j, k) of a series whose volume 0 has b = 0, with the
/// series' own gradient directions (along its voxel axes) and b-values.
inline Eigen::Vector3d principalDirection(const felnDiffAcquisition& series, int i, int j, int k)
{
    const std::size_t at =
        std::size_t(i) + std::size_t(series.getDimensions(0)) * (j + std::size_t(series.getDimensions(1)) * k);
    auto value = [&](std::uint16_t v) {
        return std::max(1.0, double(reinterpret_cast<const std::uint16_t*>(series.getImageBuffer(v))[at]));
    };
    const int weighted = series.getDimensions(3) - 1;
    Eigen::MatrixXd A(weighted, 6);
    Eigen::VectorXd y(weighted);
    for (std::uint16_t v = 1; v <= weighted; ++v)
    {
        float g[3];
        series.getGradientOrientation(v, g[0], g[1], g[2]);
        Eigen::Vector3d w = Eigen::Vector3d::Zero();
        for (std::uint16_t a = 0; a < 3; ++a)
            for (std::uint16_t r = 0; r < 3; ++r)
                w[r] += g[a] * series.getDirCos(a, r);
        const double b = series.getBValue(v);
        A.row(v - 1) << b * w[0] * w[0], b * w[1] * w[1], b * w[2] * w[2], 2 * b * w[0] * w[1], 2 * b * w[0] * w[2],
            2 * b * w[1] * w[2];
        y[v - 1] = -std::log(value(v) / value(0));
    }
    const Eigen::VectorXd d = A.colPivHouseholderQr().solve(y);
    Eigen::Matrix3d D;
    D << d[0], d[3], d[4], d[3], d[1], d[5], d[4], d[5], d[2];
    return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(D).eigenvectors().col(2);
}
} // namespace feln_test
