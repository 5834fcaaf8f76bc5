#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

/// Ordinary log-linear least squares: x = (B^T B)^-1 B^T ln S.
class LLSFitter : public LSFitterBase
{
public:
    LLSFitter(const float* bValues, const float* gradients, unsigned short N);
    explicit LLSFitter(Eigen::MatrixXd& B);

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;
};
