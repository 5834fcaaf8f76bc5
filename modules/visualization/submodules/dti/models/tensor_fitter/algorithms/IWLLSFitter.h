#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

/// Iteratively reweighted log-linear least squares: starts from the ordinary
/// estimate and re-solves the weighted problem with weights exp(2 (B x)_i),
/// the squared predicted signal, a fixed number of times (Salvador et al.,
/// Hum. Brain Mapp. 2005; Veraart et al., NeuroImage 2013).
class IWLLSFitter : public LSFitterBase
{
public:
    /// Three reweightings.
    IWLLSFitter(const float* bValues, const float* gradients, unsigned short N);

    void setIterations(unsigned short n) { m_iterations = n; }
    unsigned short getIterations() const { return m_iterations; }

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    /// Four voxels at a time, their reweighting steps in lock-step so that
    /// their normal equations are solved together (choleskySolve7x4); every
    /// other step is each voxel's own, as in fit(). For an object of a class
    /// derived from this one, the base's voxel-by-voxel run of its own fit().
    void fitRun(const float* voxelSignals, unsigned stride, int count, double* coefficients) const override;

private:
    unsigned short m_iterations = 3;
};
