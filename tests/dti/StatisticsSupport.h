#pragma once

// Bundles written vertex by vertex for the statistics tests, and the
// statistics recomputed from the vertices in double precision without the
// code under test: voxels by plain clamping, values by the field's per-voxel
// accessors, the mean and the sample deviation, the histogram bins and
// Cohen's kappa from its definition.

#include "tests/dti/DTITestSupport.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

namespace stattest
{

using Point = std::array<float, 3>;
using HalfFiber = std::vector<Point>;
/// The halves of a cluster in order: halves 2k and 2k + 1 start at seed k.
using Cluster = std::vector<HalfFiber>;
using Bundle = std::vector<Cluster>;

/// The centre of voxel (x, y, z) in normalised coordinates, moved by `d`
/// voxels along each axis (|d| < 0.5 keeps it in the voxel).
inline Point at(const tensortest::SyntheticSeries& s, int x, int y, int z, float d = 0.0f)
{
    return {(float(x) + 0.5f + d) / float(s.X), (float(y) + 0.5f + d) / float(s.Y), (float(z) + 0.5f + d) / float(s.Z)};
}

/// A straight half from voxel `from` along `step` voxels, `n` vertices.
inline HalfFiber walk(const tensortest::SyntheticSeries& s, std::array<int, 3> from, std::array<int, 3> step, int n,
                      float d = 0.1f)
{
    HalfFiber half;
    for (int k = 0; k < n; ++k)
        half.push_back(at(s, from[0] + k * step[0], from[1] + k * step[1], from[2] + k * step[2], d));
    return half;
}

/// One cluster's arrays: counts per half and the vertices back to back (w 7).
inline std::shared_ptr<FiberCluster> makeCluster(const Cluster& halves)
{
    auto cluster = std::make_shared<FiberCluster>();
    size_t total = 0;
    for (const HalfFiber& h : halves)
        total += h.size();
    std::unique_ptr<unsigned[]> counts(new unsigned[halves.size() + 1]);
    std::unique_ptr<FiberCluster::my_vec4[]> vertices(new FiberCluster::my_vec4[total + 1]);
    std::unique_ptr<FiberCluster::my_vec4[]> seeds(new FiberCluster::my_vec4[halves.size() + 1]);
    size_t k = 0;
    for (size_t h = 0; h < halves.size(); ++h)
    {
        counts[h] = unsigned(halves[h].size());
        seeds[h] = {0, 0, 0, 0};
        for (const Point& p : halves[h])
            vertices[k++] = {p[0], p[1], p[2], 7.0f};
    }
    cluster->setNumVerticesPerFiber(std::move(counts));
    cluster->setFiberVertices(std::move(vertices));
    cluster->setSeedPositions(std::move(seeds), unsigned(halves.size()));
    cluster->setNumFibers(unsigned(halves.size()));
    cluster->setNumFiberSegmentPoints(unsigned(total));
    return cluster;
}

inline std::shared_ptr<FiberClusterSet> makeSet(const Bundle& bundle)
{
    auto set = std::make_shared<FiberClusterSet>();
    for (const Cluster& c : bundle)
        set->add(makeCluster(c));
    return set;
}

/// Adds the bundle at position 0 of the model (older bundles move down).
inline void addBundle(ModelDTI& model, const std::shared_ptr<FiberClusterSet>& set, const std::string& name)
{
    ModelDTI::_fiber_tracking_data record;
    record.name = name;
    record.visible = true;
    record.fibers = set;
    model.addFiberBundleData(record);
}

inline uint32_t voxelOf(const DTI& field, const Point& p)
{
    uint32_t index[3];
    for (int a = 0; a < 3; ++a)
    {
        const double dimension = field.getDimensions(uint16_t(a));
        double i = std::floor(double(p[size_t(a)]) * dimension);
        i = std::isnan(i) ? 0.0 : std::min(std::max(i, 0.0), dimension - 1.0);
        index[a] = uint32_t(i);
    }
    return index[0] + field.getDimensions(0) * (index[1] + field.getDimensions(1) * index[2]);
}

/// Distinct voxels of a bundle, in visiting order.
inline std::vector<uint32_t> voxelsOf(const DTI& field, const Bundle& bundle)
{
    std::vector<uint32_t> out;
    std::set<uint32_t> seen;
    for (const Cluster& c : bundle)
        for (const HalfFiber& h : c)
            for (const Point& p : h)
                if (seen.insert(voxelOf(field, p)).second)
                    out.push_back(voxelOf(field, p));
    return out;
}

/// A measure at one voxel through the field's per-voxel accessors.
inline double measureAt(const DTI& field, int measure, uint32_t voxel)
{
    switch (measure)
    {
    case 0: return field.getFractionalAnisotropy(voxel);
    case 1: return field.getMeanDiffusivity(voxel);
    case 2: return field.getEigenValue01(voxel);
    case 3: return field.getEigenValue02(voxel);
    case 4: return field.getEigenValue03(voxel);
    default: return field.getRadialDiffusivity(voxel);
    }
}

struct MeanSD
{
    double mean = 0, sd = 0;
};

inline MeanSD meanSD(const DTI& field, int measure, const std::vector<uint32_t>& voxels)
{
    MeanSD r;
    for (uint32_t v : voxels)
        r.mean += measureAt(field, measure, v);
    r.mean /= double(voxels.size());
    double squares = 0;
    for (uint32_t v : voxels)
        squares += std::pow(measureAt(field, measure, v) - r.mean, 2);
    r.sd = std::sqrt(squares / double(voxels.size() - 1));
    return r;
}

/// Bins of equal width from `minimum` to `maximum`.
inline std::vector<float> histogram(const DTI& field, int measure, const std::vector<uint32_t>& voxels, int bins,
                                    double minimum, double maximum)
{
    std::vector<float> h(size_t(bins), 0.0f);
    for (uint32_t v : voxels)
    {
        const double value = measureAt(field, measure, v);
        const int bin = std::min(int((value - minimum) / (maximum - minimum) * bins), bins - 1);
        h[size_t(bin)] += 1.0f;
    }
    return h;
}

/// Cohen's kappa over the voxels with FA of at least 0.15.
inline double kappa(const DTI& field, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    const std::set<uint32_t> A(a.begin(), a.end()), B(b.begin(), b.end());
    double both = 0, onlyA = 0, onlyB = 0, neither = 0;
    for (uint32_t v = 0; v < field.getVoxelCount(); ++v)
    {
        if (field.getFractionalAnisotropy(v) < 0.15)
            continue;
        const bool inA = A.count(v) > 0, inB = B.count(v) > 0;
        (inA && inB ? both : inA ? onlyA : inB ? onlyB : neither) += 1;
    }
    const double n = both + onlyA + onlyB + neither;
    const double observed = (both + neither) / n;
    const double chance = ((both + onlyA) / n) * ((both + onlyB) / n) + ((neither + onlyA) / n) * ((neither + onlyB) / n);
    return (observed - chance) / (1 - chance);
}

/// A series whose FA grows along x (isotropic at x = 0) and whose mean
/// diffusivity grows along y, fitted with LLS into the model.
inline tensortest::SyntheticSeries gradedSeries(int X = 8, int Y = 6, int Z = 3)
{
    static const tensortest::Scheme scheme = tensortest::makeScheme(2, 20, 1000.0f);
    return tensortest::makeSeries(scheme, X, Y, Z, [X, Y](int x, int y, int, double&) {
        const double md = 0.6e-3 + 0.4e-3 * double(y) / double(Y);
        const double fa = 0.9 * double(x) / double(X - 1);
        const Eigen::Vector3d l = tensortest::prolateEigenvalues(fa, md);
        return tensortest::makeTensor(l[0], l[1], l[2], Eigen::Matrix3d::Identity());
    });
}

/// Two clusters: one along x through row (y 1, z 1), one along y through
/// column x 5 crossing it, with halves that revisit voxels.
inline Bundle crossingBundle(const tensortest::SyntheticSeries& s)
{
    return {
        {walk(s, {3, 1, 1}, {1, 0, 0}, 4), walk(s, {3, 1, 1}, {-1, 0, 0}, 4, -0.2f), walk(s, {4, 1, 1}, {1, 0, 0}, 3),
         walk(s, {4, 1, 1}, {-1, 0, 0}, 2, 0.3f)},
        {walk(s, {5, 2, 1}, {0, 1, 0}, 3), walk(s, {5, 2, 1}, {0, -1, 0}, 3), walk(s, {5, 2, 2}, {0, 1, 0}, 2)},
    };
}

} // namespace stattest
