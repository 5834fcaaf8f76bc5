// The histogram metrics' values and joint histograms over many evaluations,
// for checking that a faster metric gives the same bits: one line per
// evaluation (pair, metric, kernel, gradient weights, slabs, pyramid factor,
// transform, value to 17 digits, FNV-1a hash of the joint histogram's bytes)
// and a digest of them all. Run it on two builds and compare the outputs
// (diff); "quick" runs MI with 12 and 1 slabs and four transforms only. The
// metric holds each level's reference, as the engine has it do.
// Pairs: the 128^3 phantom turned 5 degrees about z, an anisotropic pair of
// different grids under an oblique map (T1 with bias and noise against T2),
// and Colin27 (Debian's mricron-data) against a nearest-neighbour copy
// turned and moved like the phantom, when it is installed.
#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"
#include "modules/visualization/submodules/registration/util/Resample.h"
#include "tests/registration/RegistrationPhantoms.h"
#include <zlib.h>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
bool readColin27(phantom::Grid& grid, std::vector<std::uint16_t>& voxels)
{
    gzFile in = gzopen("/usr/share/mricron/templates/ch2.nii.gz", "rb");
    if (!in) return false;
    std::vector<unsigned char> bytes; unsigned char chunk[1 << 16];
    for (int n; (n = gzread(in, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    gzclose(in);
    std::int16_t dim[8]; float pixdim[8], offset;
    std::memcpy(dim, bytes.data() + 40, sizeof dim); std::memcpy(pixdim, bytes.data() + 76, sizeof pixdim);
    std::memcpy(&offset, bytes.data() + 108, sizeof offset);
    grid = phantom::Grid{{dim[1], dim[2], dim[3]}, {pixdim[1], pixdim[2], pixdim[3]}};
    voxels.assign(bytes.begin() + (long)offset, bytes.begin() + (long)offset + (long)grid.size());
    return true;
}
RegistrationImage image(const phantom::Grid& g, const std::vector<std::uint16_t>& v)
{
    RegistrationImage im(g.dims[0], g.dims[1], g.dims[2], 0);
    for (std::size_t i = 0; i < v.size(); ++i) im[i] = v[i];
    im.setSpacing(g.spacing[0], g.spacing[1], g.spacing[2]);
    return im;
}
std::uint64_t fnv(const void* data, std::size_t n, std::uint64_t h = 1469598103934665603ull)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) { h ^= p[i]; h *= 1099511628211ull; }
    return h;
}
} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string(argv[1]) == "quick";
    struct P { std::string name; RegistrationImage ref, flo; };
    std::vector<P> pairs;
    {
        phantom::Grid g{{128, 128, 128}, {1.5, 1.5, 1.5}};
        const double c[3] = {g.centre(0), g.centre(1), g.centre(2)};
        const double a[3] = {0, 0, 5}, s[3] = {3, -2, 1};
        auto r = phantom::sample(g, phantom::Rigid{}, c, phantom::Contrast::T1);
        auto f = phantom::sample(g, phantom::turnedAndShifted(g, g, a, s), c, phantom::Contrast::T1);
        pairs.push_back({"phantom", image(g, r), image(g, f)});
        // Anisotropic grids of different sizes, an oblique map.
        phantom::Grid gr{{90, 104, 70}, {1.9, 1.6, 2.7}}, gf{{77, 93, 51}, {2.3, 1.7, 3.4}};
        const double cr[3] = {gr.centre(0), gr.centre(1), gr.centre(2)};
        const double a2[3] = {7, -11, 13}, s2[3] = {-4, 2.5, 6};
        auto r2 = phantom::withBiasAndNoise(gr, phantom::sample(gr, phantom::Rigid{}, cr, phantom::Contrast::T1));
        auto f2 = phantom::sample(gf, phantom::turnedAndShifted(gr, gf, a2, s2), cr, phantom::Contrast::T2);
        pairs.push_back({"aniso", image(gr, r2), image(gf, f2)});
    }
    {
        phantom::Grid g{{1, 1, 1}, {1, 1, 1}}; std::vector<std::uint16_t> v;
        if (readColin27(g, v)) {
            const double a[3] = {0, 0, 5}, s[3] = {3, -2, 1};
            phantom::Rigid map = phantom::turnedAndShifted(g, g, a, s);
            std::vector<std::uint16_t> m(v.size(), 0);
            // The floating volume: the reference seen through the map, nearest neighbour.
            const int X = g.dims[0], Y = g.dims[1], Z = g.dims[2];
            for (int k = 0; k < Z; ++k) for (int j = 0; j < Y; ++j) for (int i = 0; i < X; ++i) {
                const double p[3] = {i * g.spacing[0], j * g.spacing[1], k * g.spacing[2]}; double q[3]; map.apply(p, q);
                int u[3] = {int(std::lround(q[0] / g.spacing[0])), int(std::lround(q[1] / g.spacing[1])), int(std::lround(q[2] / g.spacing[2]))};
                if (u[0] < 0 || u[1] < 0 || u[2] < 0 || u[0] >= X || u[1] >= Y || u[2] >= Z) continue;
                m[i + std::size_t(X) * (j + std::size_t(Y) * k)] = v[u[0] + std::size_t(X) * (u[1] + std::size_t(Y) * u[2])];
            }
            pairs.push_back({"colin27", image(g, v), image(g, m)});
        }
    }
    const char* metrics[] = {"MI", "NMI", "ECC"};
    const char* algorithms[] = {"PVI", "HPV", "TRI"};
    std::uint64_t digest = 1469598103934665603ull;
    long evaluations = 0;
    for (const P& p : pairs)
        for (const char* metricName : metrics)
            for (const char* algorithm : algorithms)
                for (int weighting = 0; weighting < 2; ++weighting)
                    for (int threads : {12, 1, 5})
                    {
                        if (quick && (std::string(metricName) != "MI" || threads == 5)) continue;
                        if (weighting && (std::string(algorithm) != "PVI" || threads != 12) ) continue;
                        if (std::string(algorithm) != "PVI" && threads != 12) continue;
                        RegistrationConfig config;
                        config.histogramAlgorithm(algorithm);
                        config.useGradientWeighting(weighting != 0);
                        config.maxThreads(threads);
                        std::unique_ptr<MIMetric> metric(std::string(metricName) == "MI" ? new MIMetric
                                                         : std::string(metricName) == "NMI" ? new NMIMetric : new ECCMetric);
                        metric->parseConfig(config);
                        RegistrationImage ref = p.ref, flo = p.flo;
                        metric->preprocessImages(ref, flo);
                        for (int factor : {2, 1})
                        {
                            RegistrationImage r = factor == 1 ? ref : resample::nearestInPlane(ref, ref.width() / 2, ref.height() / 2);
                            RegistrationImage f = factor == 1 ? flo : resample::nearestInPlane(flo, flo.width() / 2, flo.height() / 2);
                            // As the engine does for a level: the reference stays as it is.
                            metric->holdReference(&r);
                            RigidTransform t;
                            t.setTransformCenter(0.5 * (ref.width() - 1) * ref.spacing(0), 0.5 * (ref.height() - 1) * ref.spacing(1), 0.5 * (ref.depth() - 1) * ref.spacing(2));
                            const int nT = quick ? 4 : 12;
                            for (int k = 0; k < nT; ++k)
                            {
                                const double s = 0.37 * k - 1.9;
                                t.setParameters({0.03 * s, -0.02 * s * s, 0.087 + 0.01 * k, 3.0 - 0.7 * k, -2.0 + 0.3 * s, 1.0 + 0.11 * k * s});
                                const double value = metric->calculate(r, f, t);
                                const auto& h = metric->getJointHistogram();
                                const std::uint64_t hh = fnv(h.data(), h.size() * sizeof(double));
                                std::printf("%s %s %s w%d t%d l%d k%d %.17g %016llx\n", p.name.c_str(), metricName, algorithm, weighting, threads, factor, k, value, (unsigned long long)hh);
                                digest = fnv(&hh, 8, digest); digest = fnv(&value, 8, digest);
                                ++evaluations;
                            }
                        }
                    }
    std::printf("evaluations %ld digest %016llx\n", evaluations, (unsigned long long)digest);
}
