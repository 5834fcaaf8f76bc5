#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RobustFitSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

namespace robust_fit
{
namespace
{
std::size_t voxelsPerVolume(const felnDiffAcquisition& acquisition)
{
    return static_cast<std::size_t>(acquisition.getDimensions(0)) * acquisition.getDimensions(1) *
           acquisition.getDimensions(2);
}

// Stored voxel k of a volume buffer (16-bit unsigned, native order). Read by
// copy: a buffer inside shared voxel storage need not be 2-byte aligned.
inline uint16_t voxel(const unsigned char* buffer, std::size_t k)
{
    uint16_t v;
    std::memcpy(&v, buffer + 2 * k, sizeof v);
    return v;
}

BackgroundStatistics finish(uint64_t count, double acc)
{
    BackgroundStatistics result;
    // Sample variance: the divisor in 32-bit float, the quotient rounded to 32 bits.
    const float divisor = static_cast<float>(count - 1);
    const float variance = static_cast<float>(acc / divisor);
    result.sd = std::sqrt(variance);
    return result;
}
} // namespace

std::vector<uint16_t> consideredVolumes(const felnDiffAcquisition& acquisition)
{
    const uint16_t volumes = acquisition.getDimensions(3);
    std::vector<uint16_t> list;
    for (uint16_t j = 0; j < volumes; ++j)
        list.push_back(j);
    if (volumes > 0)
    {
        const uint16_t last = static_cast<uint16_t>(volumes - 1);
        float x, y, z;
        acquisition.getGradientOrientation(last, x, y, z);
        if (acquisition.getBValue(last) > 0.0f && x == 0.0f && y == 0.0f && z == 0.0f)
            list.pop_back();
    }
    return list;
}

std::vector<unsigned int> histogram(const felnDiffAcquisition& acquisition, unsigned short width,
                                    const std::vector<uint16_t>& volumes)
{
    const int32_t largest = std::max<int32_t>(acquisition.getUmax(), 0);
    std::vector<unsigned int> bins(static_cast<std::size_t>(largest) / width + 1, 0u);
    const std::size_t count = voxelsPerVolume(acquisition);
    for (uint16_t j : volumes)
    {
        const unsigned char* buffer = acquisition.getImageBuffer(j);
        if (!buffer)
            continue;
        for (std::size_t k = 0; k < count; ++k)
        {
            const std::size_t bin = voxel(buffer, k) / width;
            if (bin >= bins.size())
                bins.resize(bin + 1, 0u);
            ++bins[bin];
        }
    }
    return bins;
}

unsigned short histogramThreshold(const std::vector<unsigned int>& bins)
{
    const std::size_t count = bins.size();
    if (count < 2 || bins[0] <= bins[1])
        return 0;
    for (std::size_t i = 1; i + 1 < count; ++i)
        if (bins[i] <= bins[i + 1])
            return static_cast<unsigned short>(i);
    return 0;
}

BackgroundStatistics thresholdBackground(const felnDiffAcquisition& acquisition, std::ostream& out)
{
    const std::vector<uint16_t> volumes = consideredVolumes(acquisition);
    const unsigned short t = histogramThreshold(histogram(acquisition, kHistogramBinWidth, volumes));
    const unsigned threshold = kHistogramBinWidth * static_cast<unsigned>(t) + kHistogramBinWidth;
    out << "hist_threshold " << threshold << std::endl;

    const std::size_t voxels = voxelsPerVolume(acquisition);
    // 64-bit totals: a whole series' background overflows 32 bits.
    uint64_t count = 0, sum = 0;
    for (uint16_t j : volumes)
        if (const unsigned char* buffer = acquisition.getImageBuffer(j))
            for (std::size_t k = 0; k < voxels; ++k)
            {
                const uint16_t v = voxel(buffer, k);
                if (v > 0 && v < threshold)
                {
                    ++count;
                    sum += v;
                }
            }
    const float mean = static_cast<float>(sum) / static_cast<float>(count);
    double acc = 0.0;
    for (uint16_t j : volumes)
        if (const unsigned char* buffer = acquisition.getImageBuffer(j))
            for (std::size_t k = 0; k < voxels; ++k)
            {
                const uint16_t v = voxel(buffer, k);
                if (v > 0 && v < threshold)
                {
                    const double difference = static_cast<float>(v) - mean;
                    acc += difference * difference;
                }
            }
    BackgroundStatistics result = finish(count, acc);
    result.mean = mean;
    return result;
}

BackgroundStatistics maskBackground(const felnDiffAcquisition& acquisition, std::ostream& out)
{
    const short* mask = acquisition.getMask();
    const std::size_t voxels = voxelsPerVolume(acquisition);
    const uint16_t volumes = acquisition.getDimensions(3);
    uint64_t count = 0, sum = 0;
    for (uint16_t j = 0; j < volumes; ++j)
    {
        if (const unsigned char* buffer = acquisition.getImageBuffer(j))
            for (std::size_t k = 0; k < voxels; ++k)
                if (mask[k] == 0)
                {
                    ++count;
                    sum += voxel(buffer, k);
                }
        out << "v " << j << " mean_count " << count << '\n' << "v " << j << " acc " << sum << std::endl;
    }
    const float mean = static_cast<float>(sum) / static_cast<float>(count);
    double acc = 0.0;
    for (uint16_t j = 0; j < volumes; ++j)
    {
        if (const unsigned char* buffer = acquisition.getImageBuffer(j))
            for (std::size_t k = 0; k < voxels; ++k)
                if (mask[k] == 0)
                {
                    const double difference = static_cast<float>(voxel(buffer, k)) - mean;
                    acc += difference * difference;
                }
        out << "v " << j << " sigma_acc " << acc << std::endl;
    }
    BackgroundStatistics result = finish(count, acc);
    result.mean = mean;
    return result;
}

Eigen::VectorXd constantWeights(float sigma, unsigned short n)
{
    const float variance = sigma * sigma;
    return Eigen::VectorXd::Constant(n, 1.0 / static_cast<double>(variance));
}

Eigen::VectorXd gemanMcClureWeights(const Eigen::VectorXd& r)
{
    const double m = median(r);
    const double C = 1.4826 * median((r.array() - m).abs().matrix());
    Eigen::VectorXd w = (1.0 / (r.array().square() + C * C)).matrix();
    return w / w.mean();
}

double median(Eigen::VectorXd v)
{
    const Eigen::Index n = v.size();
    if (n == 0)
        return 0.0;
    std::sort(v.data(), v.data() + n);
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<int32_t> sortResiduals(const Eigen::VectorXd& r)
{
    const int32_t n = static_cast<int32_t>(r.size());
    std::vector<int32_t> order(n);
    for (int32_t i = 0; i < n; ++i)
        order[i] = i;
    for (int32_t i = 0; i + 1 < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (r[order[i]] > r[order[j]])
                std::swap(order[i], order[j]);
    return order;
}

Eigen::VectorXd residualMagnitudes(const Eigen::MatrixXd& B, const Eigen::VectorXd& c, const Eigen::VectorXd& s)
{
    return (s.array() - (B * c.head(7)).array().exp()).abs().matrix();
}

void selectRows(const Eigen::MatrixXd& B, const Eigen::VectorXd& s, const std::vector<int32_t>& rows,
                Eigen::MatrixXd& subB, Eigen::VectorXd& subS)
{
    const Eigen::Index m = static_cast<Eigen::Index>(rows.size());
    subB.resize(m, B.cols());
    subS.resize(m);
    for (Eigen::Index k = 0; k < m; ++k)
    {
        subB.row(k) = B.row(rows[k]);
        subS[k] = s[rows[k]];
    }
}
} // namespace robust_fit
