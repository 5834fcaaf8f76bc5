/*
 * Estimates the noise level of an acquisition and supplies the statistics, weights and counters
 * used by a robust voxel fit. estimateNoiseLevel() builds a histogram of the stored samples, cuts
 * it behind the background peak and accepts the samples below the cut only if they look like
 * Rayleigh noise; otherwise residualNoiseLevel() derives the level from the misfit of tissue
 * voxels. The remaining functions work on the residuals of a single voxel: they turn them into
 * weights, order them and pick rows for a refit. FitCounters collects events from parallel threads
 * and adds them up when a summary is requested.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RobustFitSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"

#include <algorithm>
#include <Eigen/Cholesky>
#include <cmath>
#include <cstring>
#include <ostream>
#include <omp.h>

#include <sstream>

namespace robust_fit
{
namespace
{
std::size_t voxelsPerVolume(const felnDiffAcquisition& acquisition)
{
    // The first factor is widened so that the whole product is formed in std::size_t.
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

// Calls `take` with every stored voxel of the listed volumes, in order.
template <class Take>
void forEachSample(const felnDiffAcquisition& acquisition, const std::vector<uint16_t>& volumes, Take&& take)
{
    // Volumes without an image buffer are skipped, so callers must count the samples they receive
    // and not derive the number from the dimensions.
    const std::size_t voxels = voxelsPerVolume(acquisition);
    for (uint16_t j : volumes)
        if (const unsigned char* buffer = acquisition.getImageBuffer(j))
            for (std::size_t k = 0; k < voxels; ++k)
                take(voxel(buffer, k));
}

// Turns a sum of squared differences into a standard deviation: acc = 200 over 51 samples gives
// 200 / 50 = 4 and sd = 2. The mean is not set here. The count must be at least 2 for a usable
// divisor, which estimateNoiseLevel() checks beforehand.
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
    // Only the last volume can be dropped, and only when it has a positive b-value but a zero
    // gradient vector. A last volume with b = 0 and a zero vector is kept as an ordinary
    // unweighted one.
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
    // Bin i covers the values from i * width up to (i + 1) * width - 1, so width must not be 0. A
    // largest value of 1000 with width 16 gives 1000 / 16 + 1 = 63 bins.
    std::vector<unsigned int> bins(static_cast<std::size_t>(largest) / width + 1, 0u);
    forEachSample(acquisition, volumes, [&](uint16_t v) {
        const std::size_t bin = v / width;
        // The declared maximum may be smaller than a stored value; the table then grows instead of
        // being written past its end.
        if (bin >= bins.size())
            bins.resize(bin + 1, 0u);
        ++bins[bin];
    });
    return bins;
}

// Finds the first valley of a histogram that falls from its first bin: for 9, 5, 3, 4 the result
// is 2, because bin 2 is the first not above its successor. A result of 0 means no valley was
// found.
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

// Takes the mean and standard deviation of the samples whose mask entry is 0, over all volumes.
// Two passes are needed because the squared differences require the final mean. The printed counts
// and sums are running totals up to and including volume j, not values of that volume alone.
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

// Unlike histogramThreshold(), this first climbs to the first peak, so a background mode away from
// bin 0 is accepted. For 2, 6, 9, 4, 5 the peak is bin 2 and the valley bin 3. It returns 0 when
// the counts never fall after rising, or never stop falling.
unsigned short backgroundThreshold(const std::vector<unsigned int>& bins)
{
    const std::size_t count = bins.size();
    std::size_t peak = 0;
    while (peak + 1 < count && bins[peak] <= bins[peak + 1])
        ++peak;
    if (peak + 1 >= count)
        return 0;
    for (std::size_t i = peak + 1; i + 1 < count; ++i)
        if (bins[i] <= bins[i + 1])
            return static_cast<unsigned short>(i);
    return 0;
}

namespace
{
// Otsu's threshold of the stored values of one volume (256 bins over 0..largest).
double otsuThreshold(const unsigned char* buffer, std::size_t voxels, int32_t largest)
{
    constexpr int kBins = 256;
    // A largest value of 4095 gives bins 16 wide. The width is never below 1, so small ranges
    // leave the upper bins empty.
    const double width = std::max(1.0, (static_cast<double>(largest) + 1.0) / kBins);
    std::vector<double> bins(kBins, 0.0);
    // Values above the given largest one are collected in the last bin.
    for (std::size_t k = 0; k < voxels; ++k)
        bins[std::min<std::size_t>(kBins - 1, static_cast<std::size_t>(voxel(buffer, k) / width))] += 1.0;
    double total = 0.0, weighted = 0.0;
    for (int i = 0; i < kBins; ++i)
        total += bins[i], weighted += i * bins[i];
    double below = 0.0, belowWeighted = 0.0, best = -1.0;
    int bestBin = 0;
    for (int i = 0; i + 1 < kBins; ++i)
    {
        below += bins[i];
        belowWeighted += i * bins[i];
        const double above = total - below;
        // A split with an empty side has no mean on that side and would divide by zero.
        if (below == 0.0 || above == 0.0)
            continue;
        const double m0 = belowWeighted / below, m1 = (weighted - belowWeighted) / above;
        // Between-class variance up to a constant factor. The means are in bin units, which leaves
        // the position of the maximum unchanged.
        const double between = below * above * (m0 - m1) * (m0 - m1);
        if (between > best)
            best = between, bestBin = i;
    }
    // Upper edge of the best bin: bin 9 with width 16 gives 160. If all samples share one bin, no
    // split is scored and the result is one bin width.
    return (bestBin + 1) * width;
}
} // namespace

// Estimates sigma from how far tissue voxels lie from their own fitted curve. Each voxel gives one
// variance, and the median over voxels keeps badly fitting ones from dominating. More than seven
// measures are required, because seven coefficients use up that many degrees of freedom;
// unsuitable input returns the default level.
NoiseLevel residualNoiseLevel(const felnDiffAcquisition& acquisition, const Eigen::MatrixXd& B,
                              const Eigen::MatrixXd& pseudoInverse)
{
    NoiseLevel level;
    const Eigen::Index N = B.rows();
    if (N <= 7 || B.cols() != 7 || pseudoInverse.rows() != 7 || pseudoInverse.cols() != N ||
        acquisition.getDimensions(3) < N)
        return level;
    std::vector<const unsigned char*> buffers(static_cast<std::size_t>(N));
    // Every one of the N volumes has to be present, since each voxel fit reads one sample from
    // each.
    for (Eigen::Index j = 0; j < N; ++j)
        if (!(buffers[j] = acquisition.getImageBuffer(static_cast<uint16_t>(j))))
            return level;
    const std::size_t voxels = voxelsPerVolume(acquisition);
    // Volume 0 alone decides which voxels count as tissue.
    const double tissue = otsuThreshold(buffers[0], voxels, std::max<int32_t>(acquisition.getUmax(), 1));
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < voxels; ++k)
        if (voxel(buffers[0], k) >= tissue)
            candidates.push_back(k);
    // Enough voxels for a steady median, spread over the whole tissue.
    constexpr std::size_t kMaxVoxels = 20000;
    // With 50000 candidates the stride is 2 and 25000 voxels are visited. Integer division lets
    // the number exceed 20000, but it stays below 40000.
    const std::size_t stride = std::max<std::size_t>(1, candidates.size() / kMaxVoxels);
    std::vector<double> variances;
    Eigen::VectorXd s(N), logS(N);
    for (std::size_t c = 0; c < candidates.size(); c += stride)
    {
        const std::size_t k = candidates[c];
        // A sample of 0 has no logarithm, so one such measure excludes the voxel.
        bool positive = true;
        for (Eigen::Index j = 0; j < N && positive; ++j)
        {
            s[j] = voxel(buffers[j], k);
            positive = s[j] > 0.0;
            logS[j] = positive ? std::log(s[j]) : 0.0;
        }
        if (!positive)
            continue;
        // Log-linear start, then one step weighted by the fitted signal
        // squared, close to the least squares fit of the signal itself.
        Eigen::VectorXd p = pseudoInverse * logS;
        const Eigen::ArrayXd fitted = (B * p).array().exp();
        // Taking the logarithm scales the noise by about 1 / signal, so the squared signal is the
        // matching weight; without it the weak measures would count too much.
        const Eigen::VectorXd w = fitted.square().matrix();
        const Eigen::MatrixXd normal = B.transpose() * w.asDiagonal() * B;
        const Eigen::LDLT<Eigen::MatrixXd> solver(normal);
        if (solver.info() != Eigen::Success)
            continue;
        p = solver.solve(B.transpose() * (w.array() * logS.array()).matrix());
        // The misfit is taken on the signal and not on its logarithm, so the resulting sigma is in
        // the units of the stored samples.
        const double rss = (s.array() - (B * p).array().exp()).square().sum();
        if (std::isfinite(rss))
            variances.push_back(rss / static_cast<double>(N - 7));
    }
    if (variances.empty())
        return level;
    const double med = median(Eigen::Map<Eigen::VectorXd>(variances.data(), static_cast<Eigen::Index>(variances.size())));
    // Median of chi-square(k) / k, Wilson-Hilferty.
    const double k = static_cast<double>(N - 7);
    // The median of a chi-square variable lies below its mean, so the raw median would
    // underestimate the variance. With N = 37, k is 30 and the factor is (1 - 2 / 270)^3 = 0.978;
    // a median of 97.8 then gives sigma = 10.
    const double chiMedian = std::pow(1.0 - 2.0 / (9.0 * k), 3.0);
    level.sigma = static_cast<float>(std::sqrt(med / chiMedian));
    level.samples = variances.size();
    // Integer samples carry a rounding noise of 0.29 alone: a level below
    // half a unit cannot be told from it (a series without measurable noise).
    if (level.sigma < 0.5f)
        level.sigma = 0.0f;
    return level;
}

// Prefers the background and falls back to the fit residuals when there are too few background
// samples or their distribution has the wrong shape. The volumes are read several times, because
// the cut must be known before the mean, and the mean before the variance.
NoiseLevel estimateNoiseLevel(const felnDiffAcquisition& acquisition, const Eigen::MatrixXd& B,
                              const Eigen::MatrixXd& pseudoInverse, std::ostream& out)
{
    const std::vector<uint16_t> volumes = consideredVolumes(acquisition);
    std::vector<unsigned int> bins = histogram(acquisition, kHistogramBinWidth, volumes);
    uint64_t zeros = 0, nonZero = 0;
    forEachSample(acquisition, volumes, [&](uint16_t v) { (v == 0 ? zeros : nonZero) += 1; });
    // Zeros are taken out of the first bin so that blank regions cannot pose as the background
    // peak. The minimum keeps the unsigned count from wrapping below 0.
    if (!bins.empty())
        bins[0] -= static_cast<unsigned int>(std::min<uint64_t>(zeros, bins[0]));
    const unsigned short t = backgroundThreshold(bins);
    // The cut is the upper edge of valley bin t, so that bin is still included: t = 3 gives four
    // bin widths. Without a valley the cut is 0, no sample passes the test below and the residual
    // estimate is used.
    const unsigned threshold = t == 0 ? 0u : kHistogramBinWidth * static_cast<unsigned>(t) + kHistogramBinWidth;
    out << "hist_threshold " << threshold << std::endl;

    uint64_t count = 0;
    double sum = 0.0;
    forEachSample(acquisition, volumes, [&](uint16_t v) {
        if (v > 0 && v < threshold)
            ++count, sum += v;
    });
    NoiseLevel level;
    if (count > 1)
    {
        const float mean = static_cast<float>(sum / static_cast<double>(count));
        double acc = 0.0;
        forEachSample(acquisition, volumes, [&](uint16_t v) {
            if (v > 0 && v < threshold)
            {
                const double difference = static_cast<float>(v) - mean;
                acc += difference * difference;
            }
        });
        const BackgroundStatistics background = finish(count, acc);
        // A Rayleigh background has mean / sd = 1.91; tissue values caught
        // below the threshold (a series whose background is zeros) do not.
        const double ratio = background.sd > 0.0f ? mean / background.sd : 0.0;
        // Demands at least 50 samples and at least 0.5 percent of the non-zero ones: a series with
        // 1000000 non-zero samples needs 5000.
        const bool enough = count >= 50 && static_cast<double>(count) >= 0.005 * static_cast<double>(nonZero);
        if (enough && ratio > 1.45 && ratio < 2.6)
        {
            // The standard deviation of Rayleigh noise is only about 0.655 times that of the
            // underlying Gaussian noise, hence the scaling.
            level.sigma = static_cast<float>(background.sd * kRayleighToSigma);
            level.mean = mean;
            level.samples = count;
            level.fromBackground = true;
            return level;
        }
    }
    return residualNoiseLevel(acquisition, B, pseudoInverse);
}

void FitCounters::count(Counter counter)
{
    // The mask replaces a modulo and needs kShards to be a power of two. Threads whose numbers
    // differ by a multiple of kShards share a shard, so the increment must stay atomic; relaxed
    // order is enough because nothing else is synchronised through the counters.
    const int shard = omp_get_thread_num() & (kShards - 1);
    m_shards[shard].values[counter].fetch_add(1, std::memory_order_relaxed);
}

uint64_t FitCounters::total(Counter counter) const
{
    // The shards are read one after another, so the sum is a consistent total only when no fit is
    // running.
    uint64_t sum = 0;
    for (const Shard& shard : m_shards)
        sum += shard.values[counter].load(std::memory_order_relaxed);
    return sum;
}

std::string FitCounters::summary(const char* name, float sigma) const
{
    std::ostringstream os;
    os << name << " -> sigma " << sigma << ": " << total(Fits) << " voxels fitted, " << total(WithOutliers)
       << " with outliers rejected";
    if (total(MeasureZeroOutliers) > 0)
        os << ", " << total(MeasureZeroOutliers) << " with measure 0 an outlier";
    os << ", " << total(TooManyOutliers) << " with too many outliers (fitted on their 7 closest measures)";
    if (total(LongReweightings) > 0)
        os << ", " << total(LongReweightings) << " needing more than 10 reweightings";
    if (total(LongSolverRuns) > 0)
        os << ", " << total(LongSolverRuns) << " solver runs above 9000 iterations";
    return os.str();
}

void reportNoiseLevel(const char* name, const NoiseLevel& level, std::ostream& out, std::ostream& err)
{
    out << name << "::setSigma " << std::endl << "sigma " << level.sigma << " mean " << level.mean;
    if (level.fromBackground)
        out << " (from " << level.samples << " background samples)";
    else
        out << " (from the fit residuals of " << level.samples << " tissue voxels)";
    out << std::endl;
    // The warning goes to the error stream in addition to the normal report, and only when the
    // level cannot support an outlier test.
    if (!usableNoiseLevel(level.sigma))
        err << name << "::setSigma -> The noise level is " << level.sigma
            << " (no background voxels): fitting without outlier rejection!" << std::endl;
}

Eigen::VectorXd constantWeights(float sigma, unsigned short n)
{
    // The square is formed in 32-bit float before widening; sigma = 2 gives weights of 0.25. A
    // sigma of 0 has no finite weight, so callers check the level first.
    const float variance = sigma * sigma;
    return Eigen::VectorXd::Constant(n, 1.0 / static_cast<double>(variance));
}

Eigen::VectorXd gemanMcClureWeights(const Eigen::VectorXd& r)
{
    const double m = median(r);
    // C is the median absolute deviation scaled to match a Gaussian standard deviation. For
    // residuals 1, 2, 3 the median is 2, the deviations are 1, 0, 1 and C = 1.4826. Residuals well
    // above C lose weight with their square.
    const double C = 1.4826 * median((r.array() - m).abs().matrix());
    Eigen::VectorXd w = (1.0 / (r.array().square() + C * C)).matrix();
    // Scaling to a mean of 1 keeps the size of the objective comparable between reweightings and
    // does not move its minimum.
    return w / w.mean();
}

// Takes its argument by value because sorting reorders it. An even count averages the two middle
// values, so 1, 3, 5, 9 gives 4; an empty vector gives 0.
double median(Eigen::VectorXd v)
{
    const Eigen::Index n = v.size();
    if (n == 0)
        return 0.0;
    std::sort(v.data(), v.data() + n);
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Returns the indices from smallest to largest residual and leaves r untouched: 5, 1, 3 gives the
// order 1, 2, 0. The cost grows with the square of the number of measures.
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

// Row k of both outputs comes from the same source row, which keeps measures and samples paired in
// the order of the list. The outputs must not be the inputs, since they are resized before the
// copy.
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
