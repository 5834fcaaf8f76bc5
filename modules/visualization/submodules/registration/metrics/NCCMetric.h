#pragma once

#include "modules/visualization/submodules/registration/metrics/Metric.h"

#include <exception>
#include <utility>

/// Normalised cross-correlation, not centred on the means: the cosine of the
/// angle between the floating bins and the reference bins interpolated at the
/// mapped positions, over the samples that fall inside the reference. Lies in
/// 0..1 for binned images; 0 when no sample falls inside.
class NCCMetric : public Metric
{
public:
    /// Inputs and result slots of one worker thread.
    struct ThreadParameters
    {
        int threadNumber;
        NCCMetric* metric;
        const RegistrationImage& reference;
        const RegistrationImage& floating;
        const Transform& transform;
        std::pair<int, int> slices;
        double& sumReferenceFloating;
        double& sumReferenceReference;
        double& sumFloatingFloating;
        std::exception_ptr* error;
    };

    /// Always on worker threads, one also when maxThreads() is 1.
    double calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                     const Transform& transform) override;
    /// Binning only.
    void preprocessImages(RegistrationImage& reference, RegistrationImage& floating) override;
    void parseConfig(const RegistrationConfig& config) override;

    /// Adds r f, r r and f f of the slab's accepted samples to the three sums.
    void calculateFormulaComponents(const RegistrationImage& reference, const RegistrationImage& floating,
                                    const Transform& transform, std::pair<int, int> slices, double& sumRF,
                                    double& sumRR, double& sumFF);
    static void* threadEntryPoint(void* parameters);

    int getReferenceBins() const { return numBinsReference; }
    int getFloatingBins() const { return numBinsFloating; }
    int getMaxThreads() const { return maxThreads; }

private:
    int numBinsReference = 256;
    int numBinsFloating = 256;
    int maxThreads = 8;
};

/// Builds the metric named by the configuration: "MI", "NMI", "ECC" or "NCC"
/// (exact, case-sensitive); any other name gives mutual information. The
/// caller owns the result.
class MetricFactory
{
public:
    static Metric* getMetric(std::string& name);
};
