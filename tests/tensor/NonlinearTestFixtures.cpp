// The generators of the non-linear estimator tests (NonlinearTestFixtures.h),
// compiled optimised: the tests' noisy series are made sample by sample.

#include "NonlinearTestFixtures.h"

#include <algorithm>

namespace nonlinear_test
{
// Rotates about x by c, then y by b, then z by a. The columns of R are the eigenvectors that
// belong to l1, l2 and l3, and zero angles give diag(l1, l2, l3).
Eigen::Matrix3d rotatedTensor(double l1, double l2, double l3, double a, double b, double c)
{
    const Eigen::Matrix3d R = (Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(b, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(c, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    return R * Eigen::Vector3d(l1, l2, l3).asDiagonal() * R.transpose();
}

std::vector<float> signalOf(const Scheme& s, const Eigen::Matrix3d& D, double S0)
{
    std::vector<float> S(s.N);
    for (unsigned i = 0; i < s.N; ++i)
    {
        const Eigen::Vector3d g(s.g[3 * i], s.g[3 * i + 1], s.g[3 * i + 2]);
        // With S0 = 1000, b = 1000 and a diffusivity of 0.8e-3 along g, the sample is 1000 *
        // exp(-0.8), about 449. Where b = 0 it is S0 itself.
        S[i] = static_cast<float>(S0 * std::exp(-s.b[i] * g.dot(D * g)));
    }
    return S;
}

// Rician noise is the magnitude of a complex value with independent Gaussian noise in both parts,
// the clean signal being the real part. The engine is taken by reference, so successive calls
// continue one random sequence.
std::vector<float> ricianOf(const std::vector<float>& clean, double sigma, std::mt19937& engine)
{
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<float> S(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        S[i] = static_cast<float>(std::hypot(clean[i] + noise(engine), noise(engine)));
    return S;
}

namespace
{
// Sets the sizes only, with the number of volumes as the fourth dimension. The callers add the
// volumes and then call setCounts, which needs totals gathered on the way.
std::unique_ptr<felnDiffAcquisition> emptySeries(const Scheme& s, uint16_t X, uint16_t Y, uint16_t Z)
{
    auto acquisition = std::make_unique<felnDiffAcquisition>();
    acquisition->setDimensions(0, X);
    acquisition->setDimensions(1, Y);
    acquisition->setDimensions(2, Z);
    acquisition->setDimensions(3, s.N);
    return acquisition;
}

// The volume counts, buffer length and range of a series whose volumes are set.
void setCounts(felnDiffAcquisition& acquisition, const Scheme& s, unsigned short b0, std::size_t voxels,
               int32_t largest)
{
    acquisition.setNumB0Vol(b0);
    acquisition.setNumGradientVol(static_cast<uint16_t>(s.N - b0));
    // The length is that of one volume in bytes, at two bytes per voxel.
    acquisition.setImageBufferLength(static_cast<uint32_t>(2 * voxels));
    acquisition.setUmax(largest);
    acquisition.setUmin(0);
}
} // namespace

// Each volume holds a central box of constant objectValue with no noise. Around it lies the
// magnitude of pure complex noise, or 0 if sigma is not positive.
std::unique_ptr<felnDiffAcquisition> backgroundAcquisition(const Scheme& s, uint16_t X, uint16_t Y, uint16_t Z,
                                                           double sigma, uint16_t objectValue, std::mt19937& engine)
{
    auto acquisition = emptySeries(s, X, Y, Z);
    unsigned short b0 = 0;
    // The distribution requires a positive deviation, so 1.0 fills in when there is no noise; it
    // is then not drawn from.
    std::normal_distribution<double> noise(0.0, sigma > 0.0 ? sigma : 1.0);
    const std::size_t voxels = static_cast<std::size_t>(X) * Y * Z;
    int32_t largest = 0;
    for (unsigned v = 0; v < s.N; ++v)
    {
        acquisition->setBValue(static_cast<uint16_t>(v), s.b[v]);
        acquisition->setGradientOrientation(static_cast<uint16_t>(v), s.g[3 * v], s.g[3 * v + 1], s.g[3 * v + 2]);
        if (s.b[v] == 0.0f)
            ++b0;
        // The acquisition receives this pointer below and nothing here frees it, so the memory
        // outlives the function.
        auto* buffer = new unsigned char[2 * voxels];
        for (std::size_t k = 0; k < voxels; ++k)
        {
            // x runs fastest, then y, then the slice: with X = 32, voxel 100 is x = 4, y = 3.
            const std::size_t x = k % X, y = (k / X) % Y;
            uint16_t value = 0;
            // The box takes the middle half of each axis, 8 to 23 for X = 32, and runs through all
            // slices because z is not tested.
            if (x >= X / 4 && x < 3 * X / 4 && y >= Y / 4 && y < 3 * Y / 4)
                value = objectValue;
            else if (sigma > 0.0)
                value = static_cast<uint16_t>(std::lround(std::hypot(noise(engine), noise(engine))));
            largest = std::max<int32_t>(largest, value);
            std::memcpy(buffer + 2 * k, &value, 2);
        }
        acquisition->setImageBuffer(static_cast<uint16_t>(v), buffer);
    }
    setCounts(*acquisition, s, b0, voxels, largest);
    return acquisition;
}

// Builds an elliptical head of tissue whose tensor and S0 vary from voxel to voxel. The same
// arguments and seed repeat the same series.
std::unique_ptr<felnDiffAcquisition> headSeries(const Scheme& s, double sigma, bool noisyBackground, unsigned seed)
{
    constexpr uint16_t X = 48, Y = 48, Z = 8;
    std::mt19937 engine(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    auto acquisition = emptySeries(s, X, Y, Z);
    const std::size_t voxels = static_cast<std::size_t>(X) * Y * Z;
    // The clean series belongs to a voxel, so values are filled voxel by voxel and copied out per
    // volume afterwards. Voxels that are skipped keep the initial 0.
    std::vector<std::vector<uint16_t>> volumes(s.N, std::vector<uint16_t>(voxels, 0));
    for (std::size_t k = 0; k < voxels; ++k)
    {
        // Positions are scaled so that the ellipse is x^2 + y^2 = 1, with half-axes of 19.2 voxels
        // in x and 16.8 in y around index 24.
        const double x = (static_cast<double>(k % X) - X / 2.0) / (0.4 * X);
        const double y = (static_cast<double>((k / X) % Y) - Y / 2.0) / (0.35 * Y);
        const bool tissue = x * x + y * y < 1.0;
        std::vector<float> clean(s.N, 0.0f);
        if (tissue)
        {
            // The integer division k / (X * Y) gives the slice, 0 to 7, so the third angle changes
            // in steps of 0.3 between slices.
            const Eigen::Matrix3d D = rotatedTensor(1.5e-3, 0.5e-3, 0.35e-3, 3.0 * x, 2.0 * y, 0.3 * (k / (X * Y)));
            // Inside the ellipse |x * y| stays below 0.5, so S0 lies between 800 and 1200.
            clean = signalOf(s, D, 1000.0 + 400.0 * x * y);
        }
        else if (!noisyBackground)
            continue;
        // Background voxels get here only with noisyBackground, and their clean signal is 0.
        // Skipped voxels draw no random numbers, so for one seed the flag also changes the noise
        // in the tissue.
        for (unsigned v = 0; v < s.N; ++v)
            volumes[v][k] = static_cast<uint16_t>(std::lround(std::hypot(clean[v] + noise(engine), noise(engine))));
    }
    int32_t largest = 0;
    unsigned short b0 = 0;
    for (unsigned v = 0; v < s.N; ++v)
    {
        acquisition->setBValue(static_cast<uint16_t>(v), s.b[v]);
        acquisition->setGradientOrientation(static_cast<uint16_t>(v), s.g[3 * v], s.g[3 * v + 1], s.g[3 * v + 2]);
        b0 += s.b[v] == 0.0f ? 1 : 0;
        auto* buffer = new unsigned char[2 * voxels];
        std::memcpy(buffer, volumes[v].data(), 2 * voxels);
        acquisition->setImageBuffer(static_cast<uint16_t>(v), buffer);
        // The maximum runs over all volumes, because setCounts stores one range for the whole
        // series.
        largest = std::max<int32_t>(largest, *std::max_element(volumes[v].begin(), volumes[v].end()));
    }
    setCounts(*acquisition, s, b0, voxels, largest);
    return acquisition;
}
} // namespace nonlinear_test
