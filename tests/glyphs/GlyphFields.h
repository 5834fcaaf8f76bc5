#pragma once

// Small tensor fields of known directions for the glyph tests: a DTI model
// fitted (noise free) on a synthetic series.

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/tensor/TensorSeries.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace glyphtest
{
/// A model with its acquisition and a fitted field.
struct FittedModel
{
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    ModelDTI model;

    FittedModel(int X, int Y, int Z, const std::function<Eigen::Matrix3d(int, int, int, double&)>& tensorAt,
                TensorFitter::ALGORITHM fit = TensorFitter::LLS)
        : series(tensortest::makeSeries(tensortest::makeScheme(2, 30, 1000.0f), X, Y, Z, tensorAt)),
          acquisition(series.acquisition())
    {
        model.setAcquisition(acquisition.get());
        testing::internal::CaptureStdout();
        const bool fitted = model.computeDTI(fit);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fitted) << model.getLastComputationError();
    }
};

/// Fibres along x in the left half (x < X / 2), along y in the right half;
/// eigenvalues 1.7, 0.3, 0.3 (x 10^-3 mm^2/s).
inline Eigen::Matrix3d halvesAlongXThenY(int x, int X)
{
    const Eigen::Matrix3d R = x < X / 2 ? Eigen::Matrix3d::Identity() : tensortest::rotation(M_PI / 2, 0, 0);
    return tensortest::makeTensor(1.7e-3, 0.3e-3, 0.3e-3, R);
}
} // namespace glyphtest
