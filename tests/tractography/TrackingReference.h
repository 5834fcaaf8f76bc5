#pragma once

// A re-implementation of the tracking rules in double precision, written
// from the rules themselves and sharing no code with the trackers: linear
// texture sampling with a zero border, eigenvalues by invariants, the
// principal direction, FA, the tensorline, the step, the region flags, the
// ROI plane test, the end at the volume's outer faces and the choice of pairs. The GPU trackers are checked
// against it.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trackref
{

using Vec3 = Eigen::Vector3d;

struct Parameters
{
    int maxSteps = 1000;
    int minSteps = 100;
    double stoppingFA = 0.15;
    double stoppingAngle = 11.0; // degrees
    double wpunct = 0.5;
    bool planeFilter = false;
    double planeAngle = 40.0; // degrees from the plane normal
};

/// One region list: voxel triples and, per region, its triple count minus one.
struct Regions
{
    std::vector<int> voxels;
    std::vector<int> sizes;
};

struct Half
{
    int length = 0;
    int32_t mask = -1;
    std::vector<Vec3> positions;
    std::vector<Vec3> directions;
    /// margins[j]: how far the closest stop decision of step j (1 .. length)
    /// lay from its threshold (FA, angle, plane test; in texture units, the
    /// distance to a voxel face where region flags are read and, for the
    /// step's new position, to the volume's outer faces). A single-precision
    /// trace may stop one step earlier or later only where this is tiny.
    std::vector<double> margins;
};

class Reference
{
public:
    Reference(const DTI& dti, Parameters p)
        : m_p(p), m_stoppingAngleCos(std::cos(p.stoppingAngle * M_PI / 180.0)),
          m_planeAngleCos(std::cos(p.planeAngle * M_PI / 180.0))
    {
        for (int a = 0; a < 3; ++a)
        {
            m_dims[a] = dti.getDimensions(uint16_t(a));
            m_extent[a] = double(m_dims[a]) * double(dti.getPixelSpacing(uint16_t(a)));
        }
        const size_t n = size_t(m_dims[0]) * m_dims[1] * m_dims[2];
        m_coefficients.assign(dti.getTensorCoefficients(), dti.getTensorCoefficients() + 6 * n);
        m_flags.assign(n, 0);
        // A quarter of the finest voxel spacing, in millimetres.
        m_step = 0.25 * std::min({double(dti.getPixelSpacing(0)), double(dti.getPixelSpacing(1)),
                                  double(dti.getPixelSpacing(2))});
    }

    /// NOT voxels get flag 1; AND region k flag 2 << k (the first region
    /// keeps a voxel; NOT wins).
    void setRegions(const Regions& notRegions, const Regions& andRegions)
    {
        std::fill(m_flags.begin(), m_flags.end(), 0);
        m_hasFlags = !notRegions.voxels.empty() || !andRegions.voxels.empty();
        for (size_t t = 0; t + 2 < notRegions.voxels.size(); t += 3)
            m_flags[index(&notRegions.voxels[t])] = 1;
        size_t t = 0;
        m_andRegions = int(andRegions.sizes.size());
        for (size_t k = 0; k < andRegions.sizes.size(); ++k)
            for (int i = 0; i <= andRegions.sizes[k]; ++i, t += 3)
            {
                int& flag = m_flags[index(&andRegions.voxels[t])];
                if (flag == 0)
                    flag = 2 << k;
            }
    }

    /// Length of every step in millimetres.
    double step() const { return m_step; }

    /// The trace of one seed (x, y, z, w) as the seed-filtering pass makes it,
    /// with every position and direction.
    Half trace(const double seed[4]) const
    {
        const double w = seed[3];
        const Vec3 normal = std::abs(w) > 2.5 ? Vec3(1, 0, 0) : (std::abs(w) > 1.5 ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
        const double sign = w < 0 ? -1.0 : 1.0;
        Half h;
        Vec3 p(seed[0], seed[1], seed[2]);
        double fa = 0.0;
        Vec3 d = sign * principalAt(p, fa);
        h.positions.push_back(p);
        h.directions.push_back(d);
        int32_t mask = -1;
        if (m_andRegions > 0)
            mask = int32_t(uint32_t(0xFFFFFFFFu << (m_andRegions + 1)) | 1u);
        int j = 1;
        h.margins.push_back(0.0);
        for (; j < m_p.maxSteps; ++j)
        {
            h.margins.push_back(margin(fa, m_p.stoppingFA));
            if (j == 1 && m_p.planeFilter)
                h.margins.back() = std::min(h.margins.back(), margin(std::abs(normal.dot(d)), m_planeAngleCos));
            if (m_hasFlags)
                h.margins.back() = std::min(h.margins.back(), faceDistance(p));
            if (j == 1 && m_p.planeFilter && below(std::abs(normal.dot(d)), m_planeAngleCos))
                break;
            if (below(fa, m_p.stoppingFA))
                break;
            const int flag = flagAt(p);
            if (flag == 1)
            {
                mask = 0;
                break;
            }
            if (flag > 1)
                mask |= flag;
            // m_step millimetres along d, as texture units (one spans the extent).
            p = p + (d.normalized() * m_step).cwiseQuotient(Vec3(m_extent[0], m_extent[1], m_extent[2]));
            // A step that leaves the volume through an outer face is not taken.
            h.margins.back() = std::min(h.margins.back(), outerFaceDistance(p));
            if ((p.array() < 0.0).any() || (p.array() > 1.0).any())
                break;
            double nextFa = 0.0;
            const Vec3 n = next(p, d, nextFa);
            h.margins.back() = std::min(h.margins.back(), margin(n.dot(d), m_stoppingAngleCos));
            if (below(n.dot(d), m_stoppingAngleCos))
                break;
            d = n;
            fa = nextFa;
            h.positions.push_back(p);
            h.directions.push_back(d);
        }
        h.length = j;
        h.mask = mask;
        return h;
    }

    /// The limits count the fiber's steps: its halves share the seed.
    static bool keep(const Half& a, const Half& b, const Parameters& p)
    {
        const int length = a.length + b.length - 2;
        return length >= p.minSteps && length <= p.maxSteps && a.mask != 0 && b.mask != 0 &&
               (uint32_t(a.mask) | uint32_t(b.mask)) == 0xFFFFFFFFu;
    }

    /// The halves of the kept pairs of `seeds` (4 values per seed), in order.
    std::vector<Half> track(const std::vector<float>& seeds) const
    {
        std::vector<Half> kept;
        for (size_t i = 0; i + 7 < seeds.size(); i += 8)
        {
            const double a[4] = {seeds[i], seeds[i + 1], seeds[i + 2], seeds[i + 3]};
            const double b[4] = {seeds[i + 4], seeds[i + 5], seeds[i + 6], seeds[i + 7]};
            Half first = trace(a), second = trace(b);
            if (keep(first, second, m_p))
            {
                kept.push_back(std::move(first));
                kept.push_back(std::move(second));
            }
        }
        return kept;
    }

private:
    static bool below(double value, double threshold) { return value < threshold && std::abs(value - threshold) > 1e-5; }
    /// Distance of a value from the point where `below` turns.
    static double margin(double value, double threshold) { return std::abs(value - (threshold - 1e-5)); }
    /// Distance (texture units) from p to the nearest of the volume's outer faces.
    static double outerFaceDistance(const Vec3& p)
    {
        double distance = 1e9;
        for (int a = 0; a < 3; ++a)
            distance = std::min({distance, std::abs(p[a]), std::abs(p[a] - 1.0)});
        return distance;
    }
    /// Distance (texture units) from p to the nearest voxel face.
    double faceDistance(const Vec3& p) const
    {
        double distance = 1e9;
        for (int a = 0; a < 3; ++a)
        {
            const double u = p[a] * m_dims[a];
            distance = std::min(distance, std::abs(u - std::round(u)) / m_dims[a]);
        }
        return distance;
    }

    size_t index(const int* v) const { return size_t(v[0]) + size_t(m_dims[0]) * (size_t(v[1]) + size_t(m_dims[1]) * v[2]); }

    int flagAt(const Vec3& p) const
    {
        if ((p.array() < 0.0).any() || (p.array() > 1.0).any())
            return 0;
        int v[3];
        for (int a = 0; a < 3; ++a)
            v[a] = std::min(int(std::floor(p[a] * m_dims[a])), m_dims[a] - 1);
        return m_flags[index(v)];
    }

    /// Trilinear sample of the six coefficients; texels outside the volume are 0.
    Eigen::Matrix3d tensorAt(const Vec3& p) const
    {
        double c[6] = {0, 0, 0, 0, 0, 0};
        int base[3];
        double frac[3];
        for (int a = 0; a < 3; ++a)
        {
            const double u = p[a] * m_dims[a] - 0.5;
            base[a] = int(std::floor(u));
            frac[a] = u - base[a];
        }
        for (int corner = 0; corner < 8; ++corner)
        {
            int v[3];
            double weight = 1.0;
            bool inside = true;
            for (int a = 0; a < 3; ++a)
            {
                const int bit = (corner >> a) & 1;
                v[a] = base[a] + bit;
                weight *= bit ? frac[a] : 1.0 - frac[a];
                inside = inside && v[a] >= 0 && v[a] < m_dims[a];
            }
            if (!inside || weight == 0.0)
                continue;
            const float* t = &m_coefficients[6 * index(v)];
            for (int k = 0; k < 6; ++k)
                c[k] += weight * t[k];
        }
        Eigen::Matrix3d T;
        T << c[0], c[3], c[4], c[3], c[1], c[5], c[4], c[5], c[2];
        const double scale = T.cwiseAbs().maxCoeff();
        return scale > 0.0 ? Eigen::Matrix3d(T / scale) : Eigen::Matrix3d::Zero();
    }

    static Vec3 eigenvalues(const Eigen::Matrix3d& T)
    {
        const double I1 = T.trace();
        const double I2 = T(0, 0) * T(1, 1) + T(0, 0) * T(2, 2) + T(1, 1) * T(2, 2) -
                          (T(0, 1) * T(0, 1) + T(0, 2) * T(0, 2) + T(1, 2) * T(1, 2));
        const double I3 = T.determinant();
        const double a = I1 / 3.0;
        const double v = a * a - I2 / 3.0;
        const double s = a * a * a - I1 * I2 / 6.0 + I3 / 2.0;
        double root = 0.0, phi = 0.0;
        if (v > 0.0)
        {
            root = std::sqrt(v);
            phi = std::acos(std::clamp(s / v * std::sqrt(1.0 / v), -1.0, 1.0)) / 3.0;
        }
        const double l1 = a + 2.0 * root * std::cos(phi);
        const double l2 = a - 2.0 * root * std::cos(3.141592653589 / 3.0 + phi);
        return Vec3(l1, l2, I1 - l1 - l2);
    }

    static Vec3 principal(const Eigen::Matrix3d& T, double l1)
    {
        const Eigen::Matrix3d M = T - l1 * Eigen::Matrix3d::Identity();
        const Vec3 r[3] = {M.row(0).transpose(), M.row(1).transpose(), M.row(2).transpose()};
        const Vec3 candidates[3] = {r[0].cross(r[1]), r[0].cross(r[2]), r[1].cross(r[2])};
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if (candidates[i].squaredNorm() > candidates[best].squaredNorm())
                best = i;
        if (candidates[best].squaredNorm() > 0.0)
            return candidates[best].normalized();
        int row = 0;
        for (int i = 1; i < 3; ++i)
            if (r[i].squaredNorm() > r[row].squaredNorm())
                row = i;
        if (!(r[row].squaredNorm() > 0.0))
            return Vec3(1, 0, 0);
        const Vec3 m = r[row].cwiseAbs();
        const Vec3 axis = (m.x() <= m.y() && m.x() <= m.z()) ? Vec3(1, 0, 0) : (m.y() <= m.z() ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
        return r[row].cross(axis).normalized();
    }

    static double fractionalAnisotropy(const Vec3& l)
    {
        const double sum = l.squaredNorm();
        if (!(sum > 0.0))
            return 0.0;
        const Vec3 m = l.cwiseAbs();
        const double mean = m.sum() / 3.0;
        return std::sqrt(3.0 * (m.array() - mean).square().sum() / (2.0 * sum));
    }

    Vec3 principalAt(const Vec3& p, double& fa) const
    {
        const Eigen::Matrix3d T = tensorAt(p);
        const Vec3 l = eigenvalues(T);
        fa = fractionalAnisotropy(l);
        return principal(T, l.x());
    }

    Vec3 next(const Vec3& p, const Vec3& incoming, double& fa) const
    {
        const Eigen::Matrix3d T = tensorAt(p);
        const Vec3 l = eigenvalues(T);
        fa = fractionalAnisotropy(l);
        Vec3 e = principal(T, l.x());
        const double alignment = e.dot(incoming);
        if (alignment < 0 && std::abs(alignment) > 1e-5)
            e = -e;
        const Vec3 deflected = (T * incoming).normalized();
        const double cl = (l.x() - l.y()) / l.sum();
        const Vec3 r = (cl * e + (1.0 - cl) * ((1.0 - m_p.wpunct) * incoming + m_p.wpunct * deflected)).normalized();
        return r.allFinite() ? r : incoming;
    }

    Parameters m_p;
    double m_stoppingAngleCos;
    double m_planeAngleCos;
    int m_dims[3];
    double m_extent[3];
    double m_step;
    int m_andRegions = 0;
    bool m_hasFlags = false;
    std::vector<float> m_coefficients;
    std::vector<int> m_flags;
};

} // namespace trackref
