/*
 * Fits one voxel at a time while finding and leaving out measures that do not follow the
 * exponential model. A linear fit supplies the start p0, LMfit() runs the solver on weighted
 * residuals, and robustFit() chains these runs: constant weights, reweighting to expose outliers,
 * then a refit on the remaining rows. The noise level stored by setSigma() decides both the
 * outlier limit and whether the outlier search happens at all, so it has to be set before fitting.
 * Statistics and helper steps come from robust_fit, and the counters gathered during the const
 * fits feed summary().
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RESTOREFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LevmarData.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RobustFitSupport.h"
#include "utilities/Diagnostics.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace
{
constexpr int kRestoreMaxIterations = 10000;
// Runs above this count are tallied as long ones in LMfit(), just short of the solver's own limit
// of 10000.
constexpr int kReportedIterations = 9000;

// "(x, y)" in front of a diagnostic line, when the caller gave a position.
std::string positionLabel(const float* position)
{
    if (!position)
        return std::string();
    std::ostringstream os;
    os << "(" << position[0] << ", " << position[1] << ")";
    return os.str();
}

void printLine(const std::string& line)
{
    feln::console::outLine(line);
}
} // namespace

RESTOREFitter::RESTOREFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N), m_initial(std::make_unique<LLSFitter>(bValues, gradients, N))
{
}

RESTOREFitter::~RESTOREFitter() = default;

void RESTOREFitter::setSigma(const felnDiffAcquisition& acquisition)
{
    // The design matrix and its pseudo-inverse are passed along because the estimate may fall back
    // to fitting tissue voxels when the background gives no usable level.
    const robust_fit::NoiseLevel level =
        robust_fit::estimateNoiseLevel(acquisition, getBMatrix(), getPseudoInverse(), std::cout);
    m_sigma = level.sigma;
    robust_fit::reportNoiseLevel("RESTOREFitter", level, std::cout, std::cerr);
}

std::vector<unsigned int> RESTOREFitter::histogram(const felnDiffAcquisition& acquisition, unsigned short width) const
{
    return robust_fit::histogram(acquisition, width, robust_fit::consideredVolumes(acquisition));
}

unsigned short RESTOREFitter::histogramThreshold(const std::vector<unsigned int>& bins) const
{
    return robust_fit::histogramThreshold(bins);
}

Eigen::VectorXd RESTOREFitter::createSMatrix(const float* S, unsigned short n) const
{
    Eigen::VectorXd s(n);
    for (unsigned i = 0; i < n; ++i)
        s[i] = static_cast<double>(S[i]);
    return s;
}

Eigen::VectorXd RESTOREFitter::weightingFunctionConstant(unsigned short n) const
{
    return robust_fit::constantWeights(m_sigma, n);
}

Eigen::VectorXd RESTOREFitter::weightingFunctionGMM(Eigen::VectorXd r) const
{
    return robust_fit::gemanMcClureWeights(r);
}

double RESTOREFitter::median(Eigen::VectorXd v) const
{
    return robust_fit::median(std::move(v));
}

std::vector<int32_t> RESTOREFitter::sortResiduals(Eigen::VectorXd& r) const
{
    return robust_fit::sortResiduals(r);
}

void RESTOREFitter::nonLinFunc(double* p, double* hx, int, int n, void* data)
{
    const auto* d = static_cast<const LevmarData*>(data);
    const Eigen::Map<const Eigen::Matrix<double, 7, 1>> x(p);
    Eigen::Map<Eigen::VectorXd> r(hx, n);
    // The output buffer first holds the exponents B x and is then overwritten with the weighted
    // residuals, so no temporary vector is needed per evaluation.
    r.noalias() = d->B * x;
    r = (d->weights.array() * (d->signal.array() - r.array().exp())).matrix();
}

void RESTOREFitter::jacobianFunction(double* p, double* jac, int m, int n, void* data)
{
    const auto* d = static_cast<const LevmarData*>(data);
    const Eigen::Map<const Eigen::Matrix<double, 7, 1>> x(p);
    // The minus sign comes from the residual being signal minus prediction; the Jacobian must keep
    // the sign convention of nonLinFunc().
    const Eigen::ArrayXd scale = -(d->weights.array() * (d->B * x).array().exp());
    Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> J(jac, n, m);
    J = scale.matrix().asDiagonal() * d->B;
}

Eigen::VectorXd RESTOREFitter::LMfit(const Eigen::VectorXd& s, const Eigen::VectorXd& p0, const Eigen::MatrixXd& B,
                                     const Eigen::VectorXd& w) const
{
    LevmarData data;
    data.B = B;
    // The solver squares the residuals, so they carry the square root of the weight: a weight of 4
    // scales a residual by 2 and its square by 4.
    data.weights = w.cwiseSqrt();
    data.signal = s;
    Eigen::VectorXd p = p0.head(kCoefficientCount);
    const int iterations = feln::optimization::levenbergMarquardtDerivative(
        nonLinFunc, jacobianFunction, p.data(), kCoefficientCount, static_cast<int>(s.size()), kRestoreMaxIterations,
        levmarOptions(), nullptr, &data);
    if (iterations > kReportedIterations)
        m_counters.count(robust_fit::FitCounters::LongSolverRuns);
    return p;
}

Eigen::VectorXd RESTOREFitter::fit(const float* S, float S0) const
{
    return robustFit(S, S0, nullptr);
}

Eigen::VectorXd RESTOREFitter::fit(const float* S, float S0, float x, float y) const
{
    const float position[2] = {x, y};
    return robustFit(S, S0, position);
}

// Shared body of both fit() overloads. A null position suppresses the lines printed per voxel but
// changes neither the result nor the counters.
Eigen::VectorXd RESTOREFitter::robustFit(const float* S, float S0, const float* position) const
{
    if (S0 == 0.0f)
        return Eigen::VectorXd::Zero(kCoefficientCount);
    m_counters.count(robust_fit::FitCounters::Fits);
    const unsigned short N = getNumDiffusionMeasures();
    const Eigen::MatrixXd& B = getBMatrix();
    const Eigen::VectorXd p0 = m_initial->fit(S, S0);
    const Eigen::VectorXd s = createSMatrix(S, N);

    // Without a usable noise level there is no outlier test: the plain
    // non-linear fit (constant weights do not move its minimum).
    if (!robust_fit::usableNoiseLevel(m_sigma))
        return LMfit(s, p0, B, Eigen::VectorXd::Ones(N));

    // First pass with equal weights. If its largest residual stays below three sigma, this is
    // already the final answer and no reweighting is done.
    Eigen::VectorXd p = LMfit(s, p0, B, weightingFunctionConstant(N));
    Eigen::VectorXd r = robust_fit::residualMagnitudes(B, p, s);
    // With sigma = 10 the limit is 30, and it stays the same for the first check and for the later
    // selection of inliers.
    const float threeSigma = 3.0f * m_sigma;
    double rmax = r.maxCoeff();
    if (!(rmax >= threeSigma))
        return p;

    // The reweighted runs only locate the outliers; every one starts from p0.
    uint16_t k = 1;
    // The loop follows the largest residual from run to run and stops when it changes by less than
    // 0.1 percent: from 50.00 to 50.04 the change of 0.04 is below 0.05004. The counter k starts
    // at 1 for the constant-weight run, and kMaxReweightings bounds the loop when the residual
    // keeps moving.
    double rmaxPrevious = rmax;
    while (true)
    {
        // The weights come from the residuals of the previous run, so r has to be refreshed after
        // the fit and not before it.
        p = LMfit(s, p0, B, weightingFunctionGMM(r));
        r = robust_fit::residualMagnitudes(B, p, s);
        const double rmaxNew = r.maxCoeff();
        ++k;
        if (0.001 * rmaxNew > std::abs(rmaxPrevious - rmaxNew) || k > robust_fit::kMaxReweightings)
            break;
        rmaxPrevious = rmaxNew;
    }
    // Lines per voxel only for a caller that labels the voxel; the tensor
    // field's fits are counted and told once (summary()).
    if (k > 10)
    {
        m_counters.count(robust_fit::FitCounters::LongReweightings);
        if (position)
            printLine("\t" + positionLabel(position) + "converged iteration " + std::to_string(k));
    }

    // Measures are judged by the residuals of the last reweighted run, in which outliers pull less
    // on the curve than in the first fit. The list keeps ascending measure order.
    std::vector<int32_t> inliers;
    for (unsigned i = 0; i < N; ++i)
        if (!(r[i] >= threeSigma))
            inliers.push_back(static_cast<int32_t>(i));
    const unsigned outliers = N - static_cast<unsigned>(inliers.size());
    if (outliers > 0)
        m_counters.count(robust_fit::FitCounters::WithOutliers);
    if (!(r[0] < threeSigma))
        m_counters.count(robust_fit::FitCounters::MeasureZeroOutliers);

    Eigen::MatrixXd subB;
    Eigen::VectorXd subS;
    // Seven coefficients need at least seven measures. This branch also runs when nothing was
    // rejected, so that the returned coefficients come from constant weights and not from the
    // reweighted run.
    if (inliers.size() > 6)
    {
        robust_fit::selectRows(B, s, inliers, subB, subS);
        return LMfit(subS, p0, subB, weightingFunctionConstant(static_cast<unsigned short>(inliers.size())));
    }
    m_counters.count(robust_fit::FitCounters::TooManyOutliers);
    if (position)
        printLine(positionLabel(position) + "RESTOREFitter::fit ->> too many outliers! " + std::to_string(outliers));
    // Too few inliers remain, so the seven measures with the smallest residuals are used instead,
    // even if some of them exceed the three sigma limit.
    std::vector<int32_t> order = robust_fit::sortResiduals(r);
    order.resize(7);
    robust_fit::selectRows(B, s, order, subB, subS);
    return LMfit(subS, p0, subB, weightingFunctionConstant(7));
}

std::string RESTOREFitter::summary() const
{
    return m_counters.summary("RESTOREFitter", m_sigma);
}
