/*
 * Turns an algorithm code into one concrete estimator and forwards the voxel fits to it. Both
 * constructors end in build(), which asks createEstimator() for the object and hands a null result
 * or a caught exception to refuse() as an error text. From then on m_estimator is the only switch:
 * fit(), fitRun() and summary() delegate when it is set, and otherwise give zeros or an empty
 * string. An estimator that cannot be set up therefore shows in hasEstimator() and the error
 * texts, not as an exception of its constructor.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/WLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/BarmpoutisFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CNLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CRESTOREFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/NLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RESTOREFitter.h"
#include "utilities/Diagnostics.h"

#include <algorithm>

namespace
{

/// The estimator of one code, or null when this build has none for it.
/// `acquisition` may be null (fitter built from plain arrays); estimators that
/// need the voxel data for their set-up are then not built.
std::unique_ptr<FitterBase> createEstimator(TensorFitter::ALGORITHM code, const felnDiffAcquisition* acquisition,
                                            const float* bValues, const float* gradients, unsigned short N)
{
    switch (code)
    {
    case TensorFitter::LLS:
        return std::make_unique<LLSFitter>(bValues, gradients, N);
    case TensorFitter::WLLS:
        return std::make_unique<WLLSFitter>(bValues, gradients, N);
    case TensorFitter::IWLLS:
    {
        auto fitter = std::make_unique<IWLLSFitter>(bValues, gradients, N);
        // Set before the estimator is handed over, because getEstimator() gives callers only const
        // access.
        fitter->setIterations(5);
        return fitter;
    }
    case TensorFitter::CLLS:
        return std::make_unique<CLLSFitter>(bValues, gradients, N);
    case TensorFitter::CWLLS:
        return std::make_unique<CWLLSFitter>(bValues, gradients, N);
    case TensorFitter::NLS:
        return std::make_unique<NLSFitter>(bValues, gradients, N);
    case TensorFitter::CNLS:
        return std::make_unique<CNLSFitter>(bValues, gradients, N);
    case TensorFitter::RESTORE:
    {
        // The noise level comes from the voxels, so plain arrays are not enough. The null returned
        // here is what build() words as "needs the acquisition".
        if (!acquisition)
            return nullptr;
        auto fitter = std::make_unique<RESTOREFitter>(bValues, gradients, N);
        fitter->setSigma(*acquisition);
        return fitter;
    }
    case TensorFitter::CRESTORE:
    {
        if (!acquisition)
            return nullptr;
        auto fitter = std::make_unique<CRESTOREFitter>(bValues, gradients, N);
        // Unlike RESTORE above, this passes true for useMask, so the noise is first sought outside
        // the acquisition's mask when it has one.
        fitter->setSigma(*acquisition, true);
        return fitter;
    }
    case TensorFitter::BARM:
        // 321 is the size of the estimator's direction table, so the whole table is used.
        return std::make_unique<BarmpoutisFitter>(bValues, gradients, N, 321.0f);
    default:
        return nullptr;
    }
}

constexpr const char* kLocation = "felnTensorFitter";

} // namespace

void TensorFitter::refuse(std::string text, const std::string& printed)
{
    // The two texts may differ: after an exception the user's text has passed through
    // feln::textOf() while the printed one is the raw what().
    m_errorText = std::move(text);
    m_error = feln::console::line(kLocation, feln::arrow::kShort, printed);
    feln::console::errLine(m_error);
}

TensorFitter::TensorFitter(const felnDiffAcquisition* acquisition, ALGORITHM code)
{
    // Tested before the acquisition so that NONE or an unknown code stays silent even with a null
    // acquisition: no estimator, no error text, nothing printed.
    if (code == NONE || algorithmName(code)[0] == '\0')
        return;
    if (!acquisition)
    {
        const std::string text = "No diffusion acquisition!";
        refuse(text, text);
        return;
    }
    const int measures = acquisition->getNumDiffusionMeasures();
    // Bounds the count before it is narrowed to unsigned short below; zero or a negative count
    // stops here too. With 65 measures for 60 volumes, for instance, the fitter is refused.
    if (measures <= 0 || measures > acquisition->getDimensions(3))
    {
        const std::string text = "The acquisition has " + std::to_string(measures) + " diffusion measures for " +
                                 std::to_string(acquisition->getDimensions(3)) + " volumes!";
        refuse(text, text);
        return;
    }
    // The arrays returned by these getters are owned here and released with delete[] when the
    // constructor ends, after build() has finished with them.
    std::unique_ptr<float[]> bValues(acquisition->getBValues());
    std::unique_ptr<float[]> gradients(acquisition->getGradientOrientations());
    build(acquisition, bValues.get(), gradients.get(), static_cast<unsigned short>(measures), code);
}

TensorFitter::TensorFitter(const float* bValues, const float* gradients, unsigned short N, ALGORITHM code)
{
    if (code == NONE || algorithmName(code)[0] == '\0')
        return;
    build(nullptr, bValues, gradients, N, code);
}

TensorFitter::~TensorFitter() = default;

void TensorFitter::build(const felnDiffAcquisition* acquisition, const float* bValues, const float* gradients,
                         unsigned short N, ALGORITHM code)
{
    feln::console::out(kLocation, feln::arrow::kShort, std::string(algorithmName(code)) + " Algorithm!");
    std::string text;
    std::string printed;
    // Covers the estimator's constructor and its noise set-up alike. BarmpoutisFitter, for one,
    // throws std::invalid_argument when the series has no reference measure.
    try
    {
        m_estimator = createEstimator(code, acquisition, bValues, gradients, N);
        // A null result has two causes. RESTORE and CRESTORE without an acquisition get the
        // specific reason; the remaining nulls come from the default branch of createEstimator().
        if (!m_estimator && !acquisition && (code == RESTORE || code == CRESTORE))
            text = std::string("The ") + algorithmName(code) +
                   " estimator estimates the noise level from the acquisition's voxels: it needs the acquisition!";
        else if (!m_estimator)
            text = std::string("The ") + algorithmName(code) + " estimator is not available in this build!";
        printed = text;
    }
    catch (const std::exception& e)
    {
        m_estimator.reset();
        text = feln::textOf(e);
        printed = e.what();
    }
    if (!m_estimator)
        refuse(std::move(text), printed);
}

Eigen::VectorXd TensorFitter::fit(const float* signal, float S0) const
{
    // Seven zeros keep the result the same size as a real fit, so callers can index it without
    // asking hasEstimator() first.
    if (!m_estimator)
        return Eigen::VectorXd::Zero(FitterBase::kCoefficientCount);
    return m_estimator->fit(signal, S0);
}

void TensorFitter::fitRun(const float* voxelSignals, unsigned stride, int count, double* coefficients) const
{
    if (!m_estimator)
    {
        // The count is widened before the multiplication: seven coefficients per voxel would
        // overflow a 32-bit int above 306,783,378 voxels.
        std::fill(coefficients, coefficients + size_t(count) * FitterBase::kCoefficientCount, 0.0);
        return;
    }
    m_estimator->fitRun(voxelSignals, stride, count, coefficients);
}

std::string TensorFitter::summary() const
{
    return m_estimator ? m_estimator->summary() : std::string();
}

const char* TensorFitter::algorithmName(ALGORITHM code)
{
    switch (code)
    {
    case LLS: return "LLS";
    case CLLS: return "CLLS";
    case WLLS: return "WLLS";
    case IWLLS: return "IWLLS";
    case CWLLS: return "CWLLS";
    case NLS: return "NLS";
    case CNLS: return "CNLS";
    case RESTORE: return "RESTORE";
    case CRESTORE: return "CRESTORE";
    case BARM: return "BARM";
    // The empty string is a test value as well: both constructors look at its first character to
    // recognise codes that name no estimator. A new algorithm therefore needs an entry here and a
    // case in createEstimator().
    default: return "";
    }
}
