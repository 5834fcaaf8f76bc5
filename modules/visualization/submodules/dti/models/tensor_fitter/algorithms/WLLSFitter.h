#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

/// Weighted log-linear least squares with weights S_i^2 from the measured
/// signal (the first-order variance of ln S_i is sigma^2 / S_i^2).
class WLLSFitter : public LSFitterBase
{
public:
    WLLSFitter(const float* bValues, const float* gradients, unsigned short N);

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;
};
