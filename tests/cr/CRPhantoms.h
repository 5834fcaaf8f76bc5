#pragma once

// Structural volumes with a known head-like anatomy for the curvilinear
// reformatting tests and benchmark.

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/core/CRVolume.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace crtest
{

/// A 16-bit structural volume; value(x, y, z) gets the physical position (mm
/// from the outer corner of voxel 0) of each voxel centre.
template <typename Value>
std::unique_ptr<felnAcquisition> makeVolume(std::uint16_t dx, std::uint16_t dy, std::uint16_t dz, double sx, double sy,
                                            double sz, Value value)
{
    auto acquisition = std::make_unique<felnAcquisition>();
    acquisition->m_type = MRI_T1_T2_ACQUISITION;
    const std::uint16_t d[3] = {dx, dy, dz};
    const double s[3] = {sx, sy, sz};
    for (std::uint16_t axis = 0; axis < 3; ++axis)
    {
        acquisition->setDimensions(axis, d[axis]);
        acquisition->setPixelSpacing(axis, s[axis]);
    }
    const std::size_t count = std::size_t(dx) * dy * dz;
    auto* buffer = new unsigned char[2 * count];
    auto* voxels = reinterpret_cast<std::uint16_t*>(buffer);
    for (std::uint16_t k = 0; k < dz; ++k)
        for (std::uint16_t j = 0; j < dy; ++j)
            for (std::uint16_t i = 0; i < dx; ++i)
                voxels[(std::size_t(k) * dy + j) * dx + i] =
                    value(float((i + 0.5) * sx), float((j + 0.5) * sy), float((k + 0.5) * sz));
    acquisition->setImageBuffer(buffer);
    acquisition->setImageBufferLength(std::uint32_t(2 * count));
    acquisition->setBitsAllocated(16);
    return acquisition;
}

/// Deterministic noise in [-1, 1] from a position.
inline float hashNoise(float x, float y, float z)
{
    std::uint32_t h = std::uint32_t(std::lround(x * 7.0f)) * 73856093u ^ std::uint32_t(std::lround(y * 7.0f)) * 19349663u ^
                      std::uint32_t(std::lround(z * 7.0f)) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffu) / 32767.5f - 1.0f;
}

/// Concentric spheres about a centre (mm): scalp from `scalpInner` to
/// `outer`, a dark gap down to `gapInner`, brain inside; 0 outside.
struct ShellPhantom
{
    float centre[3];
    float outer = 70.0f;
    float scalpInner = 64.0f;
    float gapInner = 56.0f;
    std::uint16_t scalp = 1000, gap = 50, brain = 700;

    std::uint16_t operator()(float x, float y, float z) const
    {
        const float r = std::sqrt((x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) +
                                  (z - centre[2]) * (z - centre[2]));
        if (r > outer)
            return 0;
        if (r >= scalpInner)
            return scalp;
        if (r >= gapInner)
            return gap;
        return brain;
    }
};

/// An ellipsoidal head cut by the bottom of the volume, as a head scan cut at
/// the neck: 5 mm of scalp, 7 mm of dark skull, brain, with noise, over a
/// faint noisy background. Semi-axes in mm along x (left-right), y
/// (front-back) and z; the centre sits low so that the neck leaves through
/// the bottom face.
struct HeadPhantom
{
    float centre[3];
    float axes[3];

    /// The head of a volume with this extent (mm).
    static HeadPhantom forExtent(float ex, float ey, float ez)
    {
        HeadPhantom head;
        head.centre[0] = 0.5f * ex;
        head.centre[1] = 0.5f * ey;
        head.centre[2] = 0.42f * ez;
        head.axes[0] = 0.30f * ex;
        head.axes[1] = 0.36f * ey;
        head.axes[2] = 0.52f * ez;
        return head;
    }

    /// Depth below the outer surface along the ellipsoid's scaled radius, in mm.
    float depth(float x, float y, float z) const
    {
        const float u = (x - centre[0]) / axes[0], v = (y - centre[1]) / axes[1], w = (z - centre[2]) / axes[2];
        const float rho = std::sqrt(u * u + v * v + w * w);
        const float mean = (axes[0] + axes[1] + axes[2]) / 3.0f;
        return (1.0f - rho) * mean;
    }

    /// Distance from a point (mm) to the outer surface (the ellipsoid),
    /// positive inside: the depth below the scalp as a ruler measures it.
    /// The closest point on the ellipsoid is found by bisection on the
    /// parameter of its normal line (exact up to double rounding).
    double distanceBelowScalp(double x, double y, double z) const
    {
        const double p[3] = {std::fabs(x - centre[0]), std::fabs(y - centre[1]), std::fabs(z - centre[2])};
        const double a[3] = {axes[0], axes[1], axes[2]};
        auto g = [&](double t) {
            double sum = -1.0;
            for (int i = 0; i < 3; ++i)
            {
                const double r = a[i] * std::max(p[i], 1e-9) / (t + a[i] * a[i]);
                sum += r * r;
            }
            return sum; // decreasing in t
        };
        int smallest = 0;
        for (int i = 1; i < 3; ++i)
            if (a[i] < a[smallest])
                smallest = i;
        double low = -a[smallest] * a[smallest] + a[smallest] * std::max(p[smallest], 1e-9);
        double high = std::max({a[0], a[1], a[2]}) * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1.0;
        for (int k = 0; k < 200; ++k)
        {
            const double mid = 0.5 * (low + high);
            (g(mid) > 0.0 ? low : high) = mid;
        }
        const double t = 0.5 * (low + high);
        double squared = 0.0, rho = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            const double q = a[i] * a[i] * p[i] / (t + a[i] * a[i]);
            squared += (p[i] - q) * (p[i] - q);
            rho += (p[i] / a[i]) * (p[i] / a[i]);
        }
        const double distance = std::sqrt(squared);
        return rho < 1.0 ? distance : -distance;
    }

    std::uint16_t operator()(float x, float y, float z) const
    {
        const float d = depth(x, y, z);
        const float noise = hashNoise(x, y, z);
        if (d < 0.0f)
            return std::uint16_t(8.0f + 6.0f * noise);
        if (d < 5.0f)
            return std::uint16_t(900.0f + 60.0f * noise);
        if (d < 12.0f)
            return std::uint16_t(110.0f + 30.0f * noise);
        return std::uint16_t(560.0f + 50.0f * noise);
    }
};

/// The outer eye corners of a head about `centre` (mm) at `radius` mm from it,
/// in view coordinates: in LPS the face looks to -y, so the right corner lies
/// at azimuth 240 and the left at 300, a little below the centre (polar 95).
inline void eyeCorners(const CRVolumeGeometry& g, const float centre[3], float radius, float right[3], float left[3])
{
    auto onHead = [&](float azimuth, float out[3]) {
        const float polar = 95.0f * float(M_PI) / 180.0f, a = azimuth * float(M_PI) / 180.0f;
        const float physical[3] = {centre[0] + radius * std::sin(polar) * std::cos(a),
                                   centre[1] + radius * std::sin(polar) * std::sin(a),
                                   centre[2] + radius * std::cos(polar)};
        g.toView(physical, out);
    };
    onHead(240.0f, right);
    onHead(300.0f, left);
}

/// Loose vertices over columns of a 1 mm volume of bright voxels, one column
/// per vertex with dark voxels at chosen depths under it; normals point up
/// (+z), so a move of d mm inward lowers the vertex by d. The vertices sit
/// 4.5 mm below the top face unless placed elsewhere.
struct VertexColumns
{
    static constexpr std::uint16_t kBright = 800, kDark = 50;
    int dx, dy, dz;
    CRVolumeGeometry g;
    std::vector<std::uint16_t> volume;
    felnHalfMesh mesh;
    std::map<long, float> start;
    int next = 0;

    explicit VertexColumns(int x = 16, int y = 16, int z = 70)
        : dx(x), dy(y), dz(z), g(CRVolumeGeometry::make(std::uint16_t(x), std::uint16_t(y), std::uint16_t(z), 1, 1, 1)),
          volume(std::size_t(x) * y * z, kBright)
    {
    }

    float top() const { return float(dz) - 4.5f; }

    long add(float azimuth = 0.0f, float polar = 90.0f, std::vector<int> darkDepths = {}, float height = -1.0f)
    {
        const int i = next % dx, j = next / dx;
        ++next;
        const int topVoxel = dz - 5;
        for (int depth : darkDepths)
            volume[(std::size_t(topVoxel - depth) * dy + j) * dx + i] = kDark;
        felnEntities::Point3D* p = mesh.newPoint();
        const float z = height < 0.0f ? top() : height;
        const float physical[3] = {i + 0.5f, j + 0.5f, z};
        g.toView(physical, &p->x);
        p->nx = p->ny = 0.0f;
        p->nz = 1.0f;
        p->azimuth = azimuth;
        p->polar = polar;
        const long id = mesh.addVertex(-1, p);
        start[id] = z;
        return id;
    }
    felnEntities::Vertex* vertex(long id) { return mesh.vertexMap().at(id); }
    /// How far the vertex went down, in mm.
    float moved(long id)
    {
        float physical[3];
        g.toPhysical(&mesh.getVGeomPtr(id)->x, physical);
        return start[id] - physical[2];
    }
};

} // namespace crtest

// The phantoms' volumes, voxel by voxel, are instantiated once, in
// CRPhantomVolumes.cpp, compiled optimised (feln_cr_phantom_volumes), which
// every program including this header links: test sources, unoptimised under
// the sanitizers, would spend a tenth of a layer test's time filling them.
// Other volumes are made where they are called.
namespace crtest
{
extern template std::unique_ptr<felnAcquisition> makeVolume<ShellPhantom>(std::uint16_t, std::uint16_t, std::uint16_t,
                                                                          double, double, double, ShellPhantom);
extern template std::unique_ptr<felnAcquisition> makeVolume<HeadPhantom>(std::uint16_t, std::uint16_t, std::uint16_t,
                                                                         double, double, double, HeadPhantom);
} // namespace crtest
