#pragma once

#include <Eigen/Core>

#include <memory>
#include <string>

class FitterBase;
class felnDiffAcquisition;

/// Builds the estimator named by an algorithm code from a series' b-values and
/// gradient directions, and forwards the per-voxel fit to it.
///
/// A code that names no estimator (0, above 10, or one whose estimator is not
/// available in this build) and a gradient scheme that cannot give a tensor
/// leave the fitter without an estimator: hasEstimator() is false and
/// getError() tells why (getErrorText() in the user's words). fit() is safe to call from many threads at once.
class TensorFitter
{
public:
    // Fixed underlying type: callers may pass codes above 10, which name no estimator.
    enum ALGORITHM : int
    {
        NONE = 0,
        LLS = 1,
        CLLS = 2,
        WLLS = 3,
        IWLLS = 4,
        CWLLS = 5,
        NLS = 6,
        CNLS = 7,
        RESTORE = 8,
        CRESTORE = 9,
        BARM = 10
    };

    /// Reads N = getNumDiffusionMeasures(), the b-values and the gradient
    /// directions of the acquisition.
    TensorFitter(const felnDiffAcquisition* acquisition, ALGORITHM code);
    /// bValues: N floats; gradients: 3N floats. The arrays are not kept.
    TensorFitter(const float* bValues, const float* gradients, unsigned short N, ALGORITHM code);
    ~TensorFitter();

    TensorFitter(const TensorFitter&) = delete;
    TensorFitter& operator=(const TensorFitter&) = delete;

    /// Dxx, Dyy, Dzz, Dxy, Dxz, Dyz, ln S0; seven zeros without an estimator.
    Eigen::VectorXd fit(const float* signal, float S0) const;
    /// `count` voxels' signals (voxelSignals), `stride` floats apart, each with S0 its first
    /// sample; seven coefficients per voxel into coefficients, as fit() gives
    /// them (seven zeros each without an estimator).
    void fitRun(const float* voxelSignals, unsigned stride, int count, double* coefficients) const;
    /// The estimator's one line on the fits made so far (empty for most).
    std::string summary() const;

    bool hasEstimator() const { return m_estimator != nullptr; }
    const FitterBase* getEstimator() const { return m_estimator.get(); }
    /// The line printed on standard error: "felnTensorFitter -> " and the reason.
    const std::string& getError() const { return m_error; }
    /// The reason alone, for the user; empty with the estimator built.
    const std::string& getErrorText() const { return m_errorText; }

    /// Short name of a code ("LLS", "CLLS", ...), empty for 0 and unknown codes.
    static const char* algorithmName(ALGORITHM code);

private:
    void build(const felnDiffAcquisition* acquisition, const float* bValues, const float* gradients, unsigned short N,
               ALGORITHM code);
    /// Keeps the user's reason and the line "felnTensorFitter -> " + printed, and
    /// prints that line on standard error.
    void refuse(std::string text, const std::string& printed);

    std::unique_ptr<FitterBase> m_estimator;
    std::string m_error;
    std::string m_errorText;
};
