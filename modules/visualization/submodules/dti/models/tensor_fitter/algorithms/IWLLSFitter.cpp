/*
 * Fits the tensor to log-signals by solving a linear system repeatedly, each time with weights
 * predicted from the previous solution. The single-voxel path and the four-lane path share the
 * base class's logarithm, starting estimate and normal equations; the lanes differ only in solving
 * their systems together. Work buffers are locals, so concurrent fits share only the read-only
 * design tables and the iteration count, which must not be changed while fits run.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LinearKernels.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

IWLLSFitter::IWLLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N)
{
}

Eigen::VectorXd IWLLSFitter::fit(const float* S, float S0) const
{
    const unsigned short n = getNumDiffusionMeasures();
    MeasureScratch y(n);
    MeasureScratch w(n);
    if (!logSignal(S, S0, n, y.data(), nullptr))
        return Eigen::VectorXd::Zero(kCoefficientCount);

    // This unweighted start is also the result when the iteration count is 0. The logarithms in y
    // stay fixed; only the weights and x change from one pass to the next.
    Vector7d x = linearEstimate(y.data());
    for (unsigned iteration = 0; iteration < m_iterations; ++iteration)
    {
        double* weights = w.data();
        predictSquaredSignal(x, weights);
        x = weightedEstimate(weights, y.data());
    }
    return toResult(x);
}

void IWLLSFitter::fitRun(const float* voxelSignals, unsigned stride, int count, double* coefficients) const
{
    // The lanes below repeat this class's own fit. An estimator derived from
    // it fits in its own way (the non-linear one starts from this fit and
    // goes on), so it takes its voxels one by one through its fit().
    if (typeid(*this) != typeid(IWLLSFitter))
    {
        FitterBase::fitRun(voxelSignals, stride, count, coefficients);
        return;
    }
    constexpr int kLanes = 4;
    const unsigned short n = getNumDiffusionMeasures();
    // y and the weights of each lane.
    MeasureScratch scratch(2u * kLanes * n);
    for (int first = 0; first < count; first += kLanes)
    {
        // The last group may be partial: with count 10 it starts at 8 and has 2 lanes, and the
        // other two keep active false and unset pointers.
        const int lanes = std::min(kLanes, count - first);
        double* y[kLanes];
        double* w[kLanes];
        bool active[kLanes] = {};
        Vector7d x[kLanes];
        for (int l = 0; l < lanes; ++l)
        {
            // Each lane owns 2n doubles, logarithms first and weights after them: with n = 30,
            // lane 1 has y at 60 and w at 90.
            y[l] = scratch.data() + size_t(2 * l) * n;
            w[l] = y[l] + n;
            const float* S = voxelSignals + size_t(first + l) * stride;
            active[l] = logSignal(S, S[0], n, y[l], nullptr);
            if (active[l])
                x[l] = linearEstimate(y[l]);
        }
        alignas(64) double packed[kLanes][28];
        alignas(64) double rhs[kLanes][8];
        alignas(64) double packed4[28 * kLanes];
        alignas(64) double rhs4[7 * kLanes];
        alignas(64) double x4[7 * kLanes];
        for (unsigned iteration = 0; iteration < m_iterations; ++iteration)
        {
            for (int l = 0; l < kLanes; ++l)
            {
                if (l < lanes && active[l])
                {
                    predictSquaredSignal(x[l], w[l]);
                    weightedNormal(w[l], y[l], packed[l], rhs[l]);
                }
                else
                {
                    // An idle lane solves the identity.
                    std::fill(packed[l], packed[l] + 28, 0.0);
                    std::fill(rhs[l], rhs[l] + 8, 0.0);
                    // Walks the diagonal of the packed upper triangle, whose rows shorten by one
                    // each time: k = 0, 7, 13, 18, 22, 25, 27.
                    for (int d = 0, k = 0; d < 7; k += 7 - d, ++d)
                        packed[l][k] = 1.0;
                }
                // Interleaves the lanes for the joint solve, so entry 5 of lane 2 lands at 4 * 5 +
                // 2 = 22.
                for (int k = 0; k < 28; ++k)
                    packed4[kLanes * k + l] = packed[l][k];
                for (int k = 0; k < 7; ++k)
                    rhs4[kLanes * k + l] = rhs[l][k];
            }
            const unsigned solved = linearkernels::choleskySolve7x4(packed4, rhs4, x4);
            for (int l = 0; l < lanes; ++l)
            {
                if (!active[l])
                    continue;
                // Bit l tells whether lane l was solved. A refused lane falls back to the pivoted
                // solve on its own packed and rhs, as the single-voxel path does, so both must
                // stay intact until here.
                if (solved & (1u << l))
                    for (int k = 0; k < 7; ++k)
                        x[l][k] = x4[kLanes * k + l];
                else
                    x[l] = solveRefusedNormal(packed[l], rhs[l]);
            }
        }
        // A lane whose S[0] is 0 never had x assigned, so zeros are written in its place.
        for (int l = 0; l < lanes; ++l)
            for (int k = 0; k < kCoefficientCount; ++k)
                coefficients[kCoefficientCount * (first + l) + k] = active[l] ? x[l][k] : 0.0;
    }
}
