#pragma once

// Pieces shared by the robust estimators (RESTORE and its constrained form):
// the noise level from the acquisition's background, the weighting
// functions, the median and the residual ordering. Pure functions.

#include <Eigen/Core>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class felnDiffAcquisition;

namespace robust_fit
{
/// Bin width of the background histogram, in stored intensity units.
constexpr unsigned short kHistogramBinWidth = 5;
/// Reweighting rounds of a robust fit before it stops.
constexpr unsigned short kMaxReweightings = 99;
/// Ratio of the Rician noise level to the standard deviation of a
/// magnitude background (1 / sqrt((4 - pi) / 2) = 1.5267, Rayleigh).
constexpr double kRayleighToSigma = 1.5267;

/// Mean and standard deviation of the background voxels, 32-bit as used.
struct BackgroundStatistics
{
    float mean = 0.0f;
    float sd = 0.0f;
};

/// Volumes that take part in the noise estimate: all of them, less the last
/// when it has b > 0 and the gradient direction (0, 0, 0) (a trace volume).
std::vector<uint16_t> consideredVolumes(const felnDiffAcquisition& acquisition);

/// One counter per `width` intensity units over every voxel of the volumes
/// (zeros included); sized from the acquisition's largest stored value and
/// grown for any voxel above it.
std::vector<unsigned int> histogram(const felnDiffAcquisition& acquisition, unsigned short width,
                                    const std::vector<uint16_t>& volumes);

/// End of the first descent of the histogram: the first bin i >= 1 that is
/// not above bin i + 1; 0 when bin 0 is not above bin 1, when there are
/// fewer than two bins, or when the histogram falls to its last bin.
unsigned short histogramThreshold(const std::vector<unsigned int>& bins);

/// Background of every voxel whose mask value is 0, in every volume, zeros
/// included; writes the running totals after each volume to out.
BackgroundStatistics maskBackground(const felnDiffAcquisition& acquisition, std::ostream& out);

/// The noise level of a series and where it came from.
struct NoiseLevel
{
    float sigma = 0.0f;
    float mean = 0.0f;        ///< mean of the background samples (0 from the fit residuals)
    uint64_t samples = 0;     ///< background samples, or tissue voxels whose residuals were used
    bool fromBackground = false;
};

/// End of the background's part of a histogram of the non-zero values: the
/// first descent after the first peak (the first bin i after that peak that
/// is not above bin i + 1); 0 without a peak. A magnitude background whose
/// noise level is well above the bin width rises to its Rayleigh peak first,
/// which the rule of histogramThreshold takes for the end of the background.
unsigned short backgroundThreshold(const std::vector<unsigned int>& nonZeroBins);

/// The noise level of a magnitude series, sigma of its Rician noise.
/// First from the background (the values 0 < v < h of the considered
/// volumes, h from backgroundThreshold over the histogram without the zeros,
/// which stand for padding or masking, not for noise), sd x 1.5267, when
/// those values look like a Rayleigh background (mean / sd between 1.45 and
/// 2.6, as 1.91 for Rayleigh). Otherwise (a background of zeros, masked or
/// skull-stripped series) from the residuals of a weighted log-linear tensor
/// fit in the tissue (volume 0 above its Otsu threshold, every sample > 0):
/// sqrt of the median of RSS / (N - 7), corrected for the median of the
/// chi-square law. `B` is the N x 7 design matrix, `pseudoInverse` its
/// 7 x N pseudo-inverse. Writes "hist_threshold h" to out.
NoiseLevel estimateNoiseLevel(const felnDiffAcquisition& acquisition, const Eigen::MatrixXd& B,
                              const Eigen::MatrixXd& pseudoInverse, std::ostream& out);

/// The tissue residual estimate of estimateNoiseLevel alone.
NoiseLevel residualNoiseLevel(const felnDiffAcquisition& acquisition, const Eigen::MatrixXd& B,
                              const Eigen::MatrixXd& pseudoInverse);

/// What the robust fits of one tensor field met, counted over its voxels (any
/// thread) instead of a line per voxel, and told in one summary line. Each
/// thread of a parallel region counts in a cache line of its own: one shared
/// line, written by every thread for every voxel, kept moving between the
/// cores.
class FitCounters
{
public:
    enum Counter
    {
        Fits,
        WithOutliers,
        MeasureZeroOutliers,
        TooManyOutliers,
        LongReweightings, ///< more than 10 reweighted runs
        LongSolverRuns,   ///< solver runs above the reported iteration count
        kCounters
    };

    /// One more of `counter`, from any thread.
    void count(Counter counter);
    /// The count over every thread.
    uint64_t total(Counter counter) const;

    /// "<name> -> sigma <sigma>: <n> voxels fitted, <m> with outliers (...)".
    std::string summary(const char* name, float sigma) const;

private:
    static constexpr int kShards = 64; // a power of two
    struct alignas(64) Shard
    {
        std::atomic<uint64_t> values[kCounters] = {};
    };
    Shard m_shards[kShards];
};

/// Prints the noise level line of setSigma for `level` and, when it is not
/// usable, the one warning on standard error; `name` is the estimator's class.
void reportNoiseLevel(const char* name, const NoiseLevel& level, std::ostream& out, std::ostream& err);

/// A noise level that the robust fits can use: finite and positive.
inline bool usableNoiseLevel(float sigma)
{
    return sigma > 0.0f && sigma < 3.4e38f;
}

/// n weights 1 / sigma^2 (sigma^2 in 32-bit, the reciprocal in 64-bit).
Eigen::VectorXd constantWeights(float sigma, unsigned short n);

/// Geman-McClure weights 1 / (r_i^2 + C^2), C = 1.4826 median |r - median r|,
/// scaled to average 1.
Eigen::VectorXd gemanMcClureWeights(const Eigen::VectorXd& r);

/// Median; the mean of the two middle values for an even count; 0 when empty.
double median(Eigen::VectorXd v);

/// Indices ordered by increasing r through pairwise exchanges: for each
/// position i and each later j, the two are swapped when r at i is strictly
/// greater than r at j.
std::vector<int32_t> sortResiduals(const Eigen::VectorXd& r);

/// |s_i - exp((B c)_i)|.
Eigen::VectorXd residualMagnitudes(const Eigen::MatrixXd& B, const Eigen::VectorXd& c, const Eigen::VectorXd& s);

/// The rows of B and entries of s listed in rows.
void selectRows(const Eigen::MatrixXd& B, const Eigen::VectorXd& s, const std::vector<int32_t>& rows,
                Eigen::MatrixXd& subB, Eigen::VectorXd& subS);
} // namespace robust_fit
