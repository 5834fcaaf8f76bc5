#pragma once

// A head phantom for whole corrections: an anatomical volume and a diffusion
// series whose b0 is the same head seen through a smooth displacement along
// the phase-encoding axis (y), a shift and a contrast change.
//
// Both are sampled from one continuous function of the head frame h (mm,
// axes along L, P, S, origin at the centre of either grid), so no
// interpolation blurs the truth.

#include "tests/acquisitions/NiftiFixture.h"
#include "tests/epi_correction/EpiTestSupport.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace feln_test
{
struct EpiPhantom
{
    // Anatomical grid: 48^3 voxels of 1.5 mm.
    static constexpr int A = 48;
    static constexpr double ANATOMICAL_SPACING = 1.5;
    // Series grid: 36^3 voxels of 2 mm (the same 72 mm field of view).
    static constexpr int S = 36;
    static constexpr double SERIES_SPACING = 2.0;
    // Largest displacement along y: 2 series voxels.
    static constexpr double DISPLACEMENT = 2.0 * SERIES_SPACING;
    static constexpr double SHIFT_X = 3.0;
    static constexpr double SHIFT_Z = -1.5;

    struct Blob
    {
        std::array<double, 3> centre; // anatomical voxel indices, L-P-S axes
        double value;
    };
    static const std::vector<Blob>& blobs()
    {
        static const std::vector<Blob> list = {
            {{15, 16, 20}, 900}, {{32, 18, 24}, 700}, {{24, 32, 16}, 1200}, {{20, 28, 30}, 1000}, {{30, 30, 32}, 600}};
        return list;
    }

    static double edge(double distance) { return 1.0 / (1.0 + std::exp(-distance / 0.75)); }

    /// Head frame position of an anatomical voxel (L-P-S indices).
    static std::array<double, 3> anatomicalToHead(double i, double j, double k)
    {
        const double c = (A - 1) / 2.0;
        return {ANATOMICAL_SPACING * (i - c), ANATOMICAL_SPACING * (j - c), ANATOMICAL_SPACING * (k - c)};
    }

    /// The world (LPS) position of the head frame's origin: the centre of
    /// the anatomical volume as writeAnatomical places it.
    static std::array<double, 3> headCentre()
    {
        const double middle = ANATOMICAL_SPACING * (A - 1) / 2.0;
        // RAS: the sform's offsets plus half the grid; LPS negates x and y.
        return {-(-20.0 + middle), -(10.0 + middle), 5.0 + middle};
    }

    /// The anatomical intensity at h.
    static double anatomy(const std::array<double, 3>& h)
    {
        const double r = std::sqrt(std::pow(h[0] / 30.0, 2) + std::pow(h[1] / 33.0, 2) + std::pow(h[2] / 27.0, 2));
        double value = 400.0 * edge((1.0 - r) * 30.0) + 200.0 * edge((0.8 - r) * 30.0);
        for (const Blob& blob : blobs())
        {
            const auto b = anatomicalToHead(blob.centre[0], blob.centre[1], blob.centre[2]);
            const double d = std::sqrt(std::pow(h[0] - b[0], 2) + std::pow(h[1] - b[1], 2) + std::pow(h[2] - b[2], 2));
            value += blob.value * edge(4.5 - d);
        }
        value -= 500.0 * edge(4.5 - std::abs(h[0])) * edge(12.0 - std::abs(h[1])) * edge((0.7 - r) * 30.0);
        return std::max(value, 0.0);
    }

    /// The displacement along the phase-encoding axis (mm) at head position
    /// h: a bump in the front of the head, as near the sinuses, up to
    /// DISPLACEMENT. (A displacement with a shear across the whole head, a
    /// linear field, is taken up by the rigid stage as a turn.)
    static double displacement(const std::array<double, 3>& h)
    {
        const double bump[3] = {0.0, -12.0, -2.0};
        const double squared =
            std::pow(h[0] - bump[0], 2) + std::pow(h[1] - bump[1], 2) + std::pow(h[2] - bump[2], 2);
        return DISPLACEMENT * std::exp(-squared / (2.0 * 9.0 * 9.0));
    }

    /// Where the b0 at h looks into the head: the displacement along y and the shift.
    static std::array<double, 3> distorted(const std::array<double, 3>& h)
    {
        return {h[0] - SHIFT_X, h[1] - displacement(h), h[2] - SHIFT_Z};
    }

    /// The b0's contrast of an anatomical intensity.
    static double contrast(double anatomical) { return 50.0 + 40.0 * std::sqrt(anatomical); }

    /// The anatomical voxels in L-P-S order, x fastest.
    static std::vector<float> anatomicalVoxels()
    {
        std::vector<float> voxels(std::size_t(A) * A * A);
        for (int k = 0; k < A; ++k)
            for (int j = 0; j < A; ++j)
                for (int i = 0; i < A; ++i)
                    voxels[i + A * (j + A * k)] = float(anatomy(anatomicalToHead(i, j, k)));
        return voxels;
    }

    /// The b0 as it would lie on the anatomical grid without any correction
    /// (grids centred on each other).
    static std::vector<float> uncorrectedOnAnatomicalGrid()
    {
        std::vector<float> voxels(std::size_t(A) * A * A);
        for (int k = 0; k < A; ++k)
            for (int j = 0; j < A; ++j)
                for (int i = 0; i < A; ++i)
                    voxels[i + A * (j + A * k)] = float(contrast(anatomy(distorted(anatomicalToHead(i, j, k)))));
        return voxels;
    }

    /// Writes the anatomical volume as float NIfTI with voxel axes along R,
    /// A, S (so that reading it must turn x and y around) and an origin away
    /// from 0.
    static void writeAnatomical(const std::string& path)
    {
        const std::vector<float> lps = anatomicalVoxels();
        std::vector<float> ras(lps.size());
        for (int k = 0; k < A; ++k)
            for (int j = 0; j < A; ++j)
                for (int i = 0; i < A; ++i)
                    ras[i + A * (j + A * k)] = lps[(A - 1 - i) + A * ((A - 1 - j) + A * k)];
        NiftiHeaderFields fields;
        fields.dim[0] = 3;
        fields.dim[1] = fields.dim[2] = fields.dim[3] = A;
        fields.datatype = 16;
        fields.bitpix = 32;
        for (int a = 1; a <= 3; ++a)
            fields.pixdim[a] = float(ANATOMICAL_SPACING);
        const float s = float(ANATOMICAL_SPACING);
        const float srow[3][4] = {{s, 0, 0, -20}, {0, s, 0, 10}, {0, 0, s, 5}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                fields.srow[r][c] = srow[r][c];
        writeNifti(path, fields, ras);
    }

    /// The series: volume 0 the b0 (b = 0), volume 1 half of it (b = 1000
    /// along x), volume 2 a b0 again (b = 0), volume 3 a third of it (b = 1000
    /// along y and z). The reference is volume 2.
    static std::unique_ptr<felnDiffAcquisition> series(const std::string& path)
    {
        std::vector<float> b0(std::size_t(S) * S * S);
        const double c = (S - 1) / 2.0;
        for (int k = 0; k < S; ++k)
            for (int j = 0; j < S; ++j)
                for (int i = 0; i < S; ++i)
                {
                    const std::array<double, 3> h = {SERIES_SPACING * (i - c), SERIES_SPACING * (j - c),
                                                     SERIES_SPACING * (k - c)};
                    b0[i + S * (j + S * k)] = float(contrast(anatomy(distorted(h))));
                }
        const double scale[4] = {1.0, 0.5, 1.0, 1.0 / 3.0};
        auto acquisition = makeSeries(S, S, S, {0, 1000, 0, 1000},
                                      [&](unsigned v, unsigned x, unsigned y, unsigned z) {
                                          return std::uint16_t(std::lround(scale[v] * b0[x + S * (y + S * z)]));
                                      },
                                      path);
        for (std::uint16_t a = 0; a < 3; ++a)
        {
            acquisition->setPixelSpacing(a, SERIES_SPACING);
            // Where the scanner placed it: centred on the anatomy's head.
            acquisition->setOrigin(a, headCentre()[a] - SERIES_SPACING * c);
        }
        acquisition->setGradientOrientation(1, 1.0f, 0.0f, 0.0f);
        acquisition->setGradientOrientation(3, 0.0f, 0.6f, 0.8f);
        return acquisition;
    }
};

/// Normalised cross-correlation of two equally long voxel lists.
inline double normalisedCrossCorrelation(const std::vector<float>& a, const std::vector<float>& b)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}
} // namespace feln_test
