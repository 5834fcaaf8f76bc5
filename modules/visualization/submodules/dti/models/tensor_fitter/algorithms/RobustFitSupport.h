#pragma once

// Pieces shared by the robust estimators (RESTORE and its constrained form):
// the noise level from the acquisition's background, the weighting
// functions, the median and the residual ordering. Pure functions.

#include <Eigen/Core>

#include <cstdint>
#include <iosfwd>
#include <vector>

class felnDiffAcquisition;

namespace robust_fit
{
/// Bin width of the background histogram, in stored intensity units.
constexpr unsigned short kHistogramBinWidth = 5;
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

/// Background of the voxel values v with 0 < v < h, h = 5 t + 5 from the
/// histogram threshold t; writes "hist_threshold h" to out.
BackgroundStatistics thresholdBackground(const felnDiffAcquisition& acquisition, std::ostream& out);

/// Background of every voxel whose mask value is 0, in every volume, zeros
/// included; writes the running totals after each volume to out.
BackgroundStatistics maskBackground(const felnDiffAcquisition& acquisition, std::ostream& out);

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
