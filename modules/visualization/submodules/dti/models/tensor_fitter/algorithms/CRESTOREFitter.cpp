/*
 * Fits a tensor under a Cholesky constraint while leaving out measures that lie too far from the
 * model for the known noise level. setSigma() must run first, since fit() takes both its weights
 * and its three-sigma limit from m_sigma. A voxel within the limit is done after one fit;
 * otherwise reweighted fits settle the residuals, outliers are dropped and the remaining rows are
 * fitted again. The counters record which of these paths the voxels took, and summary() reports
 * them.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CRESTOREFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LevmarData.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RobustFitSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "utilities/Diagnostics.h"

#include <cmath>
#include <iostream>


CRESTOREFitter::CRESTOREFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N), m_initial(std::make_unique<CLLSFitter>(bValues, gradients, N))
{
}

CRESTOREFitter::~CRESTOREFitter() = default;

void CRESTOREFitter::setSigma(const felnDiffAcquisition& acquisition, bool useMask)
{
    robust_fit::NoiseLevel level;
    if (useMask && acquisition.getMask())
    {
        feln::console::out("CRESTOREFitter::setSigma", feln::arrow::kLong, "using mask for calculating sigma! ");
        // The spread of the background is not yet the noise level, so it is multiplied by
        // kRayleighToSigma before use.
        const robust_fit::BackgroundStatistics background = robust_fit::maskBackground(acquisition, std::cout);
        level.sigma = static_cast<float>(background.sd * robust_fit::kRayleighToSigma);
        level.mean = background.mean;
        level.fromBackground = true;
    }
    // A mask whose outside is zeros tells nothing of the noise.
    if (!robust_fit::usableNoiseLevel(level.sigma))
        level = robust_fit::estimateNoiseLevel(acquisition, getBMatrix(), getPseudoInverse(), std::cout);
    m_sigma = level.sigma;
    robust_fit::reportNoiseLevel("CRESTOREFitter", level, std::cout, std::cerr);
}

std::vector<unsigned int> CRESTOREFitter::histogram(const felnDiffAcquisition& acquisition, unsigned short width) const
{
    return robust_fit::histogram(acquisition, width, robust_fit::consideredVolumes(acquisition));
}

unsigned short CRESTOREFitter::histogramThreshold(const std::vector<unsigned int>& bins) const
{
    return robust_fit::histogramThreshold(bins);
}

Eigen::VectorXd CRESTOREFitter::createSMatrix(const float* S, unsigned short n) const
{
    Eigen::VectorXd s(n);
    for (unsigned i = 0; i < n; ++i)
        s[i] = static_cast<double>(S[i]);
    return s;
}

Eigen::VectorXd CRESTOREFitter::weightingFunctionConstant(unsigned short n) const
{
    return robust_fit::constantWeights(m_sigma, n);
}

Eigen::VectorXd CRESTOREFitter::weightingFunctionGMM(Eigen::VectorXd r) const
{
    return robust_fit::gemanMcClureWeights(r);
}

double CRESTOREFitter::median(Eigen::VectorXd v) const
{
    // The argument is a copy, so the caller's values keep their order whatever the computation
    // does with them.
    return robust_fit::median(std::move(v));
}

std::vector<int32_t> CRESTOREFitter::sortResiduals(Eigen::VectorXd& r) const
{
    return robust_fit::sortResiduals(r);
}

void CRESTOREFitter::nonLinFunc(double* q, double* hx, int, int n, void* data)
{
    const auto* d = static_cast<const LevmarData*>(data);
    const Eigen::Matrix<double, 7, 1> c = tensor_cholesky::coefficients(q);
    Eigen::Map<Eigen::VectorXd> r(hx, n);
    r.noalias() = d->B * c;
    // The weights held in the data are already square roots, so the squared residual carries each
    // weight once.
    r = (d->weights.array() * (d->signal.array() - r.array().exp())).matrix();
}

Eigen::VectorXd CRESTOREFitter::LMfit(const Eigen::VectorXd& s, const Eigen::VectorXd& q0, const Eigen::MatrixXd& B,
                                      const Eigen::VectorXd& w) const
{
    LevmarData data;
    data.B = B;
    // The minimiser squares what nonLinFunc() returns: a weight of 4 becomes a factor of 2 and
    // counts as 4 in the sum of squares.
    data.weights = w.cwiseSqrt();
    data.signal = s;
    Eigen::VectorXd q = q0.head(kCoefficientCount);
    feln::optimization::levenbergMarquardtDifference(nonLinFunc, q.data(), kCoefficientCount,
                                                     static_cast<int>(s.size()), levmar_fit::kConstrainedMaxIterations, levmarOptions(),
                                                     nullptr, &data);
    return q;
}

Eigen::VectorXd CRESTOREFitter::fit(const float* S, float S0) const
{
    if (S0 == 0.0f)
        return Eigen::VectorXd::Zero(kCoefficientCount);
    m_counters.count(robust_fit::FitCounters::Fits);
    const unsigned short N = getNumDiffusionMeasures();
    const Eigen::MatrixXd& B = getBMatrix();
    // One start serves the first fit and all reweighted ones, so a pass depends on the previous
    // one only through its weights.
    const Eigen::VectorXd q0 = getCholeskyDecomposition(m_initial->fit(S, S0));
    const Eigen::VectorXd s = createSMatrix(S, N);

    // Without a usable noise level there is no limit to judge residuals by, so the voxel gets a
    // single fit with unit weights and no outlier search.
    if (!robust_fit::usableNoiseLevel(m_sigma))
        return getTensorCoeffFromCholesky(LMfit(s, q0, B, Eigen::VectorXd::Ones(N)));

    Eigen::VectorXd c = getTensorCoeffFromCholesky(LMfit(s, q0, B, weightingFunctionConstant(N)));
    Eigen::VectorXd r = robust_fit::residualMagnitudes(B, c, s);
    const float threeSigma = 3.0f * m_sigma;
    double rmax = r.maxCoeff();
    // With a sigma of 10 the limit is 30: a largest residual of 29 ends here, one of 30 goes on.
    // Written as a negation so that a NaN maximum also returns the first fit.
    if (!(rmax >= threeSigma))
        return c;

    // Counts the fits, starting with the constant-weight one above, so it is 2 after the first
    // reweighting.
    uint16_t k = 1;
    double rmaxPrevious = rmax;
    while (true)
    {
        c = getTensorCoeffFromCholesky(LMfit(s, q0, B, weightingFunctionGMM(r)));
        r = robust_fit::residualMagnitudes(B, c, s);
        const double rmaxNew = r.maxCoeff();
        ++k;
        // Stops once the largest residual moves by less than a thousandth of its new value. From
        // 50 to 49.96 the change of 0.04 is below 0.04996 and ends the loop. The bound on k ends
        // it for voxels that do not settle.
        if (0.001 * rmaxNew > std::abs(rmaxPrevious - rmaxNew) || k > robust_fit::kMaxReweightings)
            break;
        rmaxPrevious = rmaxNew;
    }

    // Measure 0 stays whatever its residual: it carries the reference signal.
    // Counted, told once per field (summary()).
    if (r[0] >= threeSigma)
        m_counters.count(robust_fit::FitCounters::MeasureZeroOutliers);
    // k includes the first fit, so this marks voxels with ten or more reweightings.
    if (k > 10)
        m_counters.count(robust_fit::FitCounters::LongReweightings);
    std::vector<int32_t> inliers{0};
    // Starts at 1 because measure 0 is already in the list. The negated test keeps a measure whose
    // residual is NaN.
    for (unsigned i = 1; i < N; ++i)
        if (!(r[i] >= threeSigma))
            inliers.push_back(static_cast<int32_t>(i));
    const unsigned outliers = N - static_cast<unsigned>(inliers.size());
    // Measure 0 is not part of the outlier count, so its residual is tested separately; a voxel in
    // which it alone exceeds the limit is still counted.
    if (outliers > 0 || r[0] >= threeSigma)
        m_counters.count(robust_fit::FitCounters::WithOutliers);

    Eigen::MatrixXd subB;
    Eigen::VectorXd subS;
    // Seven coefficients need at least seven rows, hence more than six inliers.
    if (inliers.size() > 6)
    {
        robust_fit::selectRows(B, s, inliers, subB, subS);
        // The inlier fitter takes raw 32-bit samples, so they are gathered again in the row order
        // of subB.
        std::vector<float> subSamples(inliers.size());
        for (std::size_t k2 = 0; k2 < inliers.size(); ++k2)
            subSamples[k2] = S[inliers[k2]];
        // Start of the refit: the constrained log-linear fit of the inliers.
        // Inliers whose directions no longer determine a tensor keep the
        // start of the whole voxel.
        Eigen::VectorXd start = q0;
        try
        {
            const CLLSFitter inlierFitter(subB);
            start = getCholeskyDecomposition(inlierFitter.fit(subSamples.data(), S0));
        }
        catch (const DesignMatrixError&)
        {
        }
        // The refit returns to constant weights: the reweighting only served to find the outliers,
        // and those rows are gone now.
        return getTensorCoeffFromCholesky(
            LMfit(subS, start, subB, weightingFunctionConstant(static_cast<unsigned short>(inliers.size()))));
    }
    m_counters.count(robust_fit::FitCounters::TooManyOutliers);
    std::vector<int32_t> order = robust_fit::sortResiduals(r);
    // Seven rows for seven unknowns is the smallest set that can determine them. They are the
    // first seven in the order given by sortResiduals(), and the refit starts from the whole
    // voxel's q0.
    order.resize(7);
    robust_fit::selectRows(B, s, order, subB, subS);
    return getTensorCoeffFromCholesky(LMfit(subS, q0, subB, weightingFunctionConstant(7)));
}

std::string CRESTOREFitter::summary() const
{
    return m_counters.summary("CRESTOREFitter", m_sigma);
}
